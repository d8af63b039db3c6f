// The preflight's report as people read it (tables of the libraries, the files and the
// settings, then the findings and the result) and as one JSON document; and the known keys.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/check/check.h"
#include "platform/host/core/file_keys.h"

using Json = nlohmann::ordered_json;

namespace {

using vantor::host::IsFileKey;

// Characters of UTF-8 text (continuation bytes are not counted).
size_t Width(const std::string& text) {
  size_t n = 0;
  // A continuation byte has the bits 10xxxxxx, so masking it with 0xC0 gives 0x80: the two bytes
  // C3 A9 of one accented letter count as 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Works in two passes, since no row can be padded before the widest cell of each column is known.
// Rows may differ in length, and an empty list prints nothing.
void PrintTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out,
                const std::string& indent = "") {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Grows to the longest row seen so far; new columns start at width 0.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two blanks, and leaves the last cell alone. With "library"
      // (7) above "template" (8) the heading gets 8 - 7 + 2 = 3 blanks. The first pass took the
      // maximum, so the unsigned subtraction cannot wrap.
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
  // These messages stand by themselves; the "... and 5 more" ones already name their first line.
  if (f.subject == "config") return "";
  if (f.line > 0) return report.config_path + " line " + std::to_string(f.line) + ": ";
  return f.subject + ": ";
}

// The order of the tests matters, as each flag means something only when the one before it is
// true. A missing library shows its error alone ("not found"), one that is there but fails to load
// shows the error after "does not load: ".
std::string LibraryState(const CheckReport::Library& l, const std::string& good) {
  if (!l.checked) return "not checked";
  if (!l.found) return l.error;
  if (!l.loads) return "does not load: " + l.error;
  return good;
}

// Turns an empty string into JSON null, so that a reader can tell "nothing to report" from a text.
Json OrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

void PrintCheckTable(const CheckReport& report, std::ostream& out) {
  out << "vantor-host check: " << report.config_path << " (today " << report.today << ", tomorrow "
      << report.tomorrow << ")\n\n";
  std::vector<std::vector<std::string>> libraries = {{"library", "state", "path"}};
  // The row is left out when the plug-in was not looked at; CheckJson keeps the entry and says
  // checked: false.
  if (report.plugin.checked) {
    libraries.push_back({"plug-in", LibraryState(report.plugin, "loads, exports its ten functions"),
                         report.plugin.path});
  }
  // The "loads" text is built in any case, with 0 layouts after a failure, but LibraryState
  // returns it only when the template loaded.
  libraries.push_back(
      {"template",
       LibraryState(report.template_file,
                    "loads, " + std::to_string(report.template_file.layouts) + " file layouts"),
       report.template_file.path});
  PrintTable(libraries, out);

  // Without a configuration that was read, the file and settings tables would hold only blanks and
  // absent keys; the findings below are printed regardless.
  if (report.config_read) {
    out << "\n";
    std::vector<std::vector<std::string>> files = {{"file", "found", "complete", "header date",
                                                    "records", "layout", "today's name",
                                                    "tomorrow's name"}};
    for (const CheckFile& f : report.files) {
      const bool named = !f.today.empty();
      // A "-" means the question was not asked or has no answer, which is different from "no":
      // complete is "no" only when the analyzer refused the file. Records start at -1, so a
      // complete file without any still shows 0. A layout that is another key's gets "'s", as in
      // "mktdt04's".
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
    // CheckNames lists 30 unknown names at most: with 45 of them this row says "15 more".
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
    // The exit code is the worst severity's number, so warnings alone give 1, however many there
    // are.
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings
        << (warnings == 1 ? " warning" : " warnings") << ": exit " << report.ExitCode() << "\n";
  }
}

// Gives the whole report whatever was found: a field without a value is null rather than left out,
// and the files and settings are there even when the configuration was not read. The ordered type
// keeps the fields in the order they are set here.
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
    // Null when the analyzer was not asked, false when it refused the file.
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
    // An absent key gives null, while a key written with an empty value gives "".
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
    // The library makes a braced list of pairs that each begin with a string into one object, so
    // each finding is a single element of the array.
    findings.push_back({{"severity", SeverityName(f.severity)},
                        {"subject", f.subject},
                        {"line", f.line},
                        {"message", f.message},
                        {"hint", OrNull(f.hint)}});
  }
  doc["findings"] = findings;
  doc["errors"] = report.Count(Severity::kError);
  doc["warnings"] = report.Count(Severity::kWarning);
  // The word and exit_code both come from worst, so they agree: "ok" with 0, "warnings" with 1,
  // "errors" with 2.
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

// Uses the same kind names as the settings of CheckJson, so the two documents can be matched by
// section, key and kind.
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
