// `vantor-host service install|uninstall|run --config FILE [--name NAME]`: the host as a
// Windows service (docs/deploy.md, "Windows service"). install registers `service run` with
// the service control manager and the Event Log; the manager starts that, which is `run`'s
// configured run, reporting its states and taking the manager's stop.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/os/windows_service.h"
#include "platform/host/session/configured_run.h"

namespace {

struct ServiceArgs {
  std::string action;
  std::string name = "vantor-host";
  std::string config_path;
  std::string plugin_path;
  SessionOptions options;
};

ServiceArgs& ParsedService() {
  static ServiceArgs args;
  return args;
}

// The service starts in the system's folder: every path it is given is made whole.
std::string Whole(const std::string& path) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? path : whole.string();
}

// The arguments the manager starts the host with: `service run` with the options install was
// given.
std::vector<std::string> RunArguments(const ServiceArgs& a) {
  std::vector<std::string> line = {
      "service",           "run", "--name", a.name, "--config", Whole(a.config_path), "--plugin",
      Whole(a.plugin_path)};
  const SessionOptions& o = a.options;
  if (!o.log_path.empty()) {
    line.insert(line.end(), {"--log", Whole(o.log_path), "--log-keep", std::to_string(o.log_keep)});
  }
  if (!o.status_path.empty()) line.insert(line.end(), {"--status", Whole(o.status_path)});
  if (!o.metrics_address.empty()) line.insert(line.end(), {"--metrics", o.metrics_address});
  return line;
}

int Refused(const std::string& error) {
  std::cerr << "vantor-host: service: " << error << "\n";
  return 2;
}

}  // namespace

void AddServiceOptions(CLI::App* command) {
  ServiceArgs& a = ParsedService();
  command->add_option("action", a.action, "install, uninstall or run (what the manager starts)")
      ->required()
      ->check(CLI::IsMember({"install", "uninstall", "run"}));
  AddConfigOption(command, &a.config_path);
  command->add_option("--name", a.name, "The service's name and its Event Log source's")
      ->capture_default_str();
  AddPluginOption(command, &a.plugin_path);
  AddLogOptions(command, &a.options);
  AddServeOptions(command, &a.options);
  command->footer(std::string("Windows only; on Linux the host runs under systemd "
                              "(docs/deploy.md).\n"
                              "Exit codes:\n"
                              "  0    installed, uninstalled, or the service's run ended\n"
                              "  2    not on Windows, --config missing, the service manager "
                              "refused, or the host could not start\n") +
                  kStopCutExitLine + "  100+ an argument was refused\n");
}

int RunServiceCommand(const CLI::App&, const CommandLine& command_line) {
  namespace os = vantor::host_os;
  ServiceArgs& a = ParsedService();
  if (!os::ServicesSupported()) {
    return Refused(
        "a Windows service exists on Windows only; on Linux run the host under "
        "systemd (docs/deploy.md)");
  }
  std::string error;
  if (a.action == "uninstall") {
    if (!os::UninstallService(a.name, &error)) return Refused(error);
    std::cout << "service " << a.name << ": uninstalled\n";
    return 0;
  }
  if (a.config_path.empty()) return Refused("--config is required to " + a.action);
  if (a.action == "install") {
    if (a.options.log_path == "-") {
      return Refused("--log -: a service has no standard error; give the log a file");
    }
    if (!os::InstallService(a.name, os::ExecutablePath(), RunArguments(a), &error)) {
      return Refused(error);
    }
    std::cout << "service " << a.name << ": installed, to start on demand\n";
    return 0;
  }
  a.options.command_line = command_line;
  a.options.quiet = true;  // no console: the log, the status document and the Event Log
  if (!MakeServeFolders(a.options)) return 2;
  const int code = os::RunService(
      a.name, [&a] { return RunConfigured(a.plugin_path, a.config_path, a.options); }, &error);
  if (!error.empty()) return Refused(error);
  return code;
}
