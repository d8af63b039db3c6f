// Local time, ticks and sleep, from the system or from the clock a test installed.
#include <time.h>

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "external/os_replay_clock.h"
#include "platform/osal/calendar.h"
#include "platform/osal/os_clock.h"

namespace {

std::atomic<OsClock*> g_clock{nullptr};

// The local-time fields of the last whole second converted, shared by every thread: the
// conversion takes the C library's time-zone lock, and the day checks ask many times a second
// (RealCall's at every row step). Readers take them without a lock, as a sequence lock has
// them: valid when the sequence number is even and the same before and after (writers, under
// g_convert, make it odd while they write); otherwise they convert. (Not thread_local: the plug-in
// is a library the host may unload, and dynamic thread-local storage outliving it trips tools.)
std::mutex g_convert;
std::atomic<uint64_t> g_converted_sequence{0};
std::atomic<int64_t> g_converted_second{INT64_MIN};
std::atomic<uint64_t> g_converted_fields{0};

uint64_t Pack(const struct tm& t) {
  return (static_cast<uint64_t>(t.tm_year + 1900) & 0xFFFF) << 40 |
         static_cast<uint64_t>((t.tm_mon + 1) & 0xFF) << 32 |
         static_cast<uint64_t>(t.tm_mday & 0xFF) << 24 |
         static_cast<uint64_t>(t.tm_hour & 0xFF) << 16 |
         static_cast<uint64_t>(t.tm_min & 0xFF) << 8 | static_cast<uint64_t>(t.tm_sec & 0xFF);
}

void Unpack(uint64_t packed, OsDateTime* out) {
  out->year = static_cast<int>(packed >> 40 & 0xFFFF);
  out->month = static_cast<int>(packed >> 32 & 0xFF);
  out->day = static_cast<int>(packed >> 24 & 0xFF);
  out->hour = static_cast<int>(packed >> 16 & 0xFF);
  out->minute = static_cast<int>(packed >> 8 & 0xFF);
  out->second = static_cast<int>(packed & 0xFF);
}

void SystemLocalTime(OsDateTime* out) {
  using std::chrono::system_clock;
  auto now = system_clock::now();
  time_t seconds = system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int64_t second = static_cast<int64_t>(seconds);
  const uint64_t sequence = g_converted_sequence.load();
  const int64_t converted = g_converted_second.load();
  const uint64_t packed = g_converted_fields.load();
  if (sequence % 2 == 0 && converted == second && g_converted_sequence.load() == sequence) {
    Unpack(packed, out);
  } else {
    struct tm local = {};
    LocalFieldsOf(seconds, &local);
    const uint64_t fields = Pack(local);
    Unpack(fields, out);
    std::lock_guard<std::mutex> lock(g_convert);
    g_converted_sequence.fetch_add(1);  // odd: being written
    g_converted_second.store(second);
    g_converted_fields.store(fields);
    g_converted_sequence.fetch_add(1);
  }
  out->millisecond = static_cast<int>(millis < 0 ? millis + 1000 : millis);
}

}  // namespace

void OsSetClock(OsClock* clock) { g_clock.store(clock); }

OsClock* OsInstalledClock() { return g_clock.load(); }

int OsClockReplaced() { return g_clock.load() != nullptr ? 1 : 0; }

void OsGetLocalTime(OsDateTime* out) {
  if (out == nullptr) return;
  if (OsClock* clock = g_clock.load()) {
    clock->LocalTime(out);
  } else {
    SystemLocalTime(out);
  }
}

uint32_t OsGetTickCount() {
  if (OsClock* clock = g_clock.load()) return clock->TickCount();
#if defined(CLOCK_MONOTONIC_COARSE)
  // Milliseconds at the kernel's tick (a few ms), as GetTickCount has them on Windows, for a
  // few nanoseconds: the day checks read it at every call.
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
#endif
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void OsSleep(uint32_t milliseconds) {
  if (OsClock* clock = g_clock.load()) {
    clock->Sleep(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

ManualClock::ManualClock() : now_{2026, 12, 19, 9, 30, 0, 0} {}

void ManualClock::LocalTime(OsDateTime* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = now_;
}

uint32_t ManualClock::TickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ticks_;
}

void ManualClock::Sleep(uint32_t milliseconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
    AdvanceLocked(milliseconds);
  }
  std::this_thread::yield();
}

void ManualClock::SetLocalTime(const OsDateTime& now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void ManualClock::SetTicks(uint32_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  ticks_ = ticks;
}

void ManualClock::Advance(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(milliseconds);
}

std::vector<uint32_t> ManualClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

size_t ManualClock::SleepCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_.size();
}

void ManualClock::AdvanceLocked(uint32_t milliseconds) {
  ticks_ += milliseconds;  // wraps like the system counter
  uint64_t ms = static_cast<uint64_t>(now_.millisecond) + milliseconds;
  now_.millisecond = static_cast<int>(ms % 1000);
  uint64_t carry = ms / 1000 + static_cast<uint64_t>(now_.second);
  now_.second = static_cast<int>(carry % 60);
  carry = carry / 60 + static_cast<uint64_t>(now_.minute);
  now_.minute = static_cast<int>(carry % 60);
  carry = carry / 60 + static_cast<uint64_t>(now_.hour);
  now_.hour = static_cast<int>(carry % 24);
  for (uint64_t days = carry / 24; days > 0; --days) {
    NextDay(&now_.year, &now_.month, &now_.day);
  }
}
