// The preflight's reading of the configuration's names and values: the sections and keys the
// plug-in does not read, with the names it may have meant, and values it would not read as
// written; and the table of the settings as read.
#include <ctype.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/host/check/checker.h"

namespace vantor::host_check {
namespace {

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

// Names the plug-in does not read are told one by one up to this many of each kind, then
// counted in one more line, so that a file of 100,000 of them still gives a report to read.
constexpr int kToldPerKind = 10;
// The same bound for the unknown names listed among the settings.
constexpr size_t kListedUnknown = 3 * kToldPerKind;

struct Untold {
  const char* what;  // "unknown sections"
  int seen = 0;
  int first_line = 0;  // of the first one not told
  // Whether the next one is told; else it is counted.
  bool Tell(int line) {
    if (++seen <= kToldPerKind) return true;
    if (first_line == 0) first_line = line;
    return false;
  }
};

std::string CaseNote(const std::string& name, const std::string& nearest) {
  const bool case_only =
      name.size() == nearest.size() &&
      std::equal(name.begin(), name.end(), nearest.begin(), [](char a, char b) {
        return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
      });
  return case_only ? " (names are case-sensitive)" : "";
}

std::string SectionHint(const IniSection& s) {
  const std::string nearest = NearestName(s.name, KnownSections());
  if (!nearest.empty()) return "did you mean [" + nearest + "]?" + CaseNote(s.name, nearest);
  // Else the section whose keys it holds.
  std::map<std::string, int> votes;
  for (const IniKey& k : s.keys) {
    for (const std::string& home : SectionsWithKey(k.name)) ++votes[home];
  }
  std::string best;
  int most = 0;
  for (const auto& [home, n] : votes) {
    if (n > most) best = home, most = n;
  }
  if (!best.empty()) return "did you mean [" + best + "]? (its keys are that section's)";
  return "the plug-in reads no key of it (vantor-host check --keys lists those it reads)";
}

std::string KeyHint(const std::string& section, const std::string& key) {
  const std::string nearest = NearestName(key, KnownKeysOf(section));
  if (!nearest.empty()) return "did you mean " + nearest + "?" + CaseNote(key, nearest);
  const std::vector<std::string> homes = SectionsWithKey(key);
  if (!homes.empty()) return key + " belongs in [" + homes.front() + "]";
  // A slip of a key of another section.
  for (const std::string& other : KnownSections()) {
    const std::string near = NearestName(key, KnownKeysOf(other));
    if (!near.empty()) return "did you mean " + near + " in [" + other + "]?";
  }
  return "the plug-in does not read it (vantor-host check --keys lists what it reads)";
}

}  // namespace

void Checker::ListUnknown(const std::string& section, const IniKey& k) {
  if (unknown_.size() < kListedUnknown) {
    unknown_.push_back(CheckSetting{section, k.name, k.value, k.line, nullptr});
  } else {
    ++report_.unknown_not_listed;
  }
}

void Checker::CheckNames() {
  Untold loose{"keys before any section"}, sections{"unknown sections"}, keys{"unknown keys"};
  for (const IniKey& k : config_.keys_outside_sections()) {
    ListUnknown("", k);
    if (!loose.Tell(k.line)) continue;
    const std::vector<std::string> homes = SectionsWithKey(k.name);
    std::string hint =
        homes.empty() ? "put it under its section" : "put it under [" + homes.front() + "]";
    Add(Severity::kError, k.name + " (before any section)", k.line,
        "key " + k.name + " stands before any section: the plug-in never reads it", hint);
  }
  for (const IniSection& s : config_.sections()) {
    if (!IsKnownSection(s.name)) {
      for (const IniKey& k : s.keys) ListUnknown(s.name, k);
      if (!sections.Tell(s.line)) continue;
      Add(Severity::kError, "[" + s.name + "]", s.line, "unknown section [" + s.name + "]",
          SectionHint(s));
      continue;
    }
    for (const IniKey& k : s.keys) {
      const KnownKey* known = FindKnownKey(s.name, k.name);
      const std::string subject = "[" + s.name + "] " + k.name;
      if (known == nullptr) {
        ListUnknown(s.name, k);
        if (!keys.Tell(k.line)) continue;
        Add(Severity::kError, subject, k.line, "unknown key " + k.name + " in [" + s.name + "]",
            KeyHint(s.name, k.name));
      }
      CheckValueText(subject, k, known);
    }
  }
  for (const Untold* u : {&loose, &sections, &keys}) {
    if (u->seen <= kToldPerKind) continue;
    Add(Severity::kError, "config", u->first_line,
        "... and " + std::to_string(u->seen - kToldPerKind) + " more " + u->what + ", from line " +
            std::to_string(u->first_line) + " on",
        "vantor-host check --keys lists the names the plug-in reads");
  }
}

void Checker::CheckValueText(const std::string& subject, const IniKey& k, const KnownKey* known) {
  std::string before;
  const bool comment = LooksLikeComment(k.value, &before);
  const bool seconds = known != nullptr && known->kind == KeyKind::kSeconds;
  if (known != nullptr && (known->kind == KeyKind::kSwitch || seconds)) {
    int n = 0;
    if (!ParseIniInteger(k.value, &n)) {
      std::string hint = seconds ? "write a number of seconds, 0 for off; the plug-in takes "
                                   "it as absent (0)"
                                 : "write 0 or 1; the plug-in takes it as absent (0)";
      if (comment && ParseIniInteger(before, nullptr)) {
        hint =
            "a comment goes on a line of its own (starting with ';' or '#'): the plug-in "
            "reads the whole text, no integer, as absent (0)";
      }
      Add(Severity::kError, subject, k.line,
          subject + " = " + Quoted(k.value) + " is not an integer", hint);
    } else if (seconds) {
      if (n < 0) {
        Add(Severity::kWarning, subject, k.line, subject + " = " + k.value + " is negative",
            "the plug-in takes a negative number as 0 (off)");
      }
    } else if (n != 0 && n != 1) {
      Add(Severity::kWarning, subject, k.line, subject + " = " + k.value + ": a switch is 0 or 1",
          "the plug-in takes any integer other than 0 as on");
    }
    return;  // a comment after a switch is told above, as no integer
  }
  if (comment) {
    Add(Severity::kWarning, subject, k.line,
        subject + " = " + Quoted(k.value) + " looks like it ends in a comment",
        known != nullptr && known->kind == KeyKind::kPath
            ? "a comment goes on a line of its own (starting with ';' or '#'): the plug-in "
              "reads the whole text as the path, and looks for a file of that name"
            : "a comment goes on a line of its own (starting with ';' or '#'): the plug-in "
              "reads the whole text as the value");
  }
  if (k.value.size() >= 2 && (k.value.front() == '"' || k.value.front() == '\'') &&
      k.value.back() == k.value.front()) {
    Add(Severity::kWarning, subject, k.line, subject + " is written in quotes",
        "values are taken as written: the quotes are part of the value");
  }
}

void Checker::Settings() {
  for (const KnownKey& known : KnownKeys()) {
    CheckSetting s{known.section, known.key, "", 0, &known};
    for (const IniSection& section : config_.sections()) {
      if (section.name != known.section) continue;
      for (const IniKey& k : section.keys) {
        if (k.name == known.key) s.value = k.value, s.line = k.line;
      }
    }
    report_.settings.push_back(s);
  }
  for (const CheckSetting& s : unknown_) report_.settings.push_back(s);
}

}  // namespace vantor::host_check

bool LooksLikeComment(const std::string& value, std::string* before) {
  // "; ..." anywhere at the start or after a blank, or " # ..." (a '#' inside a name, as in
  // "data#2", is no comment).
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ';' && value[i] != '#') continue;
    if (i != 0 && !IsIniSpace(value[i - 1])) continue;
    if (before != nullptr) *before = TrimIniSpace(value.substr(0, i));
    return true;
  }
  return false;
}
