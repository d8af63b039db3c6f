// `vantor-host run --config FILE [--json|--quiet] [--log FILE [--log-keep N]]`: the call
// loops over real files, for operators.
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/session/configured_run.h"
#include "platform/osal/calendar.h"

namespace {

struct RunArgs {
  std::string config_path;
  std::string plugin_path;
  SessionOptions options;  // its duration 0: until Ctrl-C
};

// One object shared by AddRunOptions, which binds its fields to the parser, and RunRunCommand,
// which reads them after parsing. It is static because CLI11 writes through those references
// later.
RunArgs& ParsedRun() {
  static RunArgs args;
  return args;
}

}  // namespace

void AddRunOptions(CLI::App* command) {
  SessionOptions& o = ParsedRun().options;
  AddConfigOption(command, &ParsedRun().config_path)->required();
  // The range check refuses a negative duration, or one above kSecondsOfAYear, while parsing,
  // before RunRunCommand is reached.
  command->add_option("--duration", o.duration_s, "Seconds to run (0, the default: until Ctrl-C)")
      ->check(CLI::Range(0, kSecondsOfAYear));
  AddJsonFlag(command, &o.json);
  AddQuietFlag(command, &o.quiet);
  AddLogOptions(command, &o);
  AddPluginOption(command, &ParsedRun().plugin_path);
  AddServeOptions(command, &o);
  AddRecordOption(command, &o.record_dir);
  AddPublishOptions(command, &o);
  // The text starts as a std::string so that the + operators join the pieces.
  command->footer(
      std::string("Exit codes:\n"
                  "  0    the run ended (duration, Ctrl-C or SIGTERM)\n"
                  "  2    the host could not start (the plug-in, the template, the "
                  "configuration, the log, the "
                  "status folder, the --metrics address, the --record folder or --publish)\n") +
      kStopCutExitLine + "  100+ an argument was refused\n");
}

// Expects parsing to have filled ParsedRun; the command line itself is added here.
int RunRunCommand(const CLI::App&, const CommandLine& command_line) {
  ParsedRun().options.command_line = command_line;
  // The folders come first: if they cannot be made, the command ends with 2 and RunConfigured is
  // not called.
  if (!MakeServeFolders(ParsedRun().options)) return 2;
  return RunConfigured(ParsedRun().plugin_path, ParsedRun().config_path, ParsedRun().options);
}
