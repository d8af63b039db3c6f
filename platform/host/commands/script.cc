// `vantor-host script --config FILE [--plugin PATH]`: commands on stdin, JSON lines on
// stdout.
#include <iostream>
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/core/host.h"
#include "platform/host/core/json_text.h"
#include "platform/host/os/environment.h"

namespace {

struct ScriptArgs {
  std::string config_path;
  std::string plugin_path;
};

ScriptArgs& ParsedScript() {
  static ScriptArgs args;
  return args;
}

}  // namespace

void AddScriptOptions(CLI::App* command) {
  AddConfigOption(command, &ParsedScript().config_path)->required();
  AddPluginOption(command, &ParsedScript().plugin_path);
  command->footer(
      "Exit codes:\n"
      "  0    the commands ran to the end of the input\n"
      "  1    the configuration or the plug-in could not be loaded (told as a JSON error line)\n"
      "  100+ an argument was refused\n");
}

int RunScriptCommand(const CLI::App&, const CommandLine&) {
  // Whoever drives a script often rewrites a file, then sends the command that must see it:
  // the analyzers' change watches take in what the OS queued before every look, so that a
  // write done before a command is read is seen by it (docs/analyzers.md), unless
  // VANTOR_WATCH says otherwise.
  vantor::host_os::SetEnvironmentDefault("VANTOR_WATCH", "settle");
  // Texts are UTF-8 already; a byte that is not (a command line typed in another code page)
  // is shown as U+FFFD rather than stopping the session.
  Host host([](const Json& event) { std::cout << JsonText(event) << std::endl; });
  std::string error;
  if (!host.Load(ParsedScript().plugin_path, ParsedScript().config_path, &error)) {
    std::cout << Json{{"error", error}}.dump() << std::endl;
    return 1;
  }
  host.RunScript(std::cin);
  host.Unload();
  return 0;
}
