// The plug-in's reading of the values it takes from its configuration beyond the files'
// paths: the whole integers (the switches, stale_seconds) and the trading hours. One reading:
// the plug-in takes its values by it, and the host's preflight tells by it what the plug-in
// would refuse or read otherwise than written.
#ifndef VANTOR_SUPPORT_CONFIG_VALUES_H_
#define VANTOR_SUPPORT_CONFIG_VALUES_H_

#include <stdint.h>

#include <string>

// How a value reads. kOdd: read, but not as it looks (a switch of 2 is on; negative seconds
// are 0); kBad: refused, the plug-in goes on as if the key were absent.
enum class ValueVerdict { kGood, kOdd, kBad };

struct ValueReading {
  ValueVerdict verdict = ValueVerdict::kGood;
  std::string why;  // kOdd, kBad: what is wrong, e.g. "25:00 is no time of day (...)"
};

// A whole decimal integer as the host's GetInt hands the plug-in one: strtol's digits with an
// optional sign, nothing else (no blank first), within int. False for anything else, the empty
// text included; out may be null.
bool ParseConfigInteger(const char* text, int* out);

// A switch (vantor.dll_G_enable, enable_quick, check_init_date, scan_on_change): an integer,
// any but 0 on. A number of seconds (stale_seconds): an integer, 0 or less off.
ValueReading ReadSwitch(const char* text);
ValueReading ReadSeconds(const char* text);

// The most ranges the trading hours hold.
constexpr int kMaxTradingRanges = 16;

// The trading hours, "HH:MM-HH:MM[,...]" (blanks and tabs around items allowed; 24:00 only as
// an end): at most max ranges of seconds of the day (start << 32 | end), each start before its
// end, into ranges and *count. Empty or blank: no ranges, good. Malformed: kBad, *count 0.
ValueReading ReadTradingHours(const char* text, uint64_t* ranges, int max, int* count);
// The same as a count, -1 when malformed.
int ParseTradingHours(const char* text, uint64_t* ranges, int max);

#endif  // VANTOR_SUPPORT_CONFIG_VALUES_H_
