// `vantor-host replay`: a recording played back (docs/host.md, "Replaying a recording").
// Looked at (--at, --code): what the two real-time files held for a security at a moment of
// the day, and what was pushed about it then. Run: the recorded versions written again into
// a scratch folder on the replay's clock, the host's loops running over them as `run` runs
// them.
#ifndef VANTOR_PLATFORM_HOST_SESSION_REPLAY_H_
#define VANTOR_PLATFORM_HOST_SESSION_REPLAY_H_

#include <stdint.h>

#include <ostream>
#include <string>

#include "platform/host/session/loops.h"

struct InspectOptions {
  std::string at;         // "HH:MM:SS" or "HH:MM:SS.mmm", local time of the recording's day
  std::string code;       // the security
  double window_s = 5.0;  // either side of the moment
};

// Prints, one item a line, the versions of mktdt04 and trdses04 in force at the moment and
// written within the window, with the security's rows, and the pushes within the window
// that name it. Returns 0, 1 when nothing names the security, 2 when the recording cannot be
// read (what was read before a bad entry is printed, then the problem) or the moment is not
// a time of day.
int InspectRecording(const std::string& dir, const InspectOptions& options, std::ostream& out,
                     std::ostream& err);

struct ReplayOptions {
  bool step = false;   // on a stepped clock (the result independent of the machine's speed)
  double speed = 1.0;  // otherwise: the recorded pace divided by this
  LoopOptions loops;   // the loops' output, --out as record_dir, the command line
};

// Writes the recorded versions, in their order and at their recorded times on the replay's
// clock (stepped, or paced by speed), into a new temporary folder (removed at exit) under
// their recorded file names, and runs the host's loops over it with the recorded
// configuration pointed there, until the last version plus 2 s; the clock is installed in
// the host's OS layer and, through its control export, in the plug-in's (a stepped replay
// needs a replay build). The recording is read once before (the configuration, the first
// look) and again as the versions are written, never held whole. Returns the loops' exit
// code, or 2 when the recording cannot be read or has a bad entry (the versions before it
// are replayed, and the problem printed after the run).
int ReplayRecording(const std::string& dir, const std::string& plugin_path,
                    const ReplayOptions& options, std::ostream& err);

#endif  // VANTOR_PLATFORM_HOST_SESSION_REPLAY_H_
