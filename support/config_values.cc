/*
 * Judges configuration text and turns trading hours into packed ranges of seconds, giving a reason
 * for each value that is odd or refused. One cursor runs through the hours: ReadTradingHours lends
 * it to ParseRange, which lends it to ParseClock, and a clock moves it only once accepted. The
 * first fault ends the reading, and its message travels back up through why. ReadSwitch and
 * ReadSeconds report a verdict only; the number itself comes from ParseConfigInteger.
 */
#include "support/config_values.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

ValueReading Bad(const std::string& why) { return ValueReading{ValueVerdict::kBad, why}; }

// The text at p up to the next separator of the hours, for naming a piece in an error.
std::string Piece(const char* p) {
  std::string piece;
  while (*p != '\0' && *p != '-' && *p != ',' && !IsBlank(*p) && piece.size() < 24) piece += *p++;
  return piece;
}

// "HH:MM" at *p into seconds of the day (24:00 allowed as an end); advances *p. On a fault,
// *why says what is wrong.
bool ParseClock(const char** p, int* seconds, std::string* why) {
  const char* s = *p;
  // Tested left to right, stopping at the first mismatch, so a text shorter than five characters
  // is not read beyond its NUL.
  if (!IsDigit(s[0]) || !IsDigit(s[1]) || s[2] != ':' || !IsDigit(s[3]) || !IsDigit(s[4])) {
    const std::string piece = Piece(s);
    *why = piece.empty() ? "a time HH:MM is missing" : piece + " is not a time HH:MM";
    return false;
  }
  const int hour = (s[0] - '0') * 10 + (s[1] - '0');
  const int minute = (s[3] - '0') * 10 + (s[4] - '0');
  if (minute > 59 || hour > 24 || (hour == 24 && minute != 0)) {
    *why = std::string(s, 5) + " is no time of day (hours 00-23, minutes 00-59; 24:00 as an end)";
    return false;
  }
  *seconds = hour * 3600 + minute * 60;
  *p = s + 5;
  return true;
}

// Divides out each digit by itself: 34200 gives 0, 9, 57 % 6 = 3 and 570 % 10 = 0, hence 09:30.
std::string Clock(int seconds) {
  char text[8] = {static_cast<char>('0' + seconds / 36000),
                  static_cast<char>('0' + seconds / 3600 % 10),
                  ':',
                  static_cast<char>('0' + seconds / 600 % 6),
                  static_cast<char>('0' + seconds / 60 % 10),
                  '\0'};
  return text;
}

// One "HH:MM-HH:MM" at *p; advances *p.
bool ParseRange(const char** p, int* start, int* end, std::string* why) {
  if (!ParseClock(p, start, why)) return false;
  if (**p != '-') {
    *why = "after " + Clock(*start) + " comes " +
           (**p == '\0' ? std::string("the end") : "'" + std::string(1, **p) + "'") +
           ", not the '-' of a range HH:MM-HH:MM";
    return false;
  }
  ++*p;
  if (!ParseClock(p, end, why)) return false;
  // Refuses hours across midnight too: 22:00-02:00 compares 79200 with 7200. 24:00 cannot start a
  // range, since no end exceeds 86400.
  if (*start >= *end) {
    *why = Clock(*start) + "-" + Clock(*end) + " does not end after it starts";
    return false;
  }
  return true;
}

}  // namespace

bool ParseConfigInteger(const char* text, int* out) {
  // strtol would skip leading blanks, so they are refused beforehand.
  if (text == nullptr || text[0] == '\0' || isspace(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long n = strtol(text, &end, 10);
  // Where long has 64 bits, errno stays 0 for 3000000000, so the int bounds are tested separately.
  if (end == text || errno != 0 || *end != '\0' || n < -2147483647L - 1 || n > 2147483647L) {
    return false;
  }
  if (out != nullptr) *out = static_cast<int>(n);
  return true;
}

ValueReading ReadSwitch(const char* text) {
  int n = 0;
  if (!ParseConfigInteger(text, &n)) return Bad("is not an integer");
  if (n != 0 && n != 1) return ValueReading{ValueVerdict::kOdd, "a switch is 0 or 1"};
  return ValueReading{};
}

ValueReading ReadSeconds(const char* text) {
  int n = 0;
  if (!ParseConfigInteger(text, &n)) return Bad("is not an integer");
  if (n < 0) return ValueReading{ValueVerdict::kOdd, "is negative"};
  return ValueReading{};
}

ValueReading ReadTradingHours(const char* text, uint64_t* ranges, int max, int* count) {
  *count = 0;
  if (text == nullptr) return ValueReading{};
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') return ValueReading{};
  int n = 0;
  for (;;) {
    while (IsBlank(*p)) ++p;
    int start = 0, end = 0;
    std::string why;
    if (!ParseRange(&p, &start, &end, &why)) return Bad(why);
    // Checked before the write, so ranges needs room for max entries and no more.
    if (n == max) return Bad("more than " + std::to_string(max) + " ranges");
    // 09:30-11:30 becomes 34200 << 32 | 41400. Entries stored before a later fault stay in ranges,
    // while *count remains 0.
    ranges[n++] = static_cast<uint64_t>(start) << 32 | static_cast<uint32_t>(end);
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    // Steps past the character even when it is wrong, hence p[-1] in the message. After a comma
    // another range must follow, so a trailing comma is refused.
    if (*p++ != ',') {
      return Bad("after " + Clock(start) + "-" + Clock(end) + " comes '" + std::string(1, p[-1]) +
                 "', not the ',' between ranges");
    }
  }
  *count = n;
  return ValueReading{};
}

int ParseTradingHours(const char* text, uint64_t* ranges, int max) {
  int count = 0;
  return ReadTradingHours(text, ranges, max, &count).verdict == ValueVerdict::kBad ? -1 : count;
}
