// `vantor-host replay DIR --at HH:MM:SS --code CODE`: what the two real-time files held for
// a security at a moment of a recording's day, and what was pushed about it then
// (docs/host.md, "Replaying a recording").
#ifndef VANTOR_PLATFORM_HOST_COMMANDS_MOMENT_H_
#define VANTOR_PLATFORM_HOST_COMMANDS_MOMENT_H_

#include <ostream>
#include <string>

struct MomentOptions {
  std::string at;         // "HH:MM:SS" or "HH:MM:SS.mmm", local time of the recording's day
  std::string code;       // the security
  double window_s = 5.0;  // either side of the moment
};

// Prints, one item a line, the versions of mktdt04 and trdses04 in force at the moment and
// written within the window, with the security's rows, and the pushes within the window
// that name it. Returns 0, 1 when nothing names the security, 2 when the recording cannot be
// read (what was read before a bad entry is printed, then the problem) or the moment is not
// a time of day.
int LookAtMoment(const std::string& dir, const MomentOptions& options, std::ostream& out,
                 std::ostream& err);

#endif  // VANTOR_PLATFORM_HOST_COMMANDS_MOMENT_H_
