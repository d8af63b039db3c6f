#include "plugin/scan_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/osal/os_clock.h"
#include "realtime/deal_mktdt.h"
#include "tests/plugin/capture.h"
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

}  // namespace
