// The calendar's rules that the OS layer's clocks, the host's preflight and the simulator share.
#include "platform/osal/calendar.h"

#include <gtest/gtest.h>

#include "tests/scoped_zone.h"

namespace {

TEST(CalendarTest, TheNextDayCrossesMonthsYearsAndLeapDays) {
  const struct {
    int y, m, d, next_y, next_m, next_d;
  } kCases[] = {
      {2026, 12, 19, 2026, 12, 20}, {2026, 12, 31, 2027, 1, 1}, {2024, 2, 28, 2024, 2, 29},
      {2024, 2, 29, 2024, 3, 1},    {2025, 2, 28, 2025, 3, 1},  {2100, 2, 28, 2100, 3, 1},
      {2000, 2, 28, 2000, 2, 29},   {2026, 4, 30, 2026, 5, 1},  {2026, 1, 31, 2026, 2, 1},
  };
  for (const auto& c : kCases) {
    int y = c.y, m = c.m, d = c.d;
    NextDay(&y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.next_y * 10000 + c.next_m * 100 + c.next_d)
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(CalendarTest, DatesOutsideTheCalendarAreNone) {
  EXPECT_TRUE(IsCalendarDate(2024, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2023, 2, 29));
  EXPECT_FALSE(IsCalendarDate(1900, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2026, 13, 1));
  EXPECT_FALSE(IsCalendarDate(2026, 0, 1));  // no month 0 (read as December before)
  EXPECT_FALSE(IsCalendarDate(2026, 4, 31));
  EXPECT_FALSE(IsCalendarDate(0, 1, 1));
  EXPECT_EQ(DaysInMonth(2026, 0), 0);
  EXPECT_EQ(DaysInMonth(2026, 12), 31);
}

TEST(CalendarTest, LocalFieldsOfATime) {
  struct tm fields = {};
  ASSERT_TRUE(LocalFieldsOf(86400 * 365, &fields));
  EXPECT_GE(fields.tm_year, 70);  // 1971 here, give or take the zone's hours
  EXPECT_LE(fields.tm_year, 71);
}

TEST(CalendarTest, TheUtcOffsetAsTheLogsWriteIt) {
  EXPECT_EQ(UtcOffsetText(480), "+08:00");
  EXPECT_EQ(UtcOffsetText(-330), "-05:30");
  EXPECT_EQ(UtcOffsetText(0), "+00:00");
  EXPECT_EQ(UtcOffsetText(765), "+12:45");
}

#if !defined(_WIN32)
// POSIX zone strings, which need no zone database: the offset is the zone's, east positive.
TEST(CalendarTest, TheUtcOffsetFollowsTheLocalZone) {
  const struct {
    const char* tz;
    int minutes;
  } kCases[] = {{"CST-8", 480}, {"EST5", -300}, {"IST-5:30", 330}, {"UTC0", 0}};
  for (const auto& c : kCases) {
    ScopedZone zone(c.tz);
    EXPECT_EQ(UtcOffsetMinutesAt(1798761600), c.minutes) << c.tz;  // 2027-01-01 00:00 UTC
  }
}
#endif

}  // namespace
