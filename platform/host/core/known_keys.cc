/*
 * Holds the table of configuration keys and answers questions about it by scanning it from the
 * top, which also fixes the order of the results. Exact look-ups compare case and all; the two
 * searches for a misspelt name lower both sides first and then measure the edit distance. The
 * table is constant, so what is handed out by reference or pointer stays valid while the program
 * runs.
 */
#include "platform/host/core/known_keys.h"

#include <ctype.h>

#include <algorithm>

namespace {

// The plug-in's keys (plugin/exports.cc, realtime/prepare.cc, reference/deal_hgt.cc).
const std::vector<KnownKey> kKeys = {
    {"miscconfig", "enable_quick", KeyKind::kSwitch,
     "1: a 391 request for an unknown code is refused without rebuilding the index"},
    {"exchange_enable", "vantor.dll_G_enable", KeyKind::kSwitch,
     "1: RealCall and TimeCall work; otherwise they answer 1 at once"},
    {"HGTHQ", "reff04", KeyKind::kPath,
     "the securities' reference file (R0401 records), a dated name such as reff04MMDD.txt"},
    {"HGTHQ", "zxjc", KeyKind::kPath,
     "the price steps' reference file (R0403 records), a dated name such as zxjcMMDD.txt"},
    {"HGTHQ", "exra04", KeyKind::kPath,
     "the exchange rates' reference file (Q0402 records), a dated name such as exra04MMDD.txt"},
    {"HGTHQ", "mktdt04", KeyKind::kPath,
     "the real-time quotes (MD401, MD404, MD405 records), rewritten through the day"},
    {"HGTHQ", "trdses04", KeyKind::kPath,
     "the real-time trading session: the quota (MD402) and the securities' statuses (MD403)"},
    {"init_date", "check_init_date", KeyKind::kSwitch,
     "1: quotes whose header date (MDTime) is not today are refused"},
    {"HGTHQ", "stale_seconds", KeyKind::kSeconds,
     "N > 0: a real-time file without a new complete version for N seconds while the market "
     "trades is logged (level 8), and again when versions flow (level 2); 0 or absent: off"},
    {"HGTHQ", "scan_on_change", KeyKind::kSwitch,
     "1: the scan thread starts a pass as soon as the quotes or session file changes, when the "
     "analyzer has a live change watch for both (the interval still bounds the time between "
     "passes) and the plug-in runs on the system's clock (on a replay's, the interval is "
     "slept); 0 or absent: a pass every interval"},
    {"HGTHQ", "trading_hours", KeyKind::kHours,
     "local ranges such as 09:30-12:00,13:00-16:10 within which stale_seconds also watches a "
     "file that is not ready or has no status yet"},
};

std::string Lower(const std::string& s) {
  std::string out = s;
  // tolower is undefined for negative values other than EOF, so a byte above 0x7F has to become
  // unsigned first.
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::vector<KnownKey>& KnownKeys() { return kKeys; }

const char* KeyKindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::kPath:
      return "path";
    case KeyKind::kSwitch:
      return "integer 0-1";
    case KeyKind::kSeconds:
      return "seconds, 0 for off";
    case KeyKind::kHours:  // its syntax is in its meaning
    case KeyKind::kText:
      return "text";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn about a kind left out.
  return "text";
}

const KnownKey* FindKnownKey(const std::string& section, const std::string& key) {
  for (const KnownKey& k : kKeys) {
    if (section == k.section && key == k.key) return &k;
  }
  return nullptr;
}

bool IsKnownSection(const std::string& section) {
  for (const KnownKey& k : kKeys) {
    if (section == k.section) return true;
  }
  return false;
}

// Each table cell holds the cost of turning the first i characters of a into the first j of b.
// Only the rows for i-2, i-1 and i are kept, since an exchange looks back two rows and nothing
// looks further. The answer is the last cell of the last row; with a empty it is b's length, and
// the reverse.
int EditDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: three rows of the table.
  const size_t n = a.size(), m = b.size();
  std::vector<int> before(m + 1), last(m + 1), row(m + 1);
  // The row for an empty prefix of a: reaching j characters takes j insertions.
  for (size_t j = 0; j <= m; ++j) last[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // Two neighbours exchanged cost one edit on top of the cell before both. For "ab" and "ba"
      // the three plain edits give 2 in the last cell, and before[0] + 1 lowers it to 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // The two swaps rotate the rows without copying: row i-1 becomes before, row i becomes last,
    // and the oldest one is overwritten in the next round.
    before.swap(last);
    last.swap(row);
  }
  return last[m];
}

std::string SlipOf(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string lower = Lower(name);
  for (const std::string& c : candidates) {
    // An exact match is no slip and is passed over, while a distance of 0 here means a difference
    // in case only. The first candidate that fits wins, even if a later one is nearer.
    if (c != name && EditDistance(lower, Lower(c)) <= 1) return c;
  }
  return "";
}

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string lower = Lower(name);
  // A third of the length rounded up, held between 1 and 3: 5 characters allow (5 + 2) / 3 = 2
  // edits, 12 would allow 4 and get 3. The lower bound matters for an empty name.
  const int most = std::min(3, std::max(1, static_cast<int>(name.size() + 2) / 3));
  std::string best;
  // Starting one above the limit makes the single comparison below enforce it too; being strict,
  // it keeps the earliest of equally near candidates.
  int best_distance = most + 1;
  for (const std::string& c : candidates) {
    if (c == name) continue;
    const int d = EditDistance(lower, Lower(c));
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::vector<std::string> KnownSections() {
  std::vector<std::string> out;
  for (const KnownKey& k : kKeys) {
    // The whole result is searched, not just its last entry, because a section's rows need not be
    // adjacent: HGTHQ has rows on both sides of init_date.
    if (std::find(out.begin(), out.end(), k.section) == out.end()) out.push_back(k.section);
  }
  return out;
}

std::vector<std::string> KnownKeysOf(const std::string& section) {
  std::vector<std::string> out;
  for (const KnownKey& k : kKeys) {
    if (section == k.section) out.push_back(k.key);
  }
  return out;
}

std::vector<std::string> SectionsWithKey(const std::string& key) {
  std::vector<std::string> out;
  for (const KnownKey& k : kKeys) {
    if (key == k.key) out.push_back(k.section);
  }
  return out;
}
