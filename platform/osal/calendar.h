// The calendar's rules, once for the OS layer, the host and the tools: leap years, the days
// of a month, the next day, and the local calendar fields of a time.
#ifndef VANTOR_PLATFORM_OSAL_CALENDAR_H_
#define VANTOR_PLATFORM_OSAL_CALENDAR_H_

#include <time.h>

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

#endif  // VANTOR_PLATFORM_OSAL_CALENDAR_H_
