#include "platform/host/check/check.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "platform/host/check/checker.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/core/json_text.h"
#include "platform/osal/calendar.h"
#include "support/local_date.h"

using Json = nlohmann::ordered_json;

namespace vantor::host_check {
namespace {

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

}  // namespace

CheckReport Checker::Run() {
  Dates(&report_.today, &report_.tomorrow);
  report_.config_path = options_.config_path;
  std::string error;
  report_.config_read = config_.Load(options_.config_path, &error);
  if (!report_.config_read) {
    Add(Severity::kError, "config", 0, error,
        "the host does not start the plug-in without its configuration");
  }
  CheckZone();
  CheckTemplate();
  if (options_.check_plugin) CheckPlugin();
  if (report_.config_read) CheckNames();
  Settings();
  for (const char* key : vantor::host::kFileKeys) CheckFileOf(key);
  // Errors first, each kind in the order found.
  std::stable_sort(report_.findings.begin(), report_.findings.end(),
                   [](const CheckFinding& a, const CheckFinding& b) {
                     return static_cast<int>(a.severity) > static_cast<int>(b.severity);
                   });
  return report_;
}

void Checker::CheckZone() {
  // The exchange's files are named by its date and trading_hours are read on the local
  // clock: both are right only on a machine that keeps the exchange's time.
  constexpr int kExchangeOffset = 8 * 60;
  const int offset = UtcOffsetMinutesAt(time(nullptr));
  if (offset == kExchangeOffset) return;
  Add(Severity::kWarning, "time zone", 0,
      "the machine's clock is at UTC" + UtcOffsetText(offset) + ", the exchange's at UTC" +
          UtcOffsetText(kExchangeOffset) +
          ": the dated file names and trading_hours follow the local time",
      "set the machine's time zone to UTC+08:00 (Asia/Hong_Kong, Asia/Shanghai)");
}

void Checker::Add(Severity severity, const std::string& subject, int line,
                  const std::string& message, const std::string& hint) {
  report_.findings.push_back(CheckFinding{severity, subject, line, message, hint});
  if (static_cast<int>(severity) > static_cast<int>(report_.worst)) report_.worst = severity;
}

}  // namespace vantor::host_check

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

CheckReport RunCheck(const CheckOptions& options) {
  return vantor::host_check::Checker(options).Run();
}

int RunCheckCommand(const CheckOptions& options, bool json, bool keys, std::ostream& out) {
  // Texts are shown as read: a byte that is not UTF-8 (a path in another code page) comes
  // out as U+FFFD rather than stopping the output.
  const auto dump = [&](const Json& doc) { out << JsonText(doc) << "\n"; };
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
