// vantor-host check: the operator's preflight before a start. It reads the configuration as
// the plug-in will, resolves the five files' dated names for today (and shows tomorrow's),
// asks the analyzers about each file as the plug-in does, looks at the template beside the
// host executable and at the plug-in library (loaded and its ten exports resolved, but never
// initialised), and flags names and values the plug-in would not read as meant.
//
// RunCheck finds; PrintCheckTable and CheckJson show. `run` and `demo` can call RunCheck at
// their start and go on, warn or stop by the report's worst severity.
#ifndef VANTOR_PLATFORM_HOST_CHECK_CHECK_H_
#define VANTOR_PLATFORM_HOST_CHECK_CHECK_H_

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/core/known_keys.h"

enum class Severity { kOk = 0, kWarning = 1, kError = 2 };

// "ok", "warning", "error".
const char* SeverityName(Severity severity);

struct CheckFinding {
  Severity severity = Severity::kOk;
  // What it is about: "config", "plugin", "template", a file's key ("mktdt04"), or a
  // configuration name ("[HGTHQ] mktdt4").
  std::string subject;
  int line = 0;         // of the configuration, 0 when none
  std::string message;  // the finding, in words ("unknown key mktdt4 in [HGTHQ]")
  std::string hint;     // what to do, or "" ("did you mean mktdt04?")
};

// One of the five files.
struct CheckFile {
  std::string key;          // "mktdt04"
  std::string configured;   // the value as written; "" when absent or empty
  int line = 0;             // of the key in the configuration, 0 when absent
  std::string today;        // its name for today, "" when not configured
  std::string tomorrow;     // and for tomorrow
  std::string kind;         // what is at today's name: OsFileKind ("nothing", "a directory"...)
  bool found = false;       // a regular file is there
  bool analyzed = false;    // the analyzer was asked (found, and the template loads)
  bool complete = false;    // the analyzer took it
  std::string refusal;      // why the analyzer did not, in its words
  std::string header_date;  // the real-time files: the date of the header's MDTime (YYYYMMDD)
  std::string header_time;  // and its time (HH:MM:SS.sss)
  int records = -1;         // when complete
  // When complete: "own" (records of its key), "empty" (no records), or the key whose
  // records it holds (configured under the wrong key).
  std::string layout;
  std::string foreign_type;  // that record type ("MD402")
};

// A configuration name as read.
struct CheckSetting {
  std::string section;
  std::string key;
  std::string value;
  int line = 0;                     // 0: a known key that is absent
  const KnownKey* known = nullptr;  // null for an unknown one
};

struct CheckReport {
  std::string config_path;
  bool config_read = false;
  std::string today;  // YYYYMMDD, by the OS layer's clock
  std::string tomorrow;

  struct Library {
    std::string path;
    bool checked = false;
    bool found = false;
    bool loads = false;  // plug-in: loads and exports the ten; template: parses
    std::string error;
    int layouts = 0;  // template: its file layouts
  };
  Library plugin;
  Library template_file;

  std::vector<CheckFile> files;        // reff04, zxjc, exra04, mktdt04, trdses04
  std::vector<CheckSetting> settings;  // every known key, then the first unknown names
  int unknown_not_listed = 0;          // the unknown names after those
  std::vector<CheckFinding> findings;  // errors first, then warnings, each in order found
  Severity worst = Severity::kOk;

  int Count(Severity severity) const;
  // 0 all good, 1 warnings only, 2 errors.
  int ExitCode() const { return static_cast<int>(worst); }
};

struct CheckOptions {
  std::string config_path;
  std::string plugin_path;    // "": beside the host executable (PluginLibrary::DefaultPath)
  bool check_plugin = true;   // false: the caller loads the plug-in itself
  std::string template_path;  // "": beside the host executable, where the plug-in reads it
};

CheckReport RunCheck(const CheckOptions& options);

// The pieces RunCheck applies to each value, for the tests and for the callers.
// A value that looks like it ends in a comment ("1 ; on", "/data/x.txt # today's"); *before
// (when given) gets what precedes the comment, trimmed.
bool LooksLikeComment(const std::string& value, std::string* before = nullptr);

// The report for people: tables of the libraries, the files and the settings, then the
// findings and the result.
void PrintCheckTable(const CheckReport& report, std::ostream& out);
// Only the findings and the result line ("1 error, 2 warnings: exit 2"; "all good: exit 0"),
// as a start of `run` or `demo` would show them.
void PrintCheckFindings(const CheckReport& report, std::ostream& out);
// The report as one JSON document (docs/host.md, "check").
nlohmann::ordered_json CheckJson(const CheckReport& report);
// `vantor-host check`: prints the report (the tables, or with json one JSON document) and
// returns its exit code; with keys, the table of known keys instead (exit 0), which needs no
// configuration. Without either a configuration: a usage error, exit 2.
int RunCheckCommand(const CheckOptions& options, bool json, bool keys, std::ostream& out);

// The table of known sections and keys, with their kinds and meanings.
void PrintKnownKeys(std::ostream& out);
nlohmann::ordered_json KnownKeysJson();

#endif  // VANTOR_PLATFORM_HOST_CHECK_CHECK_H_
