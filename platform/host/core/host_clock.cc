/*
 * Supplies wall-clock time from an installed replay clock or the system, and splits replay time
 * into local calendar fields.
 */
#include "platform/host/core/host_clock.h"

#include <time.h>

#include "platform/analyzer/file_io.h"
#include "platform/osal/calendar.h"

namespace {

constexpr int64_t kMillisecondNs = 1000000;
constexpr int64_t kSecondNs = 1000 * kMillisecondNs;

// Rounds down, not toward zero: -1 ns falls in second -1, which leaves 999 milliseconds, not a
// negative remainder.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

int64_t HostWallClockNs() {
  // An installed clock that is not a ReplayClock fails the cast, and system time is used.
  if (auto* clock = dynamic_cast<ReplayClock*>(OsInstalledClock())) return clock->NowNs();
  return vantor::analyzer::WallClockNs();
}

void ReplayClock::LocalTime(OsDateTime* out) {
  const int64_t now = NowNs();
  const int64_t second = FloorDiv(now, kSecondNs);
  std::lock_guard<std::mutex> lock(convert_mutex_);
  // Calendar conversion is reused within a second; milliseconds are computed on each call.
  if (second != converted_second_) {
    const time_t seconds = static_cast<time_t>(second);
    struct tm local = {};
    LocalFieldsOf(seconds, &local);
    converted_ = {local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  0};
    converted_second_ = second;
  }
  *out = converted_;
  out->millisecond = static_cast<int>((now - second * kSecondNs) / kMillisecondNs);
}
