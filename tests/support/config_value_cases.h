// The values the plug-in reads from its configuration, good and bad, with what is wrong: one
// table that the parser's test, the plug-in's and the preflight's go through, so that the
// plug-in and `vantor-host check` are seen to accept and refuse the same.
#ifndef VANTOR_TESTS_SUPPORT_CONFIG_VALUE_CASES_H_
#define VANTOR_TESTS_SUPPORT_CONFIG_VALUE_CASES_H_

#include <string>
#include <vector>

#include "support/config_values.h"

enum class ValueKind { kSwitch, kSeconds, kHours };

struct ValueCase {
  ValueKind kind;
  const char* text;
  ValueVerdict verdict;
  const char* why;  // kOdd, kBad: the reason as the parser gives it
};

inline std::vector<ValueCase> ConfigValueCases() {
  using V = ValueVerdict;
  using K = ValueKind;
  return {
      {K::kSwitch, "0", V::kGood, ""},
      {K::kSwitch, "1", V::kGood, ""},
      {K::kSwitch, "2", V::kOdd, "a switch is 0 or 1"},
      {K::kSwitch, "-1", V::kOdd, "a switch is 0 or 1"},
      {K::kSwitch, "on", V::kBad, "is not an integer"},
      {K::kSwitch, "1 ; on", V::kBad, "is not an integer"},
      {K::kSwitch, "0x1", V::kBad, "is not an integer"},
      {K::kSwitch, "99999999999", V::kBad, "is not an integer"},
      {K::kSeconds, "30", V::kGood, ""},
      {K::kSeconds, "0", V::kGood, ""},
      {K::kSeconds, "-5", V::kOdd, "is negative"},
      {K::kSeconds, "30s", V::kBad, "is not an integer"},
      {K::kSeconds, "1.5", V::kBad, "is not an integer"},
      {K::kHours, "09:30-12:00,13:00-16:10", V::kGood, ""},
      {K::kHours, " 09:30-12:00 , 13:00-16:10 ", V::kGood, ""},
      {K::kHours, "00:00-24:00", V::kGood, ""},
      {K::kHours, "\t", V::kGood, ""},
      {K::kHours, "always", V::kBad, "always is not a time HH:MM"},
      {K::kHours, "9:30-12:00", V::kBad, "9:30 is not a time HH:MM"},
      {K::kHours, "09:30~12:00", V::kBad,
       "after 09:30 comes '~', not the '-' of a range HH:MM-HH:MM"},
      {K::kHours, "09:30", V::kBad,
       "after 09:30 comes the end, not the '-' of a range HH:MM-HH:MM"},
      {K::kHours, "09:30-25:00", V::kBad,
       "25:00 is no time of day (hours 00-23, minutes 00-59; 24:00 as an end)"},
      {K::kHours, "09:60-12:00", V::kBad,
       "09:60 is no time of day (hours 00-23, minutes 00-59; 24:00 as an end)"},
      {K::kHours, "24:00-24:30", V::kBad,
       "24:30 is no time of day (hours 00-23, minutes 00-59; 24:00 as an end)"},
      {K::kHours, "12:00-09:30", V::kBad, "12:00-09:30 does not end after it starts"},
      {K::kHours, "09:30-09:30", V::kBad, "09:30-09:30 does not end after it starts"},
      {K::kHours, "09:30-12:00,", V::kBad, "a time HH:MM is missing"},
      {K::kHours, "09:30-12:00,,13:00-14:00", V::kBad, "a time HH:MM is missing"},
      {K::kHours, "09:30-12:00 13:00-14:00", V::kBad,
       "after 09:30-12:00 comes '1', not the ',' between ranges"},
      {K::kHours, "09:30-12:00;13:00-14:00", V::kBad,
       "after 09:30-12:00 comes ';', not the ',' between ranges"},
  };
}

// The key of the plug-in's that reads a value of that kind.
inline const char* KeyOfKind(ValueKind kind) {
  switch (kind) {
    case ValueKind::kSwitch:
      return "scan_on_change";
    case ValueKind::kSeconds:
      return "stale_seconds";
    case ValueKind::kHours:
      return "trading_hours";
  }
  return "";
}

#endif  // VANTOR_TESTS_SUPPORT_CONFIG_VALUE_CASES_H_
