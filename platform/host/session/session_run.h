// The session's run: the call loops, the scan, the status loop and /metrics over a loaded
// plug-in, the view or the JSON lines each frame, until the duration is over, Ctrl-C or a
// replay's end; then the summary. `run`, `demo` and `replay` run it.
#ifndef VANTOR_PLATFORM_HOST_SESSION_SESSION_RUN_H_
#define VANTOR_PLATFORM_HOST_SESSION_SESSION_RUN_H_

#include <string>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/core/host.h"
#include "platform/host/operate/live_view.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/operate/status.h"
#include "platform/host/session/publishing.h"
#include "platform/host/session/recording.h"
#include "platform/host/session/screen.h"
#include "platform/host/session/session.h"
#include "platform/sim/simulator.h"

// A real-time file the view shows: its name and path.
struct WatchedFile {
  std::string name;
  std::string path;
};

// What the loops run with, made by the command before they start and outliving them.
struct SessionParts {
  Host* host = nullptr;  // loaded, its plug-in not yet initialised
  ViewEvents* state = nullptr;
  StatusTracker* tracker = nullptr;
  Recording* recording = nullptr;  // started (or never opened)
  const Screen* screen = nullptr;
  const vantor::analyzer::Template* tmpl = nullptr;
  std::vector<WatchedFile> files;
  vantor::sim::Simulator* sim = nullptr;  // demo: its simulated day; null: real files
  std::string folder;                     // demo: the day's folder
  SessionReplay* replay = nullptr;        // a replay drives the session
};

// What run and demo make before the host and its loops, and what outlives them both.
struct Session {
  OperatorLog log;
  Screen screen;
  std::string descriptors;  // the descriptors' limit raised, as the log tells it
  ViewEvents state;
  StatusTracker tracker;
  Recording recording;    // outlives the host: the plug-in is gone before the journal closes
  Publishing publishing;  // the same: the plug-in's last pushes go out before it stops

  // Before any file or connection is opened (the metrics endpoint's clients and the
  // analyzers' files share the process's descriptors): Ctrl-C caught, the limit raised,
  // the output chosen, the log opened. False (exit code 2) when the log cannot be opened.
  bool Open(SessionOptions* options);
  // The host's output: into the state, the tracker and the log, and out as asked.
  Host::Output Output(const SessionOptions& options) {
    return OutputFor(options, &state, screen.log, &tracker, &publishing);
  }
  // The parts the loops run with over host, the rest left to the command.
  SessionParts Parts(Host* host, const vantor::analyzer::Template* tmpl);
};

// Returns 0, 2 when --metrics cannot be served, or 3 when the demo's prices were lost.
int RunLoops(const SessionOptions& options, const SessionParts& parts);

#endif  // VANTOR_PLATFORM_HOST_SESSION_SESSION_RUN_H_
