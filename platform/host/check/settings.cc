// The preflight's reading of the configuration's names and values: the sections and keys the
// plug-in does not read, with the names it may have meant, and values it would not read as
// written; and the table of the settings as read.
#include <ctype.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/host/check/checker.h"
#include "support/config_values.h"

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
  int first_line = 0;              // of the first one not told
  Severity worst = Severity::kOk;  // of those not told
  // Whether the next one is told; else it is counted.
  bool Tell(int line, Severity severity) {
    if (++seen <= kToldPerKind) return true;
    if (first_line == 0) first_line = line;
    if (static_cast<int>(severity) > static_cast<int>(worst)) worst = severity;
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

// A section that is not one of ours and no slip of one: the section of another plug-in of
// the host, unless its keys say otherwise.
std::string ForeignSectionHint(const IniSection& s) {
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
  const std::string nearest = NearestName(s.name, KnownSections());
  if (!nearest.empty()) return "did you mean [" + nearest + "]? else another plug-in's section";
  return "the plug-in reads no key of it: another plug-in's section is fine (vantor-host check "
         "--keys lists those it reads)";
}

// For a key of ours in the wrong section, or a slip of one of ours: what it is probably meant
// to be; "" for a name that is no slip of ours.
std::string KeySlipHint(const std::string& section, const std::string& key) {
  const std::string slip = SlipOf(key, KnownKeysOf(section));
  if (!slip.empty()) return "did you mean " + slip + "?" + CaseNote(key, slip);
  const std::vector<std::string> homes = SectionsWithKey(key);
  if (!homes.empty()) return key + " belongs in [" + homes.front() + "]";
  for (const std::string& other : KnownSections()) {
    const std::string near = SlipOf(key, KnownKeysOf(other));
    if (!near.empty()) return "did you mean " + near + " in [" + other + "]?";
  }
  return "";
}

std::string ForeignKeyHint(const std::string& section, const std::string& key) {
  const std::string nearest = NearestName(key, KnownKeysOf(section));
  if (!nearest.empty()) return "did you mean " + nearest + "? else another plug-in's key";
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
    if (!loose.Tell(k.line, Severity::kError)) continue;
    const std::vector<std::string> homes = SectionsWithKey(k.name);
    std::string hint =
        homes.empty() ? "put it under its section" : "put it under [" + homes.front() + "]";
    Add(Severity::kError, k.name + " (before any section)", k.line,
        "key " + k.name + " stands before any section: the plug-in never reads it", hint);
  }
  for (const IniSection& s : config_.sections()) {
    if (!IsKnownSection(s.name)) {
      for (const IniKey& k : s.keys) ListUnknown(s.name, k);
      const std::string slip = SlipOf(s.name, KnownSections());
      const Severity severity = slip.empty() ? Severity::kWarning : Severity::kError;
      if (!sections.Tell(s.line, severity)) continue;
      Add(severity, "[" + s.name + "]", s.line, "unknown section [" + s.name + "]",
          slip.empty() ? ForeignSectionHint(s)
                       : "did you mean [" + slip + "]?" + CaseNote(s.name, slip));
      continue;
    }
    for (const IniKey& k : s.keys) {
      const KnownKey* known = FindKnownKey(s.name, k.name);
      const std::string subject = "[" + s.name + "] " + k.name;
      if (known == nullptr) {
        ListUnknown(s.name, k);
        const std::string slip = KeySlipHint(s.name, k.name);
        const Severity severity = slip.empty() ? Severity::kWarning : Severity::kError;
        if (!keys.Tell(k.line, severity)) continue;
        Add(severity, subject, k.line, "unknown key " + k.name + " in [" + s.name + "]",
            slip.empty() ? ForeignKeyHint(s.name, k.name) : slip);
      }
      CheckValueText(subject, k, known);
    }
  }
  for (const Untold* u : {&loose, &sections, &keys}) {
    if (u->seen <= kToldPerKind) continue;
    Add(u->worst, "config", u->first_line,
        "... and " + std::to_string(u->seen - kToldPerKind) + " more " + u->what + ", from line " +
            std::to_string(u->first_line) + " on",
        "vantor-host check --keys lists the names the plug-in reads");
  }
  CheckAlarmKeys();
}

