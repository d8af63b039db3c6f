// The operator's log: its lines, its daily files and how many of them it keeps.
#include "platform/host/operate/operator_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/osal/os_clock.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The log's days and stamps come from the OS layer's clock, here a test's.
class OperatorLogTest : public ::testing::Test {
 protected:
  OperatorLogTest() : scoped_(&clock_) { clock_.SetLocalTime({2026, 12, 24, 10, 11, 12, 345}); }

  ManualClock clock_;
  ScopedClock scoped_;
};

TEST_F(OperatorLogTest, OneStampedLineForEachEventAnOperatorReads) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_lines");
  const std::string path = dir + "run.log";
  {
    OperatorLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, 3, &error)) << error;
    log.Write({{"event", "log"}, {"level", 4}, {"category", 3}, {"text", "行情文件[x]失败"}});
    log.Write({{"event", "log"}, {"level", 8}, {"category", 3}, {"text", "error"}});
    log.Write({{"event", "log"}, {"level", 2}, {"category", 3}, {"text", "成功"}});
    log.Write({{"cmd", "init"}, {"result", 0}});
    log.Write(
        {{"event", "push"},
         {"function", 112214},
         {"items", {{"8", Json::array({{{"action_in", "1"}, {"hkmarket_status", "107"}}})}}}});
    // Neither a quote nor a reply gets a line of its own.
    log.Write({{"event", "push"},
               {"function", 112202},
               {"items", {{"8", Json::array({{{"stock_code", "00700"}}})}}}});
    log.Write({{"cmd", "demand"}, {"function", 391}, {"result", "buffer"}});
    log.Write({{"event", "summary"}, {"lost", 0}});
  }
  const std::vector<std::string> lines = Lines(OperatorLog::DailyName(path, "2026-12-24"));
  ASSERT_EQ(lines.size(), 6u);
  for (const std::string& line : lines) EXPECT_EQ(line.substr(0, 24), "2026-12-24 10:11:12.345 ");
  EXPECT_EQ(lines[0].substr(24), "warning plug-in 4: 行情文件[x]失败");
  EXPECT_EQ(lines[1].substr(24), "error   plug-in 8: error");
  EXPECT_EQ(lines[2].substr(24), "info    plug-in 2: 成功");
  EXPECT_EQ(lines[3].substr(24), "info    init: {\"cmd\":\"init\",\"result\":0}");
  EXPECT_EQ(lines[4].substr(24), "info    market: closing auction (MktStatus 107)");
  EXPECT_EQ(lines[5].substr(24), "info    summary: {\"event\":\"summary\",\"lost\":0}");
}

TEST_F(OperatorLogTest, KeepsTheNewestDailyFilesOfItsName) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_keep");
  const std::string path = dir + "run.log";
  const std::vector<std::string> days = {"2020-01-01", "2020-01-02", "2020-01-04", "2020-02-01"};
  for (const std::string& day : days) std::ofstream(OperatorLog::DailyName(path, day)) << "old\n";
  // Not this log's days: left alone.
  for (const char* other : {"run.txt", "other_2020-01-01.log", "run_2020-1-01.log", "run.log.1"}) {
    std::ofstream(dir + other) << "x\n";
  }
  OperatorLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, 3, &error)) << error;
  log.Info("started");
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2026-12-24")));
  EXPECT_FALSE(fs::exists(OperatorLog::DailyName(path, "2020-01-01")));
  EXPECT_FALSE(fs::exists(OperatorLog::DailyName(path, "2020-01-02")));
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2020-01-04")));
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2020-02-01")));
  for (const char* other : {"run.txt", "other_2020-01-01.log", "run_2020-1-01.log", "run.log.1"}) {
    EXPECT_TRUE(fs::exists(dir + other)) << other;
  }
}

