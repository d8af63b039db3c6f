#include "platform/host/check/check.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "external/market_analyzer.h"
#include "external/osal.h"
#include "external/ref_analyzer.h"
#include "platform/analyzer/layout.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/core/ini_config.h"
#include "platform/host/core/plugin_library.h"
#include "platform/osal/calendar.h"
#include "support/analyzer_extensions.h"
#include "support/dated_path.h"
#include "support/local_date.h"
#include "support/record_kinds.h"
#include "support/template_path.h"
#include "support/trim.h"

using Json = nlohmann::ordered_json;

namespace {

using vantor::host::FolderOf;
using vantor::host::IsFileKey;
using vantor::host::IsRealtimeKey;
using vantor::host::kFileKeys;
using vantor::host::kFileSection;

// The five files, in the order the plug-in initialises them.
// The plug-in's buffers for a resolved path (realtime/deal_mktdt.h, reference/deal_hgt.cc).
constexpr size_t kPathSize = 1024;

std::string DateText(int year, int month, int day) {
  char text[40];
  snprintf(text, sizeof(text), "%04d%02d%02d", year, month, day);
  return text;
}

// Today's and tomorrow's dates by the OS layer's clock, as the plug-in takes them.
void Dates(std::string* today, std::string* tomorrow) {
  char text[9];
  LocalDateText(text);
  *today = text;
  int year = atoi(today->substr(0, 4).c_str());
  int month = atoi(today->substr(4, 2).c_str());
  int day = atoi(today->substr(6, 2).c_str());
  if (month < 1 || month > 12) month = 1;
  NextDay(&year, &month, &day);
  *tomorrow = DateText(year, month, day);
}

// Reasons of the analyzers that no rewrite will cure: the name, the kind or the size of
// the file, or access to it. Any other refusal is a file still being written, or one that
// is bad now: the next write may mend it.
bool LastingRefusal(const std::string& reason) {
  static const char* const kLasting[] = {
      "no layout of the template", "is not a fixed-width", "too large",
      "not a regular file",        "cannot be opened",     "cannot open template",
      "no delimited layout",       "no fixed-width layout"};
  for (const char* text : kLasting) {
    if (reason.find(text) != std::string::npos) return true;
  }
  return false;
}

class Checker {
 public:
  explicit Checker(const CheckOptions& options) : options_(options) {}

  CheckReport Run() {
    Dates(&report_.today, &report_.tomorrow);
    report_.config_path = options_.config_path;
    std::string error;
    report_.config_read = config_.Load(options_.config_path, &error);
    if (!report_.config_read) {
      Add(Severity::kError, "config", 0, error,
          "the host does not start the plug-in without its configuration");
    }
    CheckTemplate();
    if (options_.check_plugin) CheckPlugin();
    if (report_.config_read) CheckNames();
    Settings();
    for (const char* key : kFileKeys) CheckFileOf(key);
    // Errors first, each kind in the order found.
    std::stable_sort(report_.findings.begin(), report_.findings.end(),
                     [](const CheckFinding& a, const CheckFinding& b) {
                       return static_cast<int>(a.severity) > static_cast<int>(b.severity);
                     });
    return report_;
  }

 private:
  void Add(Severity severity, const std::string& subject, int line, const std::string& message,
           const std::string& hint = "") {
    report_.findings.push_back(CheckFinding{severity, subject, line, message, hint});
    if (static_cast<int>(severity) > static_cast<int>(report_.worst)) report_.worst = severity;
  }

  // --- the libraries -----------------------------------------------------------------------

