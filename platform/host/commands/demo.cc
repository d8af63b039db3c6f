// `vantor-host demo`: a simulated day with a live view, every call loop over the
// simulator's files.
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/session/demo.h"
#include "platform/osal/calendar.h"
#include "platform/sim/tool_args.h"

namespace {

// The demo's settings between parse and run. DemoOptions also serves as the SessionOptions that
// the shared log, serve and publish helpers fill, so one object carries both the demo's own
// options and the common ones.
struct DemoArgs {
  std::string plugin_path;
  DemoOptions options;
};

// One object for the whole process: AddDemoOptions binds the options to its fields and
// RunDemoCommand reads them after the parse.
DemoArgs& ParsedDemo() {
  static DemoArgs args;
  return args;
}

}  // namespace

void AddDemoOptions(CLI::App* command) {
  // A reference into the static, not a copy; the addresses taken from it below stay valid after
  // this function returns.
  DemoOptions& o = ParsedDemo().options;
  // capture_default_str puts the value the field holds at this moment into the help, so a default
  // has to be set before this call.
  command->add_option("--duration", o.duration_s, "Seconds to run (0: until Ctrl-C)")
      ->capture_default_str()
      ->check(CLI::Range(0, kSecondsOfAYear));
  // Has to come before AddQuietFlag, which looks for --json on the command to make the two exclude
  // each other.
  AddJsonFlag(command, &o.json);
  command->add_option("--folder", o.folder, "Folder for the day's files (default: temporary)");
  AddKeepFlag(command, &o.keep);
  AddQuietFlag(command, &o.quiet);
  AddLogOptions(command, &o);
  // From 1 ms to 3600000 ms, an hour; 0 is refused, so there is no setting for rewriting without a
  // pause.
  command->add_option("--interval", o.interval_ms, "Milliseconds between the simulator's rewrites")
      ->check(CLI::Range(1, 3600000));
  command->add_flag("--in-place", o.in_place,
                    "The simulator rewrites in place, slowly, instead of atomically");
  vantor::tools::AddFaultOptions(command, &o.faults);
  command
      ->add_option("--stale-seconds", o.stale_seconds,
                   "[HGTHQ] stale_seconds in the demo's INI (0: the key absent)")
      ->check(CLI::Range(0, kSecondsOfAYear));
  command
      ->add_option("--trading-hours", o.trading_hours,
                   "[HGTHQ] trading_hours in the demo's INI (default: the key absent)")
      ->check(vantor::tools::FieldText(200));
  command->add_flag("--scan-on-change", o.scan_on_change,
                    "[HGTHQ] scan_on_change=1 in the demo's INI: the scan wakes on a change");
  AddPluginOption(command, &ParsedDemo().plugin_path);
  AddServeOptions(command, &o);
  AddRecordOption(command, &o.record_dir);
  AddPublishOptions(command, &o);
  // The first piece is made a std::string because kStopCutExitLine is a char array, and two arrays
  // cannot be joined with +.
  command->footer(
      std::string("Exit codes:\n"
                  "  0    the demo ended (duration, Ctrl-C or SIGTERM) with no price lost\n"
                  "  2    the host could not start (the day's files, the plug-in, the template, "
                  "the log, the "
                  "status folder, the --metrics address, the --record folder or --publish)\n"
                  "  3    prices were lost (the summary's \"lost\")\n") +
      kStopCutExitLine + "  100+ an argument was refused\n");
}

int RunDemoCommand(const CLI::App&, const CommandLine& command_line) {
  ParsedDemo().options.command_line = command_line;
  // Made before RunDemo, so a status folder that cannot be made ends the command with 2 before the
  // demo begins; the reason is already on standard error.
  if (!MakeServeFolders(ParsedDemo().options)) return 2;
  return RunDemo(ParsedDemo().plugin_path, ParsedDemo().options);
}
