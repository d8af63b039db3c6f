// The replay run of `vantor-host replay` (docs/host.md, "Replaying a recording"): the
// recorded versions written again into a scratch folder on the replay's clock, the host's
// loops running over them as `run` runs them.
#ifndef VANTOR_PLATFORM_HOST_SESSION_REPLAY_H_
#define VANTOR_PLATFORM_HOST_SESSION_REPLAY_H_

#include <ostream>
#include <string>
#include <vector>

struct ReplayOptions {
  bool step = false;   // on a stepped clock (the result independent of the machine's speed)
  double speed = 1.0;  // otherwise: the recorded pace divided by this
  std::string out;     // --out: the folder the replay is recorded into; empty: none
  bool json = false;   // every event as a JSON line
  bool quiet = false;  // the summary alone, as JSON
  std::vector<std::string> command_line;  // into the recording's start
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
