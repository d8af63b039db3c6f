// A clock for the midnight that passes in the middle of an operation (the first `reads`
// readings of the local time answer one moment, every later one another), and a scope for it.
#ifndef VANTOR_TESTS_MIDNIGHT_CLOCK_H_
#define VANTOR_TESTS_MIDNIGHT_CLOCK_H_

#include <mutex>

#include "platform/osal/os_clock.h"

class MidnightClock : public OsClock {
 public:
  MidnightClock(const OsDateTime& before, const OsDateTime& after, int reads)
      : before_(before), after_(after), reads_left_(reads) {}

  void LocalTime(OsDateTime* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = reads_left_ > 0 ? before_ : after_;
    if (reads_left_ > 0) --reads_left_;
  }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}

 private:
  std::mutex mutex_;
  const OsDateTime before_, after_;
  int reads_left_;
};

// Installs a clock for a scope (the midnight's), then gives the test's own back.
class ClockFor {
 public:
  ClockFor(OsClock* clock, OsClock* after) : after_(after) { OsSetClock(clock); }
  ~ClockFor() { OsSetClock(after_); }
  ClockFor(const ClockFor&) = delete;
  ClockFor& operator=(const ClockFor&) = delete;

 private:
  OsClock* after_;
};

#endif  // VANTOR_TESTS_MIDNIGHT_CLOCK_H_
