// The preflight's working state and its steps, shared by the units that take one concern each
// (the libraries, the configuration's names and values, the files); not for callers.
#ifndef VANTOR_PLATFORM_HOST_CHECK_CHECKER_H_
#define VANTOR_PLATFORM_HOST_CHECK_CHECKER_H_

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/check/check.h"
#include "platform/host/core/ini_config.h"

namespace vantor::host_check {

// The plug-in's buffers for a resolved path (realtime/deal_mktdt.h, reference/deal_hgt.cc).
constexpr size_t kPathSize = 1024;

class Checker {
 public:
  explicit Checker(const CheckOptions& options) : options_(options) {}

  CheckReport Run();

 private:
  void Add(Severity severity, const std::string& subject, int line, const std::string& message,
           const std::string& hint = "");

  // The libraries (libraries.cc).
  void CheckTemplate();
  void CheckPlugin();

  // Names and values (settings.cc).
  void ListUnknown(const std::string& section, const IniKey& k);
  void CheckNames();
  void CheckValueText(const std::string& subject, const IniKey& k, const KnownKey* known);
  void CheckInteger(const std::string& subject, const IniKey& k, bool seconds, bool comment,
                    const std::string& before);
  void CheckAlarmKeys();
  // The machine's time zone against the exchange's (check.cc).
  void CheckZone();
  void Settings();

  // The files (files.cc).
  void CheckFileOf(const char* key);
  bool CheckName(const ::CheckFile& f, CheckFinding* problem);
  void Refused(::CheckFile* f, bool named_well);
  void Analyze(::CheckFile* f, bool named_well);

  const CheckOptions& options_;
  CheckReport report_;
  IniConfig config_;
  vantor::analyzer::Template template_;
  std::vector<CheckSetting> unknown_;
};

}  // namespace vantor::host_check

#endif  // VANTOR_PLATFORM_HOST_CHECK_CHECKER_H_
