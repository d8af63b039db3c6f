/*
 * Reads the local clock on each call and gives the date as fixed-width text or as one number.
 */
#include "support/local_date.h"

#include "external/osal.h"

namespace {
// Keeps each part within its digit width and out of negative remainders, which would not give
// digits.
int Clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }
}  // namespace

void LocalDateText(char out[9]) {
  OsDateTime now;
  OsGetLocalTime(&now);
  int parts[3] = {Clamp(now.year, 9999), Clamp(now.month, 99), Clamp(now.day, 99)};
  int widths[3] = {4, 2, 2};
  char* p = out;
  for (int i = 0; i < 3; ++i) {
    for (int d = widths[i] - 1, v = parts[i]; d >= 0; --d, v /= 10)
      p[d] = static_cast<char>('0' + v % 10);
    p += widths[i];
  }
  *p = '\0';
}

int LocalDateNumber() {
  OsDateTime now;
  OsGetLocalTime(&now);
  return now.year * 10000 + now.month * 100 + now.day;
}
