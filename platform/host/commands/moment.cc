/*
 * Answers what a recording says about one security around one moment, in a single pass over the
 * journal. LookAtMoment checks the options, opens the journal and loads the template, then hands
 * file versions to TakeVersion and pushes to TakePush. The first entry's day turns the time of day
 * into an absolute moment and window, so these bounds are set before an entry is judged. A Track
 * remembers the last version read of its file; the first version later than the moment makes the
 * remembered one the version in force. Print writes what was gathered and has to run before Found.
 */
#include "platform/host/commands/moment.h"

#include <ctype.h>
#include <stdint.h>
#include <time.h>

#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/analyzer/market_file.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/message_diff.h"
#include "platform/host/session/screen.h"
#include "platform/osal/calendar.h"

namespace va = vantor::analyzer;
using vantor::host::BaseName;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

namespace {

constexpr int64_t kSecondNs = 1000000000;

// "HH:MM:SS" or "HH:MM:SS.mmm" as milliseconds since midnight; false for anything else.
bool ParseTimeOfDay(const std::string& text, int64_t* ms) {
  auto two = [&](size_t at, int max, int* out) {
    if (at + 2 > text.size() || !isdigit(static_cast<unsigned char>(text[at])) ||
        !isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return false;
    }
    *out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return *out <= max;
  };
  int h = 0, m = 0, s = 0, milli = 0;
  // The length is tested first, so the separators can be indexed directly. Hours stop at 23 and
  // seconds at 59: "24:00:00" and a leap second's ":60" are refused.
  if (!(text.size() == 8 || text.size() == 12) || !two(0, 23, &h) || text[2] != ':' ||
      !two(3, 59, &m) || text[5] != ':' || !two(6, 59, &s)) {
    return false;
  }
  // "09:30:15.250" gives milli 250 and (9 * 60 + 30) * 60 + 15 = 34215 seconds, so *ms becomes
  // 34215250.
  if (text.size() == 12) {
    if (text[8] != '.') return false;
    for (size_t i = 9; i < 12; ++i) {
      if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
      milli = milli * 10 + (text[i] - '0');
    }
  }
  *ms = ((h * 60 + m) * 60 + s) * 1000LL + milli;
  return true;
}

// The wall-clock time of a time of day on the local day of day_ns.
int64_t OnDayOf(int64_t day_ns, int64_t ms_of_day) {
  // The calendar date comes from day_ns; its hour, minute and second are then overwritten.
  struct tm local = {};
  LocalFieldsOf(static_cast<time_t>(day_ns / kSecondNs), &local);
  const int64_t seconds = ms_of_day / 1000;
  local.tm_hour = static_cast<int>(seconds / 3600);
  local.tm_min = static_cast<int>(seconds / 60 % 60);
  local.tm_sec = static_cast<int>(seconds % 60);
  // -1 makes mktime work out whether daylight saving applies at the new time, instead of keeping
  // the flag that held at day_ns.
  local.tm_isdst = -1;
  // mktime counts whole seconds, so the milliseconds are added afterwards: 34215250 leaves 250,
  // which is 250000000 ns.
  return static_cast<int64_t>(mktime(&local)) * kSecondNs + (ms_of_day % 1000) * 1000000;
}

void AppendUtf8(uint32_t c, std::string* out) {
  // The size of c picks one to four bytes, with six bits in each byte after the first. U+4E2D
  // takes the three-byte branch and becomes E4 B8 AD.
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A zero-terminated UTF-16 field as UTF-8; a lone surrogate shows as U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units) {
  std::string out;
  for (size_t i = 0; units[i] != 0; ++i) {
    uint32_t c = units[i];
    // units[i] is not zero here, so units[i + 1] is at worst the terminator, which fails the range
    // test. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra ++i skips the
    // second half.
    if (c >= 0xD800 && c < 0xDC00 && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

// A fixed-width field's value without the blanks that pad it to its width.
std::string Unpadded(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Trailing blanks are gone by now, so npos means that the field was empty or blank throughout.
  const size_t lead = text.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : text.substr(lead);
}

// The rows of code in a version of a real-time file, each as "Field=value | ..." and one a
// line; empty when it has none. *why says when the version does not parse.
std::string RowsOf(const std::string& name, const std::string& bytes,
                   const std::shared_ptr<const va::Template>& tmpl, const std::string& code,
                   std::string* why) {
  why->clear();
  // The layout is chosen by the file's name. An empty result with *why set means the version could
  // not be read; with *why empty, it was read and has no row of the code.
  const va::FileLayout* layout = tmpl->Match(name);
  if (layout == nullptr) {
    *why = "no layout of the template matches " + BaseName(name);
    return "";
  }
  const std::shared_ptr<const va::MarketFile> file =
      va::MarketFile::Parse(va::ByteBuffer::Copy(bytes), tmpl, layout, why);
  if (file == nullptr) return "";
  std::string rows;
  for (size_t i = 0; i < file->record_count(); ++i) {
    const va::RecordLayout* record = file->record(i).layout;
    if (record == nullptr) continue;
    const int id = record->FieldIndex("SecurityID");
    // Records without a SecurityID field are passed over. The comparison is of exact text once the
    // padding is off, so leading zeros in the code count.
    if (id < 0 || Unpadded(file->FieldAt(i, static_cast<size_t>(id))) != code) continue;
    std::string row;
    for (size_t f = 0; f < record->fields.size(); ++f) {
      const va::FieldSpec& spec = record->fields[f];
      const char* value = file->FieldAt(i, f);
      row += (f == 0 ? "" : " | ") + spec.name + "=" +
             Unpadded(spec.utf16 ? Utf16ToUtf8(reinterpret_cast<const uint16_t*>(value)) : value);
    }
    rows += row + "\n";
  }
  return rows;
}

// What one of the two real-time files held, as the entries go by.
struct Track {
  std::string key;
  // The last version read.
  bool seen = false;
  int64_t time_ns = 0;
  std::string name;
  std::string bytes;
  bool rows_known = false;  // rows are the last version's
  std::string rows;
  std::string why;
  // The version in force at the moment, once the entries are past it.
  bool forced = false;
  // Stays false when the moment was passed before a version had been read, which Print reports as
  // no version before the moment.
  bool force_found = false;
  int64_t force_time_ns = 0;
  std::string force_name;
  std::string force_rows;
  std::string force_why;
  size_t versions = 0;             // within the window
  std::vector<std::string> lines;  // theirs
  bool named = false;              // a row of the code was shown
};

struct MomentLook {
  MomentLook(const MomentOptions& o, std::shared_ptr<const va::Template> t)
      : options(o), tmpl(std::move(t)) {}

  // A reference, not a copy: the options must outlive this object, as LookAtMoment's parameter
  // does.
  const MomentOptions& options;
  std::shared_ptr<const va::Template> tmpl;
  int64_t moment_ns = 0;
  int64_t from_ns = 0;
  int64_t to_ns = 0;
  Track tracks[2];
  std::vector<std::string> pushes;

  // Parses the remembered version at most once. Versions that are neither in force, nor within the
  // window, nor just before one that is, are not parsed at all.
  void KnowRows(Track* t) {
    if (t->rows_known) return;
    t->rows = RowsOf(t->name, t->bytes, tmpl, options.code, &t->why);
    t->rows_known = true;
  }

  // Copies the remembered version into the force_ fields, because later versions overwrite the
  // others. forced is set even when nothing was seen, so that a version after the moment cannot be
  // taken for the one in force.
  void Force(Track* t) {
    t->forced = true;
    if (!t->seen) return;
    KnowRows(t);
    t->force_found = true;
    t->force_time_ns = t->time_ns;
    t->force_name = t->name;
    t->force_rows = t->rows;
    t->force_why = t->why;
    if (!t->rows.empty()) t->named = true;
  }

  void TakeVersion(Track* t, Entry* e) {
    // Must come before e replaces the remembered version. Entries are taken to arrive in time
    // order; with versions at 10:00:00, 10:00:03 and 10:00:06 and the moment 10:00:05, the third
    // one fixes the second as in force. A version stamped exactly at the moment still counts as in
    // force.
    if (!t->forced && e->time_ns > moment_ns) Force(t);
    const bool within = e->time_ns >= from_ns && e->time_ns <= to_ns;
    std::string before;
    bool had = false;
    // The previous rows are worked out while its name and bytes are still held. That version may
    // lie before the window and so not have been parsed yet.
    if (within && t->seen) {
      KnowRows(t);
      before = t->rows;
      had = true;
    }
    t->seen = true;
    t->time_ns = e->time_ns;
    // The name and bytes are moved out of the caller's entry, which must not use them after this
    // call.
    t->name = std::move(e->name);
    t->bytes = std::move(e->bytes);
    t->rows_known = false;
    if (!within) return;
    ++t->versions;
    KnowRows(t);
    const std::string head =
        t->key + " version " + LocalTimeOfDay(t->time_ns) + " (" + BaseName(t->name) + "): ";
    if (!t->why.empty()) {
      t->lines.push_back(head + "cannot be parsed: " + t->why);
    } else if (had && before == t->rows) {
      t->lines.push_back(head + "row as before");
    } else if (t->rows.empty()) {
      t->lines.push_back(head + "no row of " + options.code);
    } else {
      t->named = true;
      std::istringstream rows(t->rows);
      // Rows end in a newline, which getline drops without yielding an empty last row, so each row
      // gets its own line with the head repeated.
      for (std::string row; std::getline(rows, row);) t->lines.push_back(head + row);
    }
  }

  // A push within the window: its rows (112202, 112211) or its record (620025) that name
  // the code, decoded as `diff` decodes them.
  void TakePush(const Entry& e) {
    // Both ends of the window are included. Testing the time first spares decoding pushes outside
    // it.
    if (e.time_ns < from_ns || e.time_ns > to_ns) return;
    DecodedMessage message;
    if (!DecodeEntry(e, &message)) return;
    std::vector<std::string> prefixes;
    // Pushes write the code with a leading "S": 600000 is looked for as "S600000".
    const std::string wanted = "S" + options.code;
    if (message.function == 112202 || message.function == 112211) {
      for (const MessageField& f : message.fields) {
        // The suffix is 12 characters long and must end the name. In "8[3].stock_code" it starts
        // at 3, 3 + 12 is the name's length 15, and the prefix kept is "8[3].", which does not
        // match the fields of "8[31].".
        const size_t dot = f.name.rfind("].stock_code");
        if (f.name.compare(0, 2, "8[") == 0 && dot != std::string::npos &&
            dot + 12 == f.name.size() && f.value == wanted) {
          prefixes.push_back(f.name.substr(0, dot + 2));
        }
      }
    } else if (message.function == 620025) {
      for (const MessageField& f : message.fields) {
        if (f.name == "8.code" && f.value == wanted) prefixes.push_back("8.");
      }
    }
    for (const std::string& prefix : prefixes) {
      std::string shown;
      for (const MessageField& f : message.fields) {
        if (f.name.compare(0, prefix.size(), prefix) != 0) continue;
        shown += (shown.empty() ? "" : " | ") + f.name.substr(prefix.size()) + "=" + f.shown;
      }
      // One line is added for each matching row, so a message with two rows of the code counts as
      // two pushes in Print's total.
      pushes.push_back("push " + LocalTimeOfDay(e.time_ns) + " " +
                       std::to_string(message.function) + ": " + shown);
    }
  }

  void Print(std::ostream& out) {
    for (Track& t : tracks) {
      // When no version came after the moment, the last one read is still in force and is fixed
      // here, after the final entry.
      if (!t.forced) Force(&t);
      if (!t.force_found) {
        out << t.key << " in force: no version before the moment\n";
      } else {
        const std::string head = t.key + " in force " + LocalTimeOfDay(t.force_time_ns) + " (" +
                                 BaseName(t.force_name) + "): ";
        if (!t.force_why.empty()) {
          out << head << "cannot be parsed: " << t.force_why << "\n";
        } else if (t.force_rows.empty()) {
          out << head << "no row of " << options.code << "\n";
        } else {
          std::istringstream rows(t.force_rows);
          for (std::string row; std::getline(rows, row);) out << head << row << "\n";
        }
      }
      out << t.key << ": " << t.versions << " version" << (t.versions == 1 ? "" : "s")
          << " within the window\n";
      for (const std::string& line : t.lines) out << line << "\n";
    }
    for (const std::string& line : pushes) out << line << "\n";
    out << pushes.size() << " push" << (pushes.size() == 1 ? "" : "es") << " naming "
        << options.code << " within the window\n";
  }

  // Force may set named as late as in Print, so asking before Print can miss a row.
  bool Found() const { return !pushes.empty() || tracks[0].named || tracks[1].named; }
};

}  // namespace

int LookAtMoment(const std::string& dir, const MomentOptions& options, std::ostream& out,
                 std::ostream& err) {
  int64_t ms_of_day = 0;
  if (!ParseTimeOfDay(options.at, &ms_of_day)) {
    err << "vantor-host: --at " << options.at << ": not a time of day (HH:MM:SS or HH:MM:SS.mmm)\n";
    return 2;
  }
  if (options.code.empty()) {
    err << "vantor-host: --code: empty\n";
    return 2;
  }
  vantor::journal::Reader reader;
  std::string error;
  if (!reader.Open(dir, &error)) {
    err << "vantor-host: " << dir << ": " << error << "\n";
    return 2;
  }
  va::Template tmpl;
  if (!LoadHostTemplate(&tmpl, &error)) {
    err << "vantor-host: " << error << "\n";
    return 2;
  }
  MomentLook look{options, std::make_shared<const va::Template>(std::move(tmpl))};
  look.tracks[0].key = "mktdt04";
  look.tracks[1].key = "trdses04";
  // Fractions of a second are kept: 2.5 becomes 2500000000 ns.
  const int64_t window_ns = static_cast<int64_t>(options.window_s * 1e9);
  bool placed = false;  // the moment is known once the first entry gives the day
  Entry e;
  while (reader.Next(&e)) {
    if (!placed) {
      placed = true;
      // The day is that of the first entry, even when the recording runs on past midnight.
      look.moment_ns = OnDayOf(e.time_ns, ms_of_day);
      look.from_ns = look.moment_ns - window_ns;
      look.to_ns = look.moment_ns + window_ns;
      out << "recording " << dir << ", started " << LocalTimeOfDay(e.time_ns) << "\n"
          << "moment " << LocalTimeOfDay(look.moment_ns) << ", window "
          << LocalTimeOfDay(look.from_ns) << " to " << LocalTimeOfDay(look.to_ns) << ", security "
          << options.code << "\n";
    }
    if (e.kind == EntryKind::kVersion) {
      for (Track& t : look.tracks) {
        // The two keys differ, so at most one track takes an entry and moves its contents out.
        if (e.file == t.key) look.TakeVersion(&t, &e);
      }
    } else if (e.kind == EntryKind::kPush) {
      look.TakePush(e);
    }
  }
  // Printing comes before the problem check, so what was read ahead of a bad entry is still shown.
  // The problem then decides the exit code, whether or not the security was found.
  if (placed) look.Print(out);
  if (const vantor::journal::Problem* p = reader.problem()) {
    out << "problem: " << p->Text() << "; shown up to it\n";
    err << "vantor-host: " << dir << ": " << p->Text() << "\n";
    return 2;
  }
  if (!placed) {
    out << "the recording holds no entries\n";
    return 1;
  }
  if (!look.Found()) {
    out << "nothing found for " << options.code << " at that moment\n";
    return 1;
  }
  return 0;
}
