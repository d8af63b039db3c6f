/*
 * Answers Gregorian calendar questions by plain arithmetic and leaves time zones to the C library.
 * The date checks and NextDay all rest on DaysInMonth, which applies the leap-year rule. The zone
 * offset comes from reading the local fields back as if they were UTC and comparing that with the
 * original time.
 */
#include "platform/osal/calendar.h"

#include <stdio.h>
#include <string.h>

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Tested before kDays is indexed; the 0 also makes IsCalendarDate refuse such a month, since no
  // day from 1 up fits.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsCalendarDate(int year, int month, int day) {
  return year >= 1 && day >= 1 && day <= DaysInMonth(year, month);
}

void NextDay(int* year, int* month, int* day) {
  if (++*day <= DaysInMonth(*year, *month)) return;
  *day = 1;
  if (++*month > 12) {
    *month = 1;
    ++*year;
  }
}

bool LocalFieldsOf(time_t seconds, struct tm* out) {
#if defined(_WIN32)
  const bool ok = localtime_s(out, &seconds) == 0;
#else
  const bool ok = localtime_r(&seconds, out) != nullptr;
#endif
  if (!ok) memset(out, 0, sizeof(*out));
  return ok;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end: January and February belong to
  // the year before.
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long of_era = year - era * 400;
  const long long of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  return era * 146097 + of_cycle - 719468;
}

}  // namespace

int UtcOffsetMinutesAt(time_t seconds) {
  struct tm local;
  if (!LocalFieldsOf(seconds, &local)) return 0;
  // At second 0 in a UTC+08:00 zone the local fields read 08:00, giving 28800 here and 480 minutes
  // below.
  const long long as_utc =
      DaysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<int>((as_utc - static_cast<long long>(seconds)) / 60);
}

std::string UtcOffsetText(int minutes) {
  // The sign is written separately, because -30 / 60 is 0 and would lose it.
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[16];
  snprintf(text, sizeof(text), "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60 % 100,
           magnitude % 60);
  return text;
}
