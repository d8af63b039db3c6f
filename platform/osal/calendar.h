// The calendar's rules, once for the OS layer, the host and the tools: leap years, the days
// of a month, the next day, the local calendar fields of a time and the local zone's offset.
#ifndef VANTOR_PLATFORM_OSAL_CALENDAR_H_
#define VANTOR_PLATFORM_OSAL_CALENDAR_H_

#include <time.h>

#include <string>

// The seconds of the longest year, the bound of every duration the tools take in seconds.
constexpr int kSecondsOfAYear = 366 * 24 * 3600;

bool IsLeapYear(int year);
// The days of month (1-12) of year; 0 for a month outside 1-12.
int DaysInMonth(int year, int month);
// Whether year (1 or later), month and day name a day of the calendar.
bool IsCalendarDate(int year, int month, int day);
// Moves a calendar date to the next day.
void NextDay(int* year, int* month, int* day);
// The local calendar fields of a time (localtime_r, or localtime_s on Windows); false, with
// *out zeroed, when the time cannot be converted.
bool LocalFieldsOf(time_t seconds, struct tm* out);
// The local time's offset from UTC at that moment, in minutes east of it (480 for UTC+08:00);
// 0 when the time cannot be converted.
int UtcOffsetMinutesAt(time_t seconds);
// An offset as the logs and the preflight write it: "+08:00", "-05:30", "+00:00".
std::string UtcOffsetText(int minutes);

#endif  // VANTOR_PLATFORM_OSAL_CALENDAR_H_