  void CheckTemplate() {
    CheckReport::Library& t = report_.template_file;
    t.checked = true;
    t.path = options_.template_path;
    if (t.path.empty()) {
      char path[kPathSize + 32];
      if (TemplatePathBesideExecutable(path, sizeof(path)) != 0) {
        t.error = "the host executable's folder is unknown or too long";
        Add(Severity::kError, "template", 0, t.error);
        return;
      }
      t.path = path;
    }
    const std::string kind = OsFileKind(t.path.c_str());
    if (kind != "a regular file") {
      t.found = false;
      t.error = kind == "nothing" ? "not found" : "it is " + kind;
      Add(Severity::kError, "template", 0, "the template " + t.path + ": " + t.error,
          "the plug-in reads HGTTemplate.xml beside the host executable; without it no file "
          "is read");
      return;
    }
    t.found = true;
    std::string error;
    if (!vantor::analyzer::LoadTemplate(t.path, &template_, &error)) {
      t.error = error;
      Add(Severity::kError, "template", 0, "the template " + t.path + " does not load: " + error);
      return;
    }
    t.loads = true;
    t.layouts = static_cast<int>(template_.files.size());
  }

  void CheckPlugin() {
    CheckReport::Library& p = report_.plugin;
    p.checked = true;
    p.path = options_.plugin_path.empty() ? PluginLibrary::DefaultPath() : options_.plugin_path;
    const std::string kind = OsFileKind(p.path.c_str());
    if (kind != "a regular file") {
      p.error = kind == "nothing" ? "not found" : "it is " + kind;
      Add(Severity::kError, "plugin", 0, "the plug-in " + p.path + ": " + p.error,
          "give the library with --plugin, or put it beside vantor-host");
      return;
    }
    p.found = true;
    PluginLibrary library;  // loaded and resolved, never initialised
    std::string error;
    if (!library.Open(p.path, &error)) {
      p.error = error;
      Add(Severity::kError, "plugin", 0, error);
      return;
    }
    library.Close();
    p.loads = true;
  }

  // --- names and values --------------------------------------------------------------------

  static std::string Quoted(const std::string& value) { return "'" + value + "'"; }

  // Names the plug-in does not read are told one by one up to this many of each kind, then
  // counted in one more line, so that a file of 100,000 of them still gives a report to read.
  static constexpr int kToldPerKind = 10;
  // The same bound for the unknown names listed among the settings.
  static constexpr size_t kListedUnknown = 3 * kToldPerKind;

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

  void TellUntold(const Untold& u) {
    if (u.seen <= kToldPerKind) return;
    Add(Severity::kError, "config", u.first_line,
        "... and " + std::to_string(u.seen - kToldPerKind) + " more " + u.what + ", from line " +
            std::to_string(u.first_line) + " on",
        "vantor-host check --keys lists the names the plug-in reads");
  }

  void ListUnknown(const std::string& section, const IniKey& k) {
    if (unknown_.size() < kListedUnknown) {
      unknown_.push_back(CheckSetting{section, k.name, k.value, k.line, nullptr});
    } else {
      ++report_.unknown_not_listed;
    }
  }

  void CheckNames() {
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
    for (const Untold* u : {&loose, &sections, &keys}) TellUntold(*u);
  }

  static std::string CaseNote(const std::string& name, const std::string& nearest) {
    const bool case_only =
        name.size() == nearest.size() &&
        std::equal(name.begin(), name.end(), nearest.begin(), [](char a, char b) {
          return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
        });
    return case_only ? " (names are case-sensitive)" : "";
  }

