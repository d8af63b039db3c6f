// vantor-host: loads the plug-in the way a quote-distribution host does and drives it.
//   vantor-host demo [--duration S] [--json|--quiet] [--interval MS] [--in-place]
//                    [--pause-after S --pause-for S] [--corrupt-after S --corrupt-for S]
//                    [--status-hold MKTSTATUS] [--stale-seconds N]
//                                                      a simulated day with a live view
//   vantor-host latency [--rewrites N]                 rewrite-to-push latency, as JSON
//   vantor-host run --config FILE [--json|--quiet] [--log FILE [--log-keep N]]
//                                                      the call loops over real files
//   vantor-host script --config FILE [--plugin PATH]   commands on stdin, JSON lines on stdout
//   vantor-host check --config FILE [--json] [--keys]  the operator's preflight (exit 0/1/2)
//   vantor-host run|demo ... --record DIR              records the day into DIR
//   vantor-host diff JOURNAL_A JOURNAL_B [--max N]     compares two recordings (exit 0/1/2)
//   vantor-host replay DIR --at HH:MM:SS --code CODE [--window S]
//                                                      a security at a moment of a recording
//   vantor-host replay DIR [--step | --speed X] [--out JOURNAL]
//                                                      plays a recording to the plug-in again
#include <stdlib.h>

#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/host/check/check.h"
#include "platform/host/core/host.h"
#include "platform/host/os/environment.h"
#include "platform/host/record/message_diff.h"
#include "platform/host/session/loops.h"
#include "platform/host/session/replay.h"
#include "platform/sim/tool_args.h"
#include "vantor_version.h"

