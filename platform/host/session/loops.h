// The host's call loops, as a production host runs them: the TimeCall cycle, the RealCall
// loop, the scan thread, a 391 and a 392 request every second; with a live terminal view
// or every event as JSON. `demo` runs them over a simulated day, `run` over real files.
#ifndef VANTOR_PLATFORM_HOST_SESSION_LOOPS_H_
#define VANTOR_PLATFORM_HOST_SESSION_LOOPS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/core/host.h"
#include "platform/host/record/replay_clock.h"
#include "platform/sim/simulator.h"

struct LoopOptions {
  int duration_s = 15;    // 0: until Ctrl-C
  bool json = false;      // every event as a JSON line instead of the view
  bool quiet = false;     // neither: events go to the observer only (and the summary out)
  std::string log_path;   // the operator's log (--log), empty: none
  int log_keep = 7;       // the log's daily files kept
  std::string folder;     // demo: where the day's files go (default: a new temporary folder)
  bool keep = false;      // demo, latency: keep the temporary folder at exit (--folder's stays)
  int interval_ms = 400;  // demo: between the simulator's rewrites
  bool in_place = false;  // demo: the simulator rewrites in place, not atomically
  size_t in_place_chunk = 4096;
  // run, demo: the status document, rewritten each second (--status), and where /metrics
  // and /health are served (--metrics); empty: none.
  std::string status_path;
  std::string metrics_address;
  vantor::sim::Faults faults;   // demo: the simulator's pause, corrupt version, held status
  int stale_seconds = 0;        // demo: [HGTHQ] stale_seconds in its INI (0: the key absent)
  std::string trading_hours;    // demo: [HGTHQ] trading_hours in its INI (empty: absent)
  bool scan_on_change = false;  // demo, latency: [HGTHQ] scan_on_change=1 in its INI
  // run, demo: the folder the day is recorded into (--record); empty: none. The command line
  // goes into the recording's start.
  std::string record_dir;
  // The option that named record_dir, for the messages about it (a replay's is --out).
  std::string record_option = "--record";
  std::vector<std::string> command_line;
  // run: the mode its log lines and its recording's start name ("replay" when a replay
  // drives it).
  std::string mode = "run";
  // run: asked every frame once the loops run; they end when it answers true (a replay
  // ends after its last version). Empty: the duration alone ends them.
  std::function<bool()> until;
  // run: the replay's clock, installed in the host's OS layer and, through the replay
  // build's control export, in the plug-in's, from before the recording starts until the
  // plug-in is released. clock_required: a plug-in without the export does not start (exit
  // code 2); otherwise it is told, and the plug-in runs on the system's clock.
  ReplayClock* clock = nullptr;
  bool clock_required = false;
  // run: what the recording writes in place of a text in its start, log lines and file
  // names (a replay's scratch folder by the recorded one), in order; empty: none.
  std::vector<std::pair<std::string, std::string>> record_renames;
  // run: once the loops are to stop, before they are stopped; the recording takes nothing
  // after it (a stepped replay ends its steps here). Empty: none.
  std::function<void()> before_stop;
  // Sees every event as it happens (the summary last).
  std::function<void(const Json&)> observer;
  // demo: sees every complete version the simulator writes (file name, bytes).
  std::function<void(const std::string&, const std::string&)> on_version;
};

// Makes a folder with today's sample files and an INI, starts the simulator, and runs the
// loops over them. Returns the process exit code.
int RunDemo(const std::string& plugin_path, const LoopOptions& options);
// The demo's folder and loops without the simulator's own thread: rewrites mktdt04 the given
// number of times (each moves some prices, atomically) and measures, for each, the time from
// the write to the host's first push of a moved price (RealCall's 112202 or the scan's
// 620025). Prints the median, 90th and 99th percentiles as one JSON line.
int RunLatency(const std::string& plugin_path, const LoopOptions& options, int rewrites);
// Runs the loops with a real configuration.
// RunDemo and RunOperator return 0, 2 when the host cannot start (the plug-in, the template,
// the configuration, the log or the recording's folder cannot be loaded or opened), or 3
// when prices were lost.
int RunOperator(const std::string& plugin_path, const std::string& config_path,
                const LoopOptions& options);

#endif  // VANTOR_PLATFORM_HOST_SESSION_LOOPS_H_
