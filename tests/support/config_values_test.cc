/*
 * Runs the configuration value readers over the shared case table, comparing both the verdict and
 * the exact reason text, then pins down two limits that the table leaves out: how many trading
 * ranges fit and which integers parse.
 */
#include "support/config_values.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/config_value_cases.h"

namespace {

// Only trading hours touch ranges and count; for a switch or seconds both stay as the caller left
// them.
ValueReading Read(const ValueCase& c, uint64_t* ranges, int* count) {
  switch (c.kind) {
    case ValueKind::kSwitch:
      return ReadSwitch(c.text);
    case ValueKind::kSeconds:
      return ReadSeconds(c.text);
    case ValueKind::kHours:
      break;
  }
  return ReadTradingHours(c.text, ranges, kMaxTradingRanges, count);
}

TEST(ConfigValuesTest, EachValueReadsWithItsVerdictAndWhy) {
  for (const ValueCase& c : ConfigValueCases()) {
    uint64_t ranges[kMaxTradingRanges];
    // Starts at -1 so that the zero expected after a bad value must have been written by the
    // reader.
    int count = -1;
    const ValueReading read = Read(c, ranges, &count);
    EXPECT_EQ(static_cast<int>(read.verdict), static_cast<int>(c.verdict)) << c.text;
    EXPECT_EQ(read.why, c.why) << c.text;
    if (c.kind == ValueKind::kHours) {
      // The two entry points must agree: ParseTradingHours is negative exactly where the table
      // says kBad.
      EXPECT_EQ(ParseTradingHours(c.text, ranges, kMaxTradingRanges) < 0,
                c.verdict == ValueVerdict::kBad)
          << c.text;
      if (c.verdict == ValueVerdict::kBad) {
        EXPECT_EQ(count, 0) << c.text;
      }
    }
  }
}

TEST(ConfigValuesTest, TradingHoursHoldAtMostTheirRanges) {
  std::string hours;
  for (int i = 0; i < kMaxTradingRanges; ++i) hours += (i ? "," : "") + std::string("10:00-11:00");
  uint64_t ranges[kMaxTradingRanges];
  int count = 0;
  EXPECT_EQ(ReadTradingHours(hours.c_str(), ranges, kMaxTradingRanges, &count).verdict,
            ValueVerdict::kGood);
  EXPECT_EQ(count, kMaxTradingRanges);
  // Start second in the high 32 bits, end second in the low: 10:00 is 36000, 11:00 is 39600.
  EXPECT_EQ(ranges[0], (36000ull << 32) | 39600u);
  // One range too many refuses the whole value, and count drops from 16 to 0.
  hours += ",12:00-13:00";
  const ValueReading read = ReadTradingHours(hours.c_str(), ranges, kMaxTradingRanges, &count);
  EXPECT_EQ(read.verdict, ValueVerdict::kBad);
  EXPECT_EQ(read.why, "more than 16 ranges");
  EXPECT_EQ(count, 0);
}

TEST(ConfigValuesTest, IntegersAreWholeDecimalsWithinInt) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } kCases[] = {{"0", true, 0},
                {"-12", true, -12},
                {"+7", true, 7},
                {"007", true, 7},
                {"2147483647", true, 2147483647},
                {"-2147483648", true, -2147483647 - 1},
                {"2147483648", false, 0},
                {"", false, 0},
                {" 1", false, 0},
                {"1 ", false, 0},
                {"-", false, 0},
                {nullptr, false, 0}};
  for (const auto& c : kCases) {
    int n = 0;
    EXPECT_EQ(ParseConfigInteger(c.text, &n), c.ok) << (c.text ? c.text : "(null)");
    // On a refusal only the result is checked, not what n holds.
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.text;
    }
  }
}

}  // namespace
