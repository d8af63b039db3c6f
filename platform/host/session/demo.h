// `demo`: a simulated trading day, its files rewritten by the simulator, the host's loops
// running over them with the live view or every event as JSON.
#ifndef VANTOR_PLATFORM_HOST_SESSION_DEMO_H_
#define VANTOR_PLATFORM_HOST_SESSION_DEMO_H_

#include <string>

#include "platform/host/session/demo_day.h"
#include "platform/host/session/session.h"

// The session's options and the day's.
struct DemoOptions : SessionOptions, DemoDayOptions {
  DemoOptions() { duration_s = 15; }
};

// Makes a folder with today's sample files and an INI, starts the simulator, and runs the
// loops over them. Returns 0, 2 when the host cannot start (the plug-in, the template, the
// log, the folder or the recording's folder cannot be loaded, made or opened), or 3 when
// prices were lost.
int RunDemo(const std::string& plugin_path, const DemoOptions& options);

#endif  // VANTOR_PLATFORM_HOST_SESSION_DEMO_H_
