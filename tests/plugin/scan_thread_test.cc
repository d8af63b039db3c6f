#include "plugin/scan_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/analyzer/change_watch.h"
#include "platform/osal/os_clock.h"
#include "realtime/deal_mktdt.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/wait.h"

namespace {

// Success once the loop has slept n times on the clock.
::testing::AssertionResult WaitForSleeps(const ManualClock& clock, size_t n) {
  return vantor::test::WaitUntil(std::to_string(n) + " sleeps of the loop",
                                 [&] { return clock.SleepCount() >= n; });
}

TEST(CScanThreadTest, IntervalZeroSleeps10MsAndLogsEachTime) {
  Capture::Install();
  ManualClock clock;
  ScopedClock scoped(&clock);
  CDealMktdt mktdt;
  CScanThread thread(&mktdt);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitForSleeps(clock, 5));
  ASSERT_EQ(thread.Stop(1000), 0);

  auto sleeps = clock.Sleeps();
  ASSERT_GE(sleeps.size(), 5u);
  for (uint32_t ms : sleeps) EXPECT_EQ(ms, 10u);
  // Each sleep is followed by its line, with no stop check in between.
  EXPECT_EQ(Capture::Count("睡眠时间为：0"), static_cast<int>(sleeps.size()));
  EXPECT_EQ(Capture::Count("上海扫描线程启动"), 1);
  EXPECT_EQ(Capture::Count("上海扫描线程停止"), 1);
  Capture::Clear();
}

TEST(CScanThreadTest, SetIntervalIsSleptWithoutALogLine) {
  Capture::Install();
  ManualClock clock;
  ScopedClock scoped(&clock);
  CDealMktdt mktdt;
  CScanThread thread(&mktdt);
  thread.SetInterval(100);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitForSleeps(clock, 3));
  ASSERT_EQ(thread.Stop(1000), 0);
  for (uint32_t ms : clock.Sleeps()) EXPECT_EQ(ms, 100u);
  for (const LogLine& line : Capture::Logs()) {
    EXPECT_EQ(line.text.find("睡眠时间为"), std::string::npos);
  }
  Capture::Clear();
}

TEST(CScanThreadTest, StopWhileTheLoopRunsReturnsWithinItsLimit) {
  Capture::Install();
  CDealMktdt mktdt;
  CScanThread thread(&mktdt);
  thread.SetInterval(100);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(vantor::test::WaitUntil("the loop's start line",
                                      [] { return Capture::Count("上海扫描线程启动") == 1; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(thread.Stop(1000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  Capture::Clear();
}

// Both real-time files of a few securities in a folder of the test's, read through the real
// analyzer, with the watch mode the case asks for.
class ScanOnChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { Capture::Install(); }
  void TearDown() override {
    mktdt_.Release();
    vantor::analyzer::SetWatchModeForTesting(nullptr);
    Capture::Clear();
  }

  void Prepare(vantor::analyzer::WatchMode mode, const char* scan_on_change) {
    vantor::analyzer::SetWatchModeForTesting(&mode);
    market_.securities = vantor::gen::SampleSecurities();
    market_.securities.resize(4);
    dir_ = ScratchDir();
    for (const char* layout : {"mktdt04", "trdses04"}) Write(layout);
    config_.Set("HGTHQ", "mktdt04", dir_ + "mktdt04.txt");
    config_.Set("HGTHQ", "trdses04", dir_ + "trdses04.txt");
    config_.Set("HGTHQ", "scan_on_change", scan_on_change);
    ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
    ASSERT_EQ(mktdt_.InitTrdses(&config_), 0);
  }

  void Write(const char* layout) {
    static const vantor::analyzer::Template shipped = ShippedTemplate();
    std::string bytes, error;
    ASSERT_TRUE(
        vantor::gen::WriteFile(shipped, layout, market_, vantor::gen::Tear::kNone, &bytes, &error))
        << error;
    WriteAtomically(dir_ + layout + ".txt", bytes);
  }

  // The scan records pushed so far that carry price (the quote scan's, kind 0).
  int PushesOf(const std::string& price) {
    int n = 0;
    for (const Push& p : Capture::Pushes())
      n += p.data.find("," + price + ",") != std::string::npos;
    return n;
  }

  vantor::gen::Market market_;
  std::string dir_;
  FakeConfig config_;
  CDealMktdt mktdt_;
};

// With the key set and live watches, the scan thread takes a rewrite in at once, although its
// interval is ten minutes; asked to stop, it stops within its limit all the same.
TEST_F(ScanOnChangeTest, ARewriteIsPushedLongBeforeTheInterval) {
  Prepare(vantor::analyzer::WatchMode::kOn, "1");
  ASSERT_TRUE(mktdt_.WaitsOnChange());
  CScanThread thread(&mktdt_);
  thread.SetInterval(600000);
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(
      vantor::test::WaitUntil("the first pass", [&] { return Capture::Pushes().size() >= 4; }));
  market_.securities[2].price = 777.0;
  Write("mktdt04");
  EXPECT_TRUE(
      vantor::test::WaitUntil("the moved price pushed", [&] { return PushesOf("777.000") == 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(thread.Stop(1000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// Whether the scan waits on changes, and what the log says, by the key and the watches: a
// file without a live watch is told once (level 2), with why; the interval then rules.
TEST_F(ScanOnChangeTest, WithoutALiveWatchTheIntervalRulesAndTheLogSaysWhy) {
  const struct {
    vantor::analyzer::WatchMode mode;
    const char* key;
    bool waits;
    int told;  // lines saying the file has no change watch
  } kCases[] = {
      {vantor::analyzer::WatchMode::kOn, "1", true, 0},
      {vantor::analyzer::WatchMode::kOn, "0", false, 0},
      {vantor::analyzer::WatchMode::kOff, "1", false, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("scan_on_change=") + c.key);
    Prepare(c.mode, c.key);
    for (int i = 0; i < 3; ++i) {  // later day checks say nothing more
      mktdt_.CheckMktdtDay();
      mktdt_.CheckTrdsesDay();
    }
    EXPECT_EQ(mktdt_.WaitsOnChange(), c.waits);
    int told = 0;
    for (const LogLine& line : Capture::Logs()) {
      if (line.text.find("没有系统的变更通知,按文件时间戳检查变更,原因: change watches are "
                         "turned off (VANTOR_WATCH=off)") == std::string::npos) {
        continue;
      }
      EXPECT_EQ(line.level, 2);
      ++told;
    }
    EXPECT_EQ(told, c.told);
    mktdt_.Release();
    Capture::Clear();
  }
}

}  // namespace
