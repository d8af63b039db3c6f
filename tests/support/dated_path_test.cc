/*
 * Checks how ResolveDatedPath replaces date placeholders in a path, in place, with the date of the
 * current clock. The fixture sets a manual clock to 19 December 2026 and collects log lines in
 * g_lines, which SetUp empties for each test.
 */
#include "support/dated_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/osal/os_clock.h"
#include "support/log.h"

namespace {

std::vector<std::pair<std::string, int>> g_lines;
void Capture(const char* text, int level) { g_lines.emplace_back(text, level); }

class ResolveDatedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    g_lines.clear();
    vantor::SetLogSink(Capture);
  }
  void TearDown() override { vantor::SetLogSink(nullptr); }

  // Works on its own copy, since the buffer is overwritten. The string's size stays fixed, so a
  // replacement must be as long as its placeholder.
  std::string Resolve(std::string path) {
    EXPECT_EQ(ResolveDatedPath(&path[0]), 0);
    return path;
  }

  ManualClock clock_;
  // Declared after clock_, whose address it holds, so it is destroyed first.
  ScopedClock scoped_{&clock_};
};

TEST_F(ResolveDatedPathTest, ReplacesEveryPlaceholderOn19December2026) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"reff04MMDD.txt", "reff041219.txt"},
      {"quoteYYYYMMDD.dat", "quote20261219.dat"},
      {"q.MDD", "q.C19"},
      {"mktdt04.txt", "mktdt04.txt"},
      {"", ""},
      {"day.YYMMDD", "day.261219"},
      {"a/yyyymmdd/b", "a/20261219/b"},
      {"yymmdd", "261219"},
      {"zxjcmmdd.txt", "zxjc1219.txt"},
      {"/data/.Mkt/MMDD", "/data/.Ckt/1219"},  // every .M, directory names too
      {"x.MDD.M", "x.C19.C"},
      {"MmddMMdd", "MmddMMdd"},  // mixed case is no placeholder
      {"YYYYMMDDMMDD", "202612191219"},
      {"YYYYYMMDD", "Y20261219"},
      {".mdd", ".mdd"},  // .MDD and .M have no lower-case form
  };
  for (const auto& c : kCases) EXPECT_EQ(Resolve(c.in), c.out) << c.in;
}

// The month takes one character: 1 to 9 as digits, then A, B, C. With day 01, October gives
// "f.A01".
TEST_F(ResolveDatedPathTest, MonthLetterAndLengthFollowTheDate) {
  const struct {
    int month;
    const char* out;
  } kCases[] = {{1, "f.101"}, {9, "f.901"}, {10, "f.A01"}, {11, "f.B01"}, {12, "f.C01"}};
  for (const auto& c : kCases) {
    clock_.SetLocalTime({2027, c.month, 1, 0, 0, 0, 0});
    std::string out = Resolve("f.MDD");
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(out.size(), 5u);
  }
}

// The first call leaves "/d/.C/reff041219_20261219.q.C19". The clock then moves on, so a
// placeholder still found would show as a March date.
TEST_F(ResolveDatedPathTest, ResolvingTwiceChangesNothing) {
  std::string once = Resolve("/d/.M/reff04MMDD_YYYYMMDD.q.MDD");
  clock_.SetLocalTime({2027, 3, 4, 0, 0, 0, 0});
  EXPECT_EQ(Resolve(once), once);
}

TEST_F(ResolveDatedPathTest, NullIsRefusedAndLogged) {
  EXPECT_EQ(ResolveDatedPath(nullptr), -1);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].first, "pFileName is NULL");
  EXPECT_EQ(g_lines[0].second, 8);
}

}  // namespace