  static std::string SectionHint(const IniSection& s) {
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

  static std::string KeyHint(const std::string& section, const std::string& key) {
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

  void CheckValueText(const std::string& subject, const IniKey& k, const KnownKey* known) {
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

  void Settings() {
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

  // --- the files ---------------------------------------------------------------------------

  void CheckFileOf(const char* key) {
    ::CheckFile f;
    f.key = key;
    for (const CheckSetting& s : report_.settings) {
      if (s.known != nullptr && s.section == kFileSection && s.key == key) {
        f.configured = s.value;
        f.line = s.line;
      }
    }
    if (!report_.config_read) {
      report_.files.push_back(f);
      return;
    }
    char path[kPathSize];
    int rc = 0;
    switch (ConfiguredPath(&config_, key, path, sizeof(path), &rc)) {
      case PathCheck::kOk:
        break;
      case PathCheck::kEmpty:
        Add(Severity::kWarning, key, f.line, "not configured: the plug-in will not publish it",
            std::string("give its path as [HGTHQ] ") + key);
        report_.files.push_back(f);
        return;
      case PathCheck::kTooLong:
        Add(Severity::kError, key, f.line,
            "the path is longer than " + std::to_string(kPathSize - 1) +
                " characters: the plug-in refuses it");
        report_.files.push_back(f);
        return;
      case PathCheck::kUnresolved:
        Add(Severity::kError, key, f.line,
            "its dated name cannot be resolved (" + std::to_string(rc) + ")");
        report_.files.push_back(f);
        return;
    }
    f.today = path;
    std::vector<char> next(f.configured.begin(), f.configured.end());
    next.push_back('\0');
    ResolveDatedPathFor(next.data(), report_.tomorrow.c_str());
    f.tomorrow = next.data();

    f.kind = OsFileKind(f.today.c_str());
    // The name is judged for a file there or to come, not for a folder.
    CheckFinding name_problem;
    const bool named_well = !report_.template_file.loads ||
                            (f.kind != "nothing" && f.kind != "a regular file") ||
                            CheckName(f, &name_problem);
    if (f.kind == "nothing") {
      std::string hint = "normal before the exchange's first write of the day";
      const std::string folder = FolderOf(f.today);
      if (!folder.empty() && strcmp(OsFileKind(folder.c_str()), "a directory") != 0) {
        hint += "; its folder " + folder + " does not exist either";
      }
      Add(Severity::kWarning, key, f.line, "not written yet: " + f.today, hint);
    } else if (f.kind == "a directory") {
      Add(Severity::kError, key, f.line, f.today + " is a directory",
          "the path names the file itself, folder and name");
    } else if (f.kind != "a regular file") {
      Add(Severity::kError, key, f.line, f.today + " is " + f.kind + ", not a regular file");
    } else if (!OsCanOpenForRead(f.today.c_str())) {
      Add(Severity::kError, key, f.line, f.today + " cannot be opened for reading",
          "the host's user needs read access");
    } else {
      f.found = true;
      if (report_.template_file.loads) Analyze(&f, named_well);
    }
    // A file of another key's name that holds that key's records is told once, by them; a
    // name cut short by a comment, by the comment's warning.
    if (!named_well && !(f.complete && f.layout != "own" && f.layout != "empty") &&
        !LooksLikeComment(f.configured)) {
      Add(name_problem.severity, key, f.line, name_problem.message, name_problem.hint);
    }
    report_.files.push_back(f);
  }

  // The analyzer chooses a file's layout by its name: today's name must match the layout of
  // its own key.
  // False with *problem when it does not.
  bool CheckName(const ::CheckFile& f, CheckFinding* problem) {
    // The name as the analyzer takes it: after the last separator of either kind.
    const size_t cut = f.today.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? f.today : f.today.substr(cut + 1);
    const vantor::analyzer::FileLayout* layout = template_.Match(f.today);
    std::string patterns;
    for (const vantor::analyzer::FileLayout& l : template_.files) {
      if (l.name != f.key) continue;
      for (const std::string& p : l.patterns) patterns += (patterns.empty() ? "" : ", ") + p;
    }
    problem->severity = Severity::kError;
    if (layout == nullptr) {
      problem->message = "no layout of the template matches the file name " + name;
      problem->hint = patterns.empty()
                          ? "the analyzer will refuse it"
                          : "the template reads " + f.key + " from names like " + patterns;
      return false;
    }
    if (layout->name != f.key) {
      problem->message =
          "the file name " + name + " is one of " + layout->name + "'s (by the template)";
      problem->hint = patterns.empty() ? "is it configured under the wrong key?"
                                       : "is it configured under the wrong key? " + f.key +
                                             "'s names are like " + patterns;
      return false;
    }
    return true;
  }

  void Refused(::CheckFile* f, bool named_well) {
    if (LastingRefusal(f->refusal)) {
      // A name the template does not take is told already.
      if (named_well || f->refusal.find("no layout of the template") == std::string::npos) {
        Add(Severity::kError, f->key, f->line,
            "the analyzer refuses " + f->today + ": " + f->refusal);
      }
      return;
    }
    Add(Severity::kWarning, f->key, f->line,
        "incomplete at the moment of the check: the analyzer refuses " + f->today + ": " +
            f->refusal,
        "normal while the exchange writes it; if it stays, the file is bad");
  }

  void Analyze(::CheckFile* f, bool named_well) {
    f->analyzed = true;
    const std::string& tmpl = report_.template_file.path;
    char why[200] = "unknown (the analyzer does not say)";
    const char* foreign = nullptr;
    std::string foreign_type;
    auto note = [&](const char* type) {
      const char* of = FileOfRecordType(type);
      if (foreign == nullptr && of != nullptr && f->key != of) {
        foreign = of;
        foreign_type = std::string(type).substr(0, 5);
      }
    };
    if (IsRealtimeKey(f->key)) {
      const HqExtensions* ext = MarketExtensions();
      HqHandle handle = Offers(ext, &HqExtensions::InitWithReason)
                            ? ext->InitWithReason(f->today.c_str(), tmpl.c_str(), why, sizeof(why))
                            : HqInitEx(f->today.c_str(), tmpl.c_str());
      if (handle == nullptr) {
        why[sizeof(why) - 1] = '\0';
        f->refusal = why;
        Refused(f, named_well);
        return;
      }
      f->complete = true;
      f->records = 0;
      if (IMarketAnalyzer* a = NewAnalyzeEx(handle)) {
        for (int rc = a->MoveFirst(); rc == 0; rc = a->MoveNext()) {
          ++f->records;
          note(a->GetRecordType());
        }
        if (a->ReadHeader() == 0) {
          const char* field = a->GetHeaderField("MDTime");
          const std::string time(TrimBlanksView(field != nullptr ? field : ""));
          f->header_date = time.substr(0, 8);
          if (time.size() > 9) f->header_time = time.substr(9);
        }
        FreeAnalyzeEx(a);
      }
      HqUninitEx(handle);
    } else {
      const RefExtensions* ext = RefFileExtensions();
      RefHandle handle = Offers(ext, &RefExtensions::InitWithReason)
                             ? ext->InitWithReason(f->today.c_str(), tmpl.c_str(), why, sizeof(why))
                             : InitAnalyze(f->today.c_str(), tmpl.c_str());
      if (handle == 0) {
        why[sizeof(why) - 1] = '\0';
        f->refusal = why;
        Refused(f, named_well);
        return;
      }
      f->complete = true;
      f->records = 0;
      if (IRefAnalyzer* a = NewAnalyzeObject(handle)) {
        for (bool more = a->MoveFirst() == 0 && a->IsEnd() == 0; more; more = a->MoveNext() == 0) {
          ++f->records;
          note(a->GetRecordType());
        }
        FreeAnalyzeObject(a);
      }
      UninitAnalyze(handle);
    }
    f->layout = foreign != nullptr ? foreign : f->records == 0 ? "empty" : "own";
    f->foreign_type = foreign_type;
    if (foreign != nullptr) {
      Add(Severity::kError, f->key, f->line,
          f->today + " holds " + foreign + "'s records (" + foreign_type + ")",
          "is it configured under the wrong key? The plug-in will not read it");
    }
    if (IsRealtimeKey(f->key) && !f->header_date.empty() && f->header_date != report_.today) {
      const bool strict = config_.GetInt("init_date", "check_init_date", 0) != 0;
      Add(Severity::kWarning, f->key, f->line,
          "its header date " + f->header_date + " is not today's (" + report_.today + ")",
          strict ? "an earlier day's file until the exchange's first write; check_init_date=1 "
                   "holds its quotes back until then"
                 : "an earlier day's file until the exchange's first write");
    }
  }

  const CheckOptions& options_;
  CheckReport report_;
  IniConfig config_;
  vantor::analyzer::Template template_;
  std::vector<CheckSetting> unknown_;
};

// --- the table -------------------------------------------------------------------------------

// Characters of UTF-8 text (continuation bytes are not counted).
size_t Width(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out,
                const std::string& indent = "") {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

std::string Where(const CheckReport& report, const CheckFinding& f) {
  if (IsFileKey(f.subject) || f.subject == "plugin" || f.subject == "template") {
    return f.subject + ": ";
  }
  if (f.subject == "config") return "";
  if (f.line > 0) return report.config_path + " line " + std::to_string(f.line) + ": ";
  return f.subject + ": ";
}

std::string LibraryState(const CheckReport::Library& l, const std::string& good) {
  if (!l.checked) return "not checked";
  if (!l.found) return l.error;
  if (!l.loads) return "does not load: " + l.error;
  return good;
}

Json OrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kOk:
      return "ok";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  return "error";
}

int CheckReport::Count(Severity severity) const {
  return static_cast<int>(
      std::count_if(findings.begin(), findings.end(),
                    [&](const CheckFinding& f) { return f.severity == severity; }));
}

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

CheckReport RunCheck(const CheckOptions& options) { return Checker(options).Run(); }

void PrintCheckTable(const CheckReport& report, std::ostream& out) {
  out << "vantor-host check: " << report.config_path << " (today " << report.today << ", tomorrow "
      << report.tomorrow << ")\n\n";
  std::vector<std::vector<std::string>> libraries = {{"library", "state", "path"}};
  if (report.plugin.checked) {
    libraries.push_back({"plug-in", LibraryState(report.plugin, "loads, exports its ten functions"),
                         report.plugin.path});
  }
  libraries.push_back(
      {"template",
       LibraryState(report.template_file,
                    "loads, " + std::to_string(report.template_file.layouts) + " file layouts"),
       report.template_file.path});
  PrintTable(libraries, out);

  if (report.config_read) {
    out << "\n";
    std::vector<std::vector<std::string>> files = {{"file", "found", "complete", "header date",
                                                    "records", "layout", "today's name",
                                                    "tomorrow's name"}};
    for (const CheckFile& f : report.files) {
      const bool named = !f.today.empty();
      files.push_back({f.key, named ? YesNo(f.found) : "-", f.analyzed ? YesNo(f.complete) : "-",
                       f.header_date.empty() ? "-" : f.header_date,
                       f.records >= 0 ? std::to_string(f.records) : "-",
                       f.layout.empty()                           ? "-"
                       : f.layout == "own" || f.layout == "empty" ? f.layout
                                                                  : f.layout + "'s",
                       named ? f.today : "(not configured)", named ? f.tomorrow : "-"});
    }
    PrintTable(files, out);

    out << "\n";
    std::vector<std::vector<std::string>> settings = {{"section", "key", "value", "meaning"}};
    for (const CheckSetting& s : report.settings) {
      settings.push_back({"[" + s.section + "]", s.key,
                          s.line == 0       ? "(absent)"
                          : s.value.empty() ? "(empty)"
                                            : s.value,
                          s.known != nullptr ? s.known->meaning : "(unknown: not read)"});
    }
    if (report.unknown_not_listed > 0) {
      settings.push_back(
          {"...", "", std::to_string(report.unknown_not_listed) + " more", "(unknown: not read)"});
    }
    PrintTable(settings, out);
  }

  out << "\n";
  PrintCheckFindings(report, out);
}

void PrintCheckFindings(const CheckReport& report, std::ostream& out) {
  if (!report.findings.empty()) {
    std::vector<std::vector<std::string>> findings;
    for (const CheckFinding& f : report.findings) {
      findings.push_back({SeverityName(f.severity),
                          Where(report, f) + f.message + (f.hint.empty() ? "" : "; " + f.hint)});
    }
    PrintTable(findings, out);
    out << "\n";
  }
  const int errors = report.Count(Severity::kError), warnings = report.Count(Severity::kWarning);
  if (errors == 0 && warnings == 0) {
    out << "all good: exit 0\n";
  } else {
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings
        << (warnings == 1 ? " warning" : " warnings") << ": exit " << report.ExitCode() << "\n";
  }
}

Json CheckJson(const CheckReport& report) {
  Json doc;
  doc["config"] = report.config_path;
  doc["config_read"] = report.config_read;
  doc["today"] = report.today;
  doc["tomorrow"] = report.tomorrow;
  auto library = [](const CheckReport::Library& l, bool is_template) {
    Json j = {{"path", l.path}, {"checked", l.checked}, {"found", l.found}, {"loads", l.loads}};
    if (is_template) j["layouts"] = l.layouts;
    j["error"] = OrNull(l.error);
    return j;
  };
  doc["plugin"] = library(report.plugin, false);
  doc["template"] = library(report.template_file, true);
  Json files = Json::array();
  for (const CheckFile& f : report.files) {
    Json j;
    j["key"] = f.key;
    j["configured"] = OrNull(f.configured);
    j["line"] = f.line;
    j["today"] = OrNull(f.today);
    j["tomorrow"] = OrNull(f.tomorrow);
    j["kind"] = OrNull(f.kind);
    j["found"] = f.found;
    j["complete"] = f.analyzed ? Json(f.complete) : Json();
    j["refusal"] = OrNull(f.refusal);
    j["header_date"] = OrNull(f.header_date);
    j["header_time"] = OrNull(f.header_time);
    j["records"] = f.records >= 0 ? Json(f.records) : Json();
    j["layout"] = OrNull(f.layout);
    j["foreign_type"] = OrNull(f.foreign_type);
    files.push_back(j);
  }
  doc["files"] = files;
  Json settings = Json::array();
  for (const CheckSetting& s : report.settings) {
    Json j;
    j["section"] = s.section;
    j["key"] = s.key;
    j["value"] = s.line > 0 ? Json(s.value) : Json();
    j["line"] = s.line;
    j["known"] = s.known != nullptr;
    j["kind"] = s.known != nullptr ? Json(KeyKindName(s.known->kind)) : Json();
    j["meaning"] = s.known != nullptr ? Json(s.known->meaning) : Json();
    settings.push_back(j);
  }
  doc["settings"] = settings;
  doc["unknown_not_listed"] = report.unknown_not_listed;
  Json findings = Json::array();
  for (const CheckFinding& f : report.findings) {
    findings.push_back({{"severity", SeverityName(f.severity)},
                        {"subject", f.subject},
                        {"line", f.line},
                        {"message", f.message},
                        {"hint", OrNull(f.hint)}});
  }
  doc["findings"] = findings;
  doc["errors"] = report.Count(Severity::kError);
  doc["warnings"] = report.Count(Severity::kWarning);
  doc["result"] = report.worst == Severity::kOk        ? "ok"
                  : report.worst == Severity::kWarning ? "warnings"
                                                       : "errors";
  doc["exit_code"] = report.ExitCode();
  return doc;
}

void PrintKnownKeys(std::ostream& out) {
  std::vector<std::vector<std::string>> rows = {{"section", "key", "kind", "meaning"}};
  for (const KnownKey& k : KnownKeys()) {
    rows.push_back({std::string("[") + k.section + "]", k.key, KeyKindName(k.kind), k.meaning});
  }
  PrintTable(rows, out);
}

Json KnownKeysJson() {
  Json keys = Json::array();
  for (const KnownKey& k : KnownKeys()) {
    keys.push_back({{"section", k.section},
                    {"key", k.key},
                    {"kind", KeyKindName(k.kind)},
                    {"meaning", k.meaning}});
  }
  return keys;
}

int RunCheckCommand(const CheckOptions& options, bool json, bool keys, std::ostream& out) {
  // Texts are shown as read: a byte that is not UTF-8 (a path in another code page) comes
  // out as U+FFFD rather than stopping the output.
  const auto dump = [&](const Json& doc) {
    out << doc.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  };
  if (keys) {
    if (json) {
      dump(KnownKeysJson());
    } else {
      PrintKnownKeys(out);
    }
    return 0;
  }
  if (options.config_path.empty()) {
    out << "vantor-host check: --config FILE is required (or --keys)\n";
    return 2;
  }
  const CheckReport report = RunCheck(options);
  if (json) {
    dump(CheckJson(report));
  } else {
    PrintCheckTable(report, out);
  }
  return report.ExitCode();
}