// A switch's or a number of seconds' value, read as the plug-in reads it.
void Checker::CheckInteger(const std::string& subject, const IniKey& k, bool seconds, bool comment,
                           const std::string& before) {
  const ValueReading read = seconds ? ReadSeconds(k.value.c_str()) : ReadSwitch(k.value.c_str());
  if (read.verdict == ValueVerdict::kBad) {
    std::string hint = seconds ? "write a number of seconds, 0 for off; the plug-in takes "
                                 "it as absent (0)"
                               : "write 0 or 1; the plug-in takes it as absent (0)";
    if (comment && ParseConfigInteger(before.c_str(), nullptr)) {
      hint =
          "a comment goes on a line of its own (starting with ';' or '#'): the plug-in "
          "reads the whole text, no integer, as absent (0)";
    }
    Add(Severity::kError, subject, k.line, subject + " = " + Quoted(k.value) + " " + read.why,
        hint);
  } else if (read.verdict == ValueVerdict::kOdd) {
    Add(Severity::kWarning, subject, k.line,
        subject + " = " + k.value + (seconds ? " " : ": ") + read.why,
        seconds ? "the plug-in takes a negative number as 0 (off)"
                : "the plug-in takes any integer other than 0 as on");
  }
}

void Checker::CheckValueText(const std::string& subject, const IniKey& k, const KnownKey* known) {
  std::string before;
  const bool comment = LooksLikeComment(k.value, &before);
  const KeyKind kind = known != nullptr ? known->kind : KeyKind::kText;
  if (kind == KeyKind::kSwitch || kind == KeyKind::kSeconds) {
    // A comment after an integer is told there, as no integer.
    return CheckInteger(subject, k, kind == KeyKind::kSeconds, comment, before);
  }
  if (kind == KeyKind::kHours) {
    uint64_t ranges[kMaxTradingRanges];
    int count = 0;
    const ValueReading read = ReadTradingHours(k.value.c_str(), ranges, kMaxTradingRanges, &count);
    if (read.verdict == ValueVerdict::kBad) {
      // The hours serve the alarm alone: with it off the plug-in never reads them, and a host
      // that started with them before starts still.
      int seconds = 0;
      const bool alarm =
          ParseConfigInteger(config_.GetString("HGTHQ", "stale_seconds", ""), &seconds) &&
          seconds > 0;
      Add(alarm ? Severity::kError : Severity::kWarning, subject, k.line,
          subject + " = " + Quoted(k.value) + ": " + read.why,
          std::string("write local ranges HH:MM-HH:MM separated by ',' "
                      "(09:30-12:00,13:00-16:10); ") +
              (alarm ? "the plug-in logs the list as malformed and watches by status only"
                     : "unused while stale_seconds is 0 or absent"));
      return;
    }
  }
  if (comment) {
    Add(Severity::kWarning, subject, k.line,
        subject + " = " + Quoted(k.value) + " looks like it ends in a comment",
        kind == KeyKind::kPath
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

void Checker::CheckAlarmKeys() {
  int seconds = 0;
  const char* text = config_.GetString("HGTHQ", "stale_seconds", "");
  if (!ParseConfigInteger(text, &seconds) || seconds <= 0) return;
  int hours_count = 0;
  uint64_t ranges[kMaxTradingRanges];
  const char* hours = config_.GetString("HGTHQ", "trading_hours", "");
  const ValueReading read = ReadTradingHours(hours, ranges, kMaxTradingRanges, &hours_count);
  if (read.verdict == ValueVerdict::kBad || hours_count > 0) return;  // told above, or set
  int line = 0;
  for (const IniSection& section : config_.sections()) {
    for (const IniKey& k : section.keys) {
      if (section.name == "HGTHQ" && k.name == "stale_seconds") line = k.line;
    }
  }
  Add(Severity::kWarning, "[HGTHQ] stale_seconds", line,
      "[HGTHQ] stale_seconds = " + std::string(text) +
          " without trading_hours: a real-time file is watched only while its MktStatus says "
          "trading (102) or closing auction (107), so a feed that stops outside them (before "
          "the open, MktStatus 101, or a file that never arrives) is not flagged",
      "set [HGTHQ] trading_hours to the exchange's hours in local time, e.g. "
      "09:30-12:00,13:00-16:10");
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
