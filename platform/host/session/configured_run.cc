#include "platform/host/session/configured_run.h"

#include <iostream>
#include <vector>

#include "platform/host/check/check.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/os/windows_service.h"
#include "platform/host/session/clock_install.h"
#include "platform/host/session/session_run.h"
#include "support/dated_path.h"

namespace {

// The preflight of `vantor-host check` (the plug-in, the template, the configuration and
// the files): its findings on standard error when it finds errors (false: exit code 2);
// errors and warnings are logged.
bool Preflight(const std::string& plugin_path, const std::string& config_path, OperatorLog* log) {
  const CheckReport report = RunCheck(CheckOptions{config_path, plugin_path, true, ""});
  for (const CheckFinding& f : report.findings) {
    const std::string line = std::string(SeverityName(f.severity)) + ": " + f.subject + ": " +
                             f.message + (f.hint.empty() ? "" : " (" + f.hint + ")");
    if (report.worst == Severity::kError) std::cerr << "vantor-host: " << line << "\n";
    if (f.severity == Severity::kError) {
      log->Error("the preflight finds an " + line);
      // A service has no console: what keeps it from starting goes to its Event Log too.
      vantor::host_os::ReportToEventLog(vantor::host_os::EventType::kError,
                                        "the preflight finds an " + line);
    } else if (f.severity == Severity::kWarning) {
      log->Warn("the preflight finds a " + line);
    }
  }
  return report.worst != Severity::kError;
}

// The real-time files the configuration names, as the plug-in resolves their dates (for
// today).
std::vector<WatchedFile> ConfiguredFiles(Host* host) {
  std::vector<WatchedFile> files;
  for (const char* key : {"mktdt04", "trdses04"}) {
    char path[4096] = {};
    int resolved = 0;
    if (ConfiguredPath(host->config(), key, path, sizeof(path), &resolved) == PathCheck::kOk) {
      files.push_back({key, path});
    }
  }
  return files;
}

}  // namespace

int RunConfigured(const std::string& plugin_path, const std::string& config_path,
                  const SessionOptions& given, SessionReplay* replay) {
  SessionOptions options = given;
  Session session;
  if (!session.Open(&options)) return 2;
  session.log.Info(OperatorLog::StartLine(options.command_line, config_path));
  if (!session.publishing.Start(options, session.screen, &session.tracker)) return 2;
  const Screen& screen = session.screen;
  if (!Preflight(plugin_path, config_path, &session.log)) return 2;
  vantor::analyzer::Template tmpl;
  std::string error;
  if (!LoadHostTemplate(&tmpl, &error)) {
    Fail(screen, error);
    return 2;
  }
  Host host(session.Output(options));
  if (!host.Load(plugin_path, config_path, &error)) {
    Fail(screen, error);
    return 2;
  }
  ClockInstall clock;
  if (!clock.Install(replay, host.api(), plugin_path, screen)) return 2;
  if (!session.recording.Open(options.record_dir, replay != nullptr ? "--out" : "--record",
                              screen)) {
    return 2;
  }
  const std::string mode = replay != nullptr ? "replay" : "run";
  session.log.Info("the " + mode + " loads the plug-in " + plugin_path +
                   " with the configuration " + config_path + " (" + session.descriptors + ")");
  session.recording.Start(&host, mode, plugin_path, config_path, tmpl, options.command_line,
                          replay != nullptr ? replay->Renames() : Recording::Renames());
  SessionParts parts = session.Parts(&host, &tmpl);
  parts.files = ConfiguredFiles(&host);
  parts.replay = replay;
  const int rc = RunLoops(options, parts);
  session.recording.StopFiles();  // their last looks on the replay's clock still
  clock.Uninstall();
  host.Unload();
  session.recording.Stop();
  session.log.Info("the " + mode + " ends with exit code " + std::to_string(rc));
  return rc;
}
