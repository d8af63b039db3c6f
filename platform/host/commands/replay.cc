// `vantor-host replay DIR`: a recording looked at (--at, --code: commands/moment.h) or
// played to the plug-in again ([--step | --speed X] [--out JOURNAL]: session/replay.h).
#include <iostream>
#include <string>

#include "platform/host/commands/command.h"
#include "platform/host/commands/common_options.h"
#include "platform/host/commands/moment.h"
#include "platform/host/core/plugin_library.h"
#include "platform/host/session/replay.h"

namespace {

// Holds the options of both uses of the command; RunReplayCommand picks the moment or the replay
// part by which options were given.
struct ReplayArgs {
  std::string dir;
  std::string plugin_path;
  MomentOptions moment;
  ReplayOptions replay;
};

// CLI11 keeps references to the fields bound in AddReplayOptions and writes them when it parses,
// after that function has returned. The static gives them a lifetime that covers both and lets
// RunReplayCommand read the same object.
ReplayArgs& ParsedReplay() {
  static ReplayArgs args;
  return args;
}

}  // namespace

void AddReplayOptions(CLI::App* command) {
  ReplayArgs& a = ParsedReplay();
  command->add_option("DIR", a.dir, "A recording's folder")->required();
  command->add_option("--at", a.moment.at, "The moment, HH:MM:SS[.mmm] of the recording's day");
  command->add_option("--code", a.moment.code, "The security looked at (with --at)");
  // The default shown is the 5 seconds MomentOptions starts with. 0 is allowed and narrows the
  // window to the exact moment.
  command->add_option("--window", a.moment.window_s, "Seconds either side of the moment")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 86400.0));
  AddPluginOption(command, &a.plugin_path);
  // The option is kept so that --step can exclude it: giving both is refused while parsing.
  CLI::Option* speed =
      command->add_option("--speed", a.replay.speed, "Play at this many times the recorded pace")
          ->capture_default_str()
          ->check(CLI::Range(0.001, 1000000.0));
  command
      ->add_flag("--step", a.replay.step,
                 "On a stepped clock: the same journal every time (needs a replay build)")
      ->excludes(speed);
  command->add_option("--out", a.replay.out,
                      "Record the replay into this folder (a new or empty one)");
  AddJsonFlag(command, &a.replay.json, "Print every event as JSON");
  AddQuietFlag(command, &a.replay.quiet);
  command->footer(std::string("Exit codes, with --at:\n"
                              "  0    something names the security\n"
                              "  1    nothing does\n"
                              "  2    --at is not a time of day, --at or --code alone, or the "
                              "recording cannot be read\n"
                              "Played again, run's:\n"
                              "  0    the replay ended\n"
                              "  2    it could not start: not a replay build, nothing to replay, a "
                              "bad entry, --out not "
                              "empty\n") +
                  kStopCutExitLine +
                  "Either way:\n"
                  "  100+ an argument was refused\n");
}

int RunReplayCommand(const CLI::App& command, const CommandLine& command_line) {
  ReplayArgs& a = ParsedReplay();
  // Counting occurrences rather than testing for empty text lets an explicitly empty --at or
  // --code through to LookAtMoment, which refuses it with its own message.
  if (command.count("--at") != 0 || command.count("--code") != 0) {
    if (command.count("--at") == 0 || command.count("--code") == 0) {
      std::cerr << "vantor-host: replay: --at and --code go together\n";
      return 2;
    }
    // Returns before the replay options are used, so --speed, --step, --out and --plugin have no
    // effect on a look at a moment.
    return LookAtMoment(a.dir, a.moment, std::cout, std::cerr);
  }
  a.replay.command_line = command_line;
  // Without --plugin the path is set to the replay library's default, replacing whatever
  // plugin_path held.
  if (command.count("--plugin") == 0) a.plugin_path = PluginLibrary::DefaultReplayPath();
  return ReplayRecording(a.dir, a.plugin_path, a.replay, std::cerr);
}
