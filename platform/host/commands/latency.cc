// `vantor-host latency [--rewrites N] [--publish URLS]`: rewrite-to-push latency, as JSON.
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/session/latency.h"

namespace {

// The plug-in's path stands apart from the options because RunLatency takes it as an argument of
// its own.
struct LatencyArgs {
  std::string plugin_path;
  LatencyOptions options;
};

// Shared by the two functions below: the first binds options to its fields, the second reads them
// once CLI11 has filled them.
LatencyArgs& ParsedLatency() {
  static LatencyArgs args;
  return args;
}

}  // namespace

void AddLatencyOptions(CLI::App* command) {
  LatencyOptions& o = ParsedLatency().options;
  // At least one rewrite is required, so a run has something to time.
  command->add_option("--rewrites", o.rewrites, "How many rewrites to time")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  command->add_option("--folder", o.folder, "Folder for the files (default: temporary)");
  AddKeepFlag(command, &o.keep);
  AddPluginOption(command, &ParsedLatency().plugin_path);
  command->add_flag("--scan-on-change", o.scan_on_change,
                    "Write scan_on_change=1 in the INI: the scan wakes on a change");
  // Declared here and not through AddPublishOptions: this command has no prefix, stream or queue
  // option, and giving one is refused as unknown.
  command->add_option("--publish", o.publish_urls,
                      "Publish every push to these NATS servers (nats://HOST:PORT[,...]) as run "
                      "does, and time each to its message at a subscriber of the command's own");
  // No default is shown in the help, as leaving the option out chooses the sample's securities. 0
  // is outside the range, so it cannot be given to ask for the sample.
  command
      ->add_option("--securities", o.securities,
                   "Synthetic securities in the files instead of the sample's three dozen")
      ->check(CLI::Range(1, 200000));
  // The bounds are written as doubles, so fractions such as 0.5 are accepted; 0 is refused, as a
  // rewrite that moves no price would give no push to time.
  command->add_option("--moved", o.moved_percent, "Percent of the securities a rewrite moves")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 100.0));
  command->add_flag("--to-last", o.to_last,
                    "Time each rewrite to the push of the last price it moved, not the first");
  command->footer(
      "Exit codes:\n"
      "  0    every rewrite timed\n"
      "  1    the files or the plug-in could not be made or loaded, or a rewrite not written\n"
      "  2    --publish could not start (no server answers, a build without the NATS client)\n"
      "  3    a moved price was never pushed\n"
      "  100+ an argument was refused\n");
}

// The command line is ignored here, unlike in the demo, which stores it in its options.
// RunLatency's result is the exit code as it stands, so it has to match the footer.
int RunLatencyCommand(const CLI::App&, const CommandLine&) {
  return RunLatency(ParsedLatency().plugin_path, ParsedLatency().options);
}
