// Test seam of the OS layer: the source of local time, ticks and sleep can be replaced.
#ifndef VANTOR_PLATFORM_OSAL_OS_CLOCK_H_
#define VANTOR_PLATFORM_OSAL_OS_CLOCK_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "external/osal.h"

class OsClock {
 public:
  virtual ~OsClock() = default;
  virtual void LocalTime(OsDateTime* out) = 0;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// Installs a clock for OsGetLocalTime, OsGetTickCount and OsSleep; nullptr restores the
// system's. The clock must outlive its use.
void OsSetClock(OsClock* clock);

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