int main(int argc, char** argv) {
  CLI::App app{"vantor-host: loads the vantor plug-in as a production host does."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "vantor-host " VANTOR_VERSION_TEXT);
  std::string config_path;
  std::string plugin_path = PluginLibrary::DefaultPath();
  CLI::App* script = app.add_subcommand(
      "script", "Read commands from standard input, print one JSON object per line");
  script->add_option("--config", config_path, "INI configuration handed to the plug-in")
      ->required();
  script->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  LoopOptions loops;
  CLI::App* demo = app.add_subcommand(
      "demo", "A simulated trading day: files, simulator, every call loop, a live view");
  demo->add_option("--duration", loops.duration_s, "Seconds to run (0: until Ctrl-C)")
      ->capture_default_str()
      ->check(CLI::Range(0, kSecondsOfAYear));
  demo->add_flag("--json", loops.json, "Print every event as JSON instead of the view");
  demo->add_option("--folder", loops.folder, "Folder for the day's files (default: temporary)");
  demo->add_flag("--keep", loops.keep, "Keep the temporary folder at exit (--folder's is kept)");
  demo->add_flag("--quiet", loops.quiet, "Print only the summary, as JSON");
  demo->add_option("--log", loops.log_path, "The operator's log, a file a day (FILE_YYYY-MM-DD)");
  demo->add_option("--log-keep", loops.log_keep, "Days of log files kept (0: all; default 7)")
      ->check(CLI::Range(0, 65535));
  demo->add_option("--interval", loops.interval_ms, "Milliseconds between the simulator's rewrites")
      ->check(CLI::Range(1, 3600000));
  demo->add_flag("--in-place", loops.in_place,
                 "The simulator rewrites in place, slowly, instead of atomically");
  vantor::tools::AddFaultOptions(demo, &loops.faults);
  demo->add_option("--stale-seconds", loops.stale_seconds,
                   "[HGTHQ] stale_seconds in the demo's INI (0: the key absent)")
      ->check(CLI::Range(0, kSecondsOfAYear));
  demo->add_option("--trading-hours", loops.trading_hours,
                   "[HGTHQ] trading_hours in the demo's INI (default: the key absent)")
      ->check(vantor::tools::FieldText(200));
  demo->add_flag("--scan-on-change", loops.scan_on_change,
                 "[HGTHQ] scan_on_change=1 in the demo's INI: the scan wakes on a change");
  demo->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  demo->add_option("--status", loops.status_path, "A JSON status document, rewritten each second");
  demo->add_option("--metrics", loops.metrics_address,
                   "Serve /metrics and /health on exactly this HOST:PORT (127.0.0.1:9100)");
  demo->add_option("--record", loops.record_dir,
                   "Record the day into this folder (a new or empty one)");
  int rewrites = 1000;
  CLI::App* latency = app.add_subcommand(
      "latency", "Time from an atomic rewrite of the quotes to the first push of a moved price");
  latency->add_option("--rewrites", rewrites, "How many rewrites to time")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  latency->add_option("--folder", loops.folder, "Folder for the files (default: temporary)");
  latency->add_flag("--keep", loops.keep, "Keep the temporary folder at exit (--folder's is kept)");
  latency->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  latency->add_flag("--scan-on-change", loops.scan_on_change,
                    "Write scan_on_change=1 in the INI: the scan wakes on a change");
  CLI::App* run = app.add_subcommand("run", "The call loops over real files, for operators");
  run->add_option("--config", config_path, "INI configuration handed to the plug-in")->required();
  run->add_option("--duration", loops.duration_s, "Seconds to run (0, the default: until Ctrl-C)")
      ->check(CLI::Range(0, 31622400));
  run->add_flag("--json", loops.json, "Print every event as JSON instead of the view");
  run->add_flag("--quiet", loops.quiet, "Print only the summary, as JSON");
  run->add_option("--log", loops.log_path, "The operator's log, a file a day (FILE_YYYY-MM-DD)");
  run->add_option("--log-keep", loops.log_keep, "Days of log files kept (0: all; default 7)")
      ->check(CLI::Range(0, 65535));
  run->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  run->add_option("--status", loops.status_path, "A JSON status document, rewritten each second");
  run->add_option("--metrics", loops.metrics_address,
                  "Serve /metrics and /health on exactly this HOST:PORT (127.0.0.1:9100)");
  run->add_option("--record", loops.record_dir,
                  "Record the day into this folder (a new or empty one)");
  bool check_json = false, check_keys = false;
  CLI::App* check = app.add_subcommand(
      "check", "The operator's preflight: configuration, files, template, plug-in (exit 0/1/2)");
  check->add_option("--config", config_path, "INI configuration to check");
  check->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  check->add_flag("--json", check_json, "One JSON document instead of the tables");
  check->add_flag("--keys", check_keys, "List the known sections and keys with their meanings");
  std::string journal_a, journal_b;
  DiffOptions diff_options;
  CLI::App* diff = app.add_subcommand(
      "diff", "Compare the messages of two recordings (exit 0 equal, 1 not, 2 unreadable)");
  diff->add_option("JOURNAL_A", journal_a, "A recording's folder")->required();
  diff->add_option("JOURNAL_B", journal_b, "The recording to compare it with")->required();
  diff->add_option("--max", diff_options.max_shown, "Differences printed (the summary counts all)")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000000));
  std::string replay_dir;
  InspectOptions inspect;
  ReplayOptions replay_options;
  CLI::App* replay = app.add_subcommand(
      "replay", "Look at a moment of a recording (--at, --code), or play it to the plug-in again");
  replay->add_option("DIR", replay_dir, "A recording's folder")->required();
  replay->add_option("--at", inspect.at, "The moment, HH:MM:SS[.mmm] of the recording's day");
  replay->add_option("--code", inspect.code, "The security looked at (with --at)");
  replay->add_option("--window", inspect.window_s, "Seconds either side of the moment")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 86400.0));
  replay->add_option("--plugin", plugin_path, "The plug-in library (default: beside the host)");
  CLI::Option* speed =
      replay
          ->add_option("--speed", replay_options.speed, "Play at this many times the recorded pace")
          ->capture_default_str()
          ->check(CLI::Range(0.001, 1000000.0));
  replay
      ->add_flag("--step", replay_options.step,
                 "On a stepped clock: the same journal every time (needs a replay build)")
      ->excludes(speed);
  replay->add_option("--out", replay_options.loops.record_dir,
                     "Record the replay into this folder (a new or empty one)");
  replay->add_flag("--json", replay_options.loops.json, "Print every event as JSON");
  replay->add_flag("--quiet", replay_options.loops.quiet, "Print only the summary, as JSON");
  CLI11_PARSE(app, argc, argv);
  for (int i = 0; i < argc; ++i) loops.command_line.emplace_back(argv[i]);

  if (diff->parsed()) {
    return DiffRecordings(journal_a, journal_b, diff_options, std::cout, std::cerr);
  }

  if (replay->parsed()) {
    if (replay->count("--at") != 0 || replay->count("--code") != 0) {
      if (replay->count("--at") == 0 || replay->count("--code") == 0) {
        std::cerr << "vantor-host: replay: --at and --code go together\n";
        return 2;
      }
      return InspectRecording(replay_dir, inspect, std::cout, std::cerr);
    }
    replay_options.loops.command_line = loops.command_line;
    if (replay->count("--plugin") == 0) plugin_path = PluginLibrary::DefaultReplayPath();
    return ReplayRecording(replay_dir, plugin_path, replay_options, std::cerr);
  }

  if (check->parsed()) {
    const CheckOptions options{config_path, plugin_path, true, ""};
    return RunCheckCommand(options, check_json, check_keys, std::cout);
  }

  if (demo->parsed()) return RunDemo(plugin_path, loops);
  if (latency->parsed()) return RunLatency(plugin_path, loops, rewrites);
  if (run->parsed()) {
    if (run->count("--duration") == 0) loops.duration_s = 0;
    return RunOperator(plugin_path, config_path, loops);
  }

  // Whoever drives a script often rewrites a file, then sends the command that must see it:
  // the analyzers' change watches take in what the OS queued before every look, so that a
  // write done before a command is read is seen by it (docs/analyzers.md), unless
  // VANTOR_WATCH says otherwise.
  vantor::host_os::SetEnvironmentDefault("VANTOR_WATCH", "settle");
  // Texts are UTF-8 already; a byte that is not (a command line typed in another code page)
  // is shown as U+FFFD rather than stopping the session.
  Host host([](const Json& event) {
    std::cout << event.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  });
  std::string error;
  if (!host.Load(plugin_path, config_path, &error)) {
    std::cout << Json{{"error", error}}.dump() << std::endl;
    return 1;
  }
  host.RunScript(std::cin);
  host.Unload();
  return 0;
}
