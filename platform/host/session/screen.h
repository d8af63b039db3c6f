// Where a session's output goes (the live view, plain lines, JSON lines, the summary alone)
// and what every command that runs the loops needs before they run: the stop requests, the
// template, the plug-in's version.
#ifndef VANTOR_PLATFORM_HOST_SESSION_SCREEN_H_
#define VANTOR_PLATFORM_HOST_SESSION_SCREEN_H_

#include <string>

#include "platform/analyzer/layout.h"
#include "platform/host/core/host.h"
#include "platform/host/operate/live_view.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/operate/status.h"
#include "platform/host/session/session.h"

// The live view on a terminal that redraws, a plain line now and then on one that cannot,
// otherwise (a file, a pipe) only the JSON lines or the summary.
struct Screen {
  Terminal terminal;
  bool view = false;
  bool lines = false;
  OperatorLog* log = nullptr;  // null: no --log
};

// How run and demo start: the output chosen (not on a terminal: the summary only, as
// --quiet prints it), the log opened. False (exit code 2) when the log cannot be opened.
bool OpenScreen(SessionOptions* options, OperatorLog* log, Screen* screen);
// An error that stops the host: on standard error, in the log and in a service's Event Log.
void Fail(const Screen& screen, const std::string& error);

class Publishing;

// Every event: into the view's state, to the observer, to the log, and as a JSON line with
// its local time when asked (the summary alone with --quiet); pushes and alarm lines to
// publishing, when given and started.
Host::Output OutputFor(const SessionOptions& options, ViewEvents* state, OperatorLog* log,
                       StatusTracker* tracker, Publishing* publishing = nullptr);

// From now on a request to stop (Ctrl-C, SIGTERM; os/signals.h) ends the session's loops
// (and a latency run's rewrites); a second one while the stop runs ends the process.
void CatchInterrupt();
bool Interrupted();

// The template the plug-in will read, beside the executable; the demo's simulator, the
// view's file headers and a replay's look at a recording use it too.
bool LoadHostTemplate(vantor::analyzer::Template* tmpl, std::string* error);
// GetNewProperty's version of the plug-in; empty when it gives none.
std::string PluginVersion(const PluginApi& api);

#endif  // VANTOR_PLATFORM_HOST_SESSION_SCREEN_H_
