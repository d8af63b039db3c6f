// Test seam of the OS layer: the source of local time, ticks and sleep can be replaced.
#ifndef VANTOR_PLATFORM_OSAL_OS_CLOCK_H_
#define VANTOR_PLATFORM_OSAL_OS_CLOCK_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "external/osal.h"

class OsClock {
 public:
  virtual ~OsClock() = default;
  virtual void LocalTime(OsDateTime* out) = 0;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;

  // A clock that schedules the threads that sleep on it (a stepped replay's) is told of
  // each thread the OS layer starts: ThreadComing on the starting thread, before the new one
  // exists (its ticket, 0 for none), ThreadBegins first thing on the new thread, ThreadEnds
  // when it is done or could not be started (from any thread). Others ignore them.
  virtual uint64_t ThreadComing() { return 0; }
  virtual void ThreadBegins(uint64_t /*ticket*/) {}
  virtual void ThreadEnds(uint64_t /*ticket*/) {}
};

// Installs a clock for OsGetLocalTime, OsGetTickCount and OsSleep; nullptr restores the
// system's. The clock must outlive its use.
void OsSetClock(OsClock* clock);
// The clock installed, null for the system's.
OsClock* OsInstalledClock();

// A thread that runs body, announced to the installed clock as above. Throws as std::thread
// does (the clock is then told the thread ended).
template <typename Body>
std::thread OsStartThread(Body body) {
  OsClock* clock = OsInstalledClock();
  const uint64_t ticket = clock != nullptr ? clock->ThreadComing() : 0;
  try {
    return std::thread([clock, ticket, body = std::move(body)]() mutable {
      if (ticket != 0) clock->ThreadBegins(ticket);
      body();
      if (ticket != 0) clock->ThreadEnds(ticket);
    });
  } catch (...) {
    if (ticket != 0) clock->ThreadEnds(ticket);
    throw;
  }
}

// A clock that moves only when told to. Sleep advances the ticks by the time slept (and the
// local time with them) and records the request, so a loop that sleeps can be checked
// without waiting; it also yields so that other threads get to run.
class ManualClock : public OsClock {
 public:
  ManualClock();

  void LocalTime(OsDateTime* out) override;
  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;

  void SetLocalTime(const OsDateTime& now);
  void SetTicks(uint32_t ticks);
  // Moves ticks and local time forward (the local time rolls over days, months and years).
  void Advance(uint32_t milliseconds);

  // Sleep requests so far, in order.
  std::vector<uint32_t> Sleeps() const;
  size_t SleepCount() const;

 private:
  void AdvanceLocked(uint32_t milliseconds);

  mutable std::mutex mutex_;
  OsDateTime now_;
  uint32_t ticks_ = 0;
  std::vector<uint32_t> sleeps_;
};

// Installs a clock for the life of the scope.
class ScopedClock {
 public:
  explicit ScopedClock(OsClock* clock) { OsSetClock(clock); }
  ~ScopedClock() { OsSetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

#endif  // VANTOR_PLATFORM_OSAL_OS_CLOCK_H_
