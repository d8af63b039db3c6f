#include <gtest/gtest.h>

#include "external/osal.h"
#include "platform/osal/os_clock.h"

namespace {

TEST(OsClockTest, SystemClockGivesAPlausibleDate) {
  OsDateTime now;
  OsGetLocalTime(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
  uint32_t before = OsGetTickCount();
  OsSleep(20);
  EXPECT_GE(OsGetTickCount() - before, 19u);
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