TEST_F(OperatorLogTest, KeepingZeroKeepsAllAndAnUnwritablePathIsAnError) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_all");
  const std::string path = dir + "run.log";
  std::ofstream(OperatorLog::DailyName(path, "2020-01-01")) << "old\n";
  {
    OperatorLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, 0, &error)) << error;
  }
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2020-01-01")));

  std::ofstream(dir + "file") << "a file, not a folder\n";
  OperatorLog log;
  std::string error;
  EXPECT_FALSE(log.Open(dir + "file/run.log", 3, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(log.is_open());
  log.Info("dropped");  // nothing to write to, and no crash
}

// Each line goes to the file of the day the clock reads as it is written: the first line after
// midnight opens the new day's file, and a host started again the same day appends.
TEST_F(OperatorLogTest, EachLineGoesToTheFileOfItsDay) {
  struct Case {
    OsDateTime first;
    uint32_t advance_ms;
    const char* first_day;
    const char* second_day;
  };
  const Case cases[] = {
      {{2026, 12, 31, 23, 59, 59, 500}, 600, "2026-12-31", "2027-01-01"},  // the year's end
      {{2028, 2, 28, 23, 59, 59, 999}, 1, "2028-02-28", "2028-02-29"},     // a leap day
      {{2026, 12, 24, 0, 0, 0, 0}, 86399999, "2026-12-24", "2026-12-24"},  // the whole day
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_day);
    const std::string path =
        vantor::test::ScratchFolder("operator_log_day_" + std::to_string(serial++)) + "run.log";
    clock_.SetLocalTime(c.first);
    {
      OperatorLog log;
      std::string error;
      ASSERT_TRUE(log.Open(path, 0, &error)) << error;
      log.Info("before");
      clock_.Advance(c.advance_ms);
      log.Info("after");
    }
    {
      OperatorLog again;  // restarted: the same day's file goes on
      std::string error;
      ASSERT_TRUE(again.Open(path, 0, &error)) << error;
      again.Warn("again");
    }
    std::vector<std::string> first = Lines(OperatorLog::DailyName(path, c.first_day));
    std::vector<std::string> second = Lines(OperatorLog::DailyName(path, c.second_day));
    if (std::string(c.first_day) == c.second_day) {
      ASSERT_EQ(first.size(), 3u);
      second.assign(first.begin() + 1, first.end());
      first.resize(1);
    }
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].substr(0, 10), c.first_day);
    EXPECT_EQ(first[0].substr(23), " info    before");
    EXPECT_EQ(second[0].substr(0, 10), c.second_day);
    EXPECT_EQ(second[0].substr(23), " info    after");
    EXPECT_EQ(second[1].substr(23), " warning again");
  }
}

// The kept days count the new day's file when it opens, not only at the start, and days the
// host did not run on (a gap in the names) do not let more than the kept stay.
TEST_F(OperatorLogTest, ANewDayRemovesTheOldestBeyondTheKept) {
  struct Case {
    std::vector<std::string> old_days;
    std::vector<std::string> after_open;  // then 2026-12-31 too
    std::vector<std::string> after_midnight;
  };
  const Case cases[] = {
      {{"2026-12-28", "2026-12-29", "2026-12-30"},
       {"2026-12-29", "2026-12-30"},
       {"2026-12-30", "2026-12-31", "2027-01-01"}},
      {{"2026-12-27", "2026-12-28", "2026-12-30"},  // no host on the 29th
       {"2026-12-28", "2026-12-30"},
       {"2026-12-30", "2026-12-31", "2027-01-01"}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(serial));
    const std::string dir =
        vantor::test::ScratchFolder("operator_log_new_day_" + std::to_string(serial++));
    const std::string path = dir + "run.log";
    for (const std::string& day : c.old_days) {
      std::ofstream(OperatorLog::DailyName(path, day)) << "old\n";
    }
    // The log's daily files in the folder, by their days.
    const auto days = [&] {
      std::vector<std::string> out;
      for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename().string().substr(4, 10));
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    clock_.SetLocalTime({2026, 12, 31, 23, 59, 59, 0});
    OperatorLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, 3, &error)) << error;
    log.Info("the year's last second");
    std::vector<std::string> expected = c.after_open;
    expected.push_back("2026-12-31");
    EXPECT_EQ(days(), expected);
    clock_.Advance(1000);
    EXPECT_EQ(days(), expected);  // not before a line of the new day
    log.Info("the new year");
    EXPECT_EQ(days(), c.after_midnight);
    EXPECT_EQ(Lines(OperatorLog::DailyName(path, "2027-01-01")).size(), 1u);
  }
}

}  // namespace
