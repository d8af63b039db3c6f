// The operator's log: its lines, its daily files and how many of them it keeps.
#include "platform/host/operate/operator_log.h"

#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

std::string Today() {
  time_t now = time(nullptr);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y-%m-%d", localtime(&now));
  return buf;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(OperatorLogTest, OneStampedLineForEachEventAnOperatorReads) {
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
  const std::vector<std::string> lines = Lines(OperatorLog::DailyName(path, Today()));
  ASSERT_EQ(lines.size(), 6u);
  const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} .*");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
  EXPECT_EQ(lines[0].substr(24), "warning plug-in 4: 行情文件[x]失败");
  EXPECT_EQ(lines[1].substr(24), "error   plug-in 8: error");
  EXPECT_EQ(lines[2].substr(24), "info    plug-in 2: 成功");
  EXPECT_EQ(lines[3].substr(24), "info    init: {\"cmd\":\"init\",\"result\":0}");
  EXPECT_EQ(lines[4].substr(24), "info    market: closing auction (MktStatus 107)");
  EXPECT_EQ(lines[5].substr(24), "info    summary: {\"event\":\"summary\",\"lost\":0}");
}

TEST(OperatorLogTest, KeepsTheNewestDailyFilesOfItsName) {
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
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, Today())));
  EXPECT_FALSE(fs::exists(OperatorLog::DailyName(path, "2020-01-01")));
  EXPECT_FALSE(fs::exists(OperatorLog::DailyName(path, "2020-01-02")));
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2020-01-04")));
  EXPECT_TRUE(fs::exists(OperatorLog::DailyName(path, "2020-02-01")));
  for (const char* other : {"run.txt", "other_2020-01-01.log", "run_2020-1-01.log", "run.log.1"}) {
    EXPECT_TRUE(fs::exists(dir + other)) << other;
  }
}

TEST(OperatorLogTest, KeepingZeroKeepsAllAndAnUnwritablePathIsAnError) {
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

}  // namespace
