// The host's clock: the system's, or a replay's while one is installed in the OS layer (the
// replays' clocks themselves are in record/replay_clock.h).
#ifndef VANTOR_PLATFORM_HOST_CORE_HOST_CLOCK_H_
#define VANTOR_PLATFORM_HOST_CORE_HOST_CLOCK_H_

#include <stdint.h>

#include <mutex>

#include "platform/osal/os_clock.h"

// The wall-clock time in nanoseconds since the epoch: the replay clock's when one is
// installed, the system's otherwise. A recording's entries take their times from it.
int64_t HostWallClockNs();

class ReplayClock : public OsClock {
 public:
  // The time of the replay, in nanoseconds since the epoch.
  virtual int64_t NowNs() = 0;
  // Until the replay's time is at least ns.
  virtual void SleepUntil(int64_t ns) = 0;
  // The replay begins: a paced clock runs from now (before, it stands at its start).
  virtual void Begin() {}

  // The local time of NowNs (its fields converted once a second).
  void LocalTime(OsDateTime* out) override;

 private:
  std::mutex convert_mutex_;
  int64_t converted_second_ = INT64_MIN;
  OsDateTime converted_ = {};
};

#endif  // VANTOR_PLATFORM_HOST_CORE_HOST_CLOCK_H_
