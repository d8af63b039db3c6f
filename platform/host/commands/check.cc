// `vantor-host check --config FILE [--json] [--keys]`: the operator's preflight (exit
// 0/1/2).
#include <iostream>
#include <string>

#include "platform/host/check/check.h"
#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"

namespace {

// What the parse writes and the run reads. CLI11 is given the addresses of these fields when the
// options are added and fills them later, during the parse, so the fields have to outlive
// AddCheckOptions.
struct CheckArgs {
  std::string config_path;
  std::string plugin_path;
  bool json = false;
  bool keys = false;
};

// The static is built at the first call and each later call returns the same object, which is how
// RunCheckSubcommand sees what was parsed.
CheckArgs& ParsedCheck() {
  static CheckArgs args;
  return args;
}

}  // namespace

void AddCheckOptions(CLI::App* command) {
  AddConfigOption(command, &ParsedCheck().config_path, "INI configuration to check");
  AddPluginOption(command, &ParsedCheck().plugin_path);
  AddJsonFlag(command, &ParsedCheck().json, "One JSON document instead of the tables");
  command->add_flag("--keys", ParsedCheck().keys,
                    "List the known sections and keys with their meanings");
  command->footer(
      "Exit codes:\n"
      "  0    all good\n"
      "  1    warnings only\n"
      "  2    errors\n"
      "  100+ an argument was refused\n");
}

int RunCheckSubcommand(const CLI::App&, const CommandLine&) {
  const CheckOptions options{ParsedCheck().config_path, ParsedCheck().plugin_path, true, ""};
  // The result becomes the process's exit code unchanged, so it has to keep to the 0, 1 and 2 of
  // the footer.
  return RunCheckCommand(options, ParsedCheck().json, ParsedCheck().keys, std::cout);
}
