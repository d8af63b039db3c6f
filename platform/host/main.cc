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
//   vantor-host service install|uninstall|run --config FILE [--name NAME]
//                                                      the host as a Windows service
//   vantor-host listen URLS [--code C] [--function F] [--snapshot NAME] [--json]
//                                                      reads a published market (NATS)
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/host/commands/command.h"
#include "vantor_version.h"

namespace {

// The subcommands, in the order --help lists them.
const Command kCommands[] = {
    {"script", "Read commands from standard input, print one JSON object per line",
     AddScriptOptions, RunScriptCommand},
    {"demo", "A simulated trading day: files, simulator, every call loop, a live view",
     AddDemoOptions, RunDemoCommand},
    {"latency", "Time from an atomic rewrite of the quotes to the first push of a moved price",
     AddLatencyOptions, RunLatencyCommand},
    {"run", "The call loops over real files, for operators", AddRunOptions, RunRunCommand},
    {"check", "The operator's preflight: configuration, files, template, plug-in (exit 0/1/2)",
     AddCheckOptions, RunCheckSubcommand},
    {"diff", "Compare the messages of two recordings (exit 0 equal, 1 not, 2 unreadable)",
     AddDiffOptions, RunDiffCommand},
    {"replay", "Look at a moment of a recording (--at, --code), or play it to the plug-in again",
     AddReplayOptions, RunReplayCommand},
    {"service", "The host as a Windows service: install, uninstall, run (Windows only)",
     AddServiceOptions, RunServiceCommand},
    {"listen", "Read the market a host publishes through NATS: each message, gaps, a snapshot",
     AddListenOptions, RunListenCommand},
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vantor-host: loads the vantor plug-in as a production host does."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "vantor-host " VANTOR_VERSION_TEXT);
  std::vector<CLI::App*> subcommands;
  for (const Command& c : kCommands) {
    subcommands.push_back(app.add_subcommand(c.name, c.description));
    c.add_options(subcommands.back());
  }
  CLI11_PARSE(app, argc, argv);
  const CommandLine command_line(argv, argv + argc);
  for (size_t i = 0; i < subcommands.size(); ++i) {
    if (subcommands[i]->parsed()) return kCommands[i].run(*subcommands[i], command_line);
  }
  return 2;  // require_subcommand(1) lets none through
}
