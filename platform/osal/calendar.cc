#include "platform/osal/calendar.h"

#include <string.h>

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
