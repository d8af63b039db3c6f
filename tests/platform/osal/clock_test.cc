#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "external/os_replay_clock.h"
#include "external/osal.h"
#include "platform/osal/clock_table.h"
#include "platform/osal/os_clock.h"
#include "tests/wait.h"

namespace {

using std::chrono::system_clock;

int64_t MillisOf(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The C library's local time of a second since the epoch, as OsDateTime fields.
OsDateTime Converted(time_t second, int64_t millisecond) {
  struct tm local = {};
#if defined(_WIN32)
  localtime_s(&local, &second);
#else
  localtime_r(&second, &local);
#endif
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(millisecond)};
}

bool SameFields(const OsDateTime& a, const OsDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

std::string Text(const OsDateTime& t) {
  char text[64];
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
           t.minute, t.second, t.millisecond);
  return text;
}

// Calls OsGetLocalTime until the system clock has passed two second boundaries, each call
// between two readings of the clock: its fields must be the local time of an instant between
// them (whichever second the call fell in), and never before the previous call's. Returns the
// first fault found, or "".
std::string CheckLocalTimes() {
  const auto start = system_clock::now();
  const time_t first_second = system_clock::to_time_t(start);
  int64_t previous = 0;  // the last call's instant, in milliseconds since the epoch
  for (;;) {
    const auto before = system_clock::now();
    OsDateTime got;
    OsGetLocalTime(&got);
    const auto after = system_clock::now();
    if (after - start > vantor::test::Bound()) return "two seconds never passed";
    if (got.millisecond < 0 || got.millisecond > 999) return Text(got) + ": no millisecond";
    // The instant the call read lies in [before, after]: one of those seconds, at got's
    // milliseconds.
    int64_t instant = -1;
    for (time_t s = system_clock::to_time_t(before); s <= system_clock::to_time_t(after); ++s) {
      const int64_t at = static_cast<int64_t>(s) * 1000 + got.millisecond;
      if (at >= MillisOf(before) && at <= MillisOf(after) &&
          SameFields(got, Converted(s, got.millisecond))) {
        instant = at;
      }
    }
    if (instant < 0) {
      return Text(got) + " is not the local time of an instant between " +
             Text(Converted(system_clock::to_time_t(before), MillisOf(before) % 1000)) + " and " +
             Text(Converted(system_clock::to_time_t(after), MillisOf(after) % 1000));
    }
    if (instant < previous) return Text(got) + " comes before the call ahead of it";
    previous = instant;
    if (system_clock::to_time_t(before) >= first_second + 2) return "";
  }
}

TEST(OsClockTest, SystemClockGivesAPlausibleDate) {
  OsDateTime now;
  OsGetLocalTime(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
  // Ticks count milliseconds at the system tick's resolution (a few ms, as GetTickCount's).
  uint32_t resolution_ms = 1;
#if defined(CLOCK_MONOTONIC_COARSE)
  struct timespec res;
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0) {
    resolution_ms += static_cast<uint32_t>(res.tv_sec * 1000 + res.tv_nsec / 1000000);
  }
#endif
  uint32_t before = OsGetTickCount();
  OsSleep(20);
  EXPECT_GE(OsGetTickCount() - before, 20u - resolution_ms);
}

// The local time is kept per thread for the second last converted: across second
// boundaries, and in several threads at once, every call still gives its own instant's.
TEST(OsClockTest, SystemLocalTimeFollowsTheSecondsInEveryThread) {
  std::vector<std::string> faults(3);
  std::vector<std::thread> threads;
  for (std::string& fault : faults) threads.emplace_back([&fault] { fault = CheckLocalTimes(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

TEST(OsClockTest, InstalledClockDrivesTimeTicksAndSleep) {
  ManualClock clock;
  ScopedClock scoped(&clock);
  clock.SetLocalTime({2026, 12, 31, 23, 59, 59, 990});
  clock.SetTicks(0xFFFFFFF0u);
  OsSleep(20);  // returns at once, moving time on
  OsDateTime now;
  OsGetLocalTime(&now);
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.millisecond, 10);
  EXPECT_EQ(OsGetTickCount(), 4u);  // wrapped like the system counter
  EXPECT_EQ(OsGetTickCount() - 0xFFFFFFF0u, 20u);
  ASSERT_EQ(clock.SleepCount(), 1u);
  EXPECT_EQ(clock.Sleeps()[0], 20u);
}

TEST(OsClockTest, ManualClockRollsOverMonthsAndLeapDays) {
  const struct {
    OsDateTime from;
    uint32_t advance_ms;
    int year, month, day;
  } kCases[] = {
      {{2028, 2, 28, 23, 0, 0, 0}, 3600000u, 2028, 2, 29},
      {{2027, 2, 28, 23, 0, 0, 0}, 3600000u, 2027, 3, 1},
      {{2026, 4, 30, 12, 0, 0, 0}, 86400000u, 2026, 5, 1},
      {{2026, 12, 19, 0, 0, 0, 0}, 86400000u * 13, 2027, 1, 1},
  };
  for (const auto& c : kCases) {
    ManualClock clock;
    clock.SetLocalTime(c.from);
    clock.Advance(c.advance_ms);
    OsDateTime now;
    clock.LocalTime(&now);
    EXPECT_EQ(now.year, c.year);
    EXPECT_EQ(now.month, c.month);
    EXPECT_EQ(now.day, c.day);
  }
}

}  // namespace

// A manual clock that also counts what it is told of the threads started on it.
class CountingClock : public ManualClock {
 public:
  uint64_t ThreadComing() override { return ++coming; }
  void ThreadBegins(uint64_t ticket) override { begun.push_back(ticket); }
  void ThreadEnds(uint64_t ticket) override { ended.push_back(ticket); }
  uint64_t coming = 0;
  std::vector<uint64_t> begun, ended;  // written by the one thread started below
};

TEST(OsClockTest, AClockTableCarriesTheClockAcrossTheBoundary) {
  CountingClock clock;
  clock.SetLocalTime({2026, 7, 1, 0, 0, 5, 250});
  clock.SetTicks(1000);
  const VantorClockTable table = ClockTableOf(&clock);
  ASSERT_EQ(OsUseClockTable(&table), 0);
  EXPECT_EQ(OsClockReplaced(), 1);
  OsDateTime now = {};
  OsGetLocalTime(&now);
  EXPECT_EQ(now.year * 10000 + now.month * 100 + now.day, 20260701);
  EXPECT_EQ(now.second * 1000 + now.millisecond, 5250);
  OsSleep(40);  // the manual clock's sleep: its ticks move
  EXPECT_EQ(OsGetTickCount(), 1040u);
  // A thread the OS layer starts is announced, begins and ends on the clock.
  OsStartThread([] {}).join();
  EXPECT_EQ(clock.coming, 1u);
  EXPECT_EQ(clock.begun, std::vector<uint64_t>{1});
  EXPECT_EQ(clock.ended, std::vector<uint64_t>{1});

  VantorClockTable partial = table;
  partial.thread_ends = nullptr;
  EXPECT_EQ(OsUseClockTable(&partial), -1);  // refused; the table before stays
  EXPECT_EQ(OsGetTickCount(), 1040u);
  ASSERT_EQ(OsUseClockTable(nullptr), 0);
  EXPECT_EQ(OsClockReplaced(), 0);
  OsGetLocalTime(&now);
  EXPECT_GT(now.year, 2020);
}
