/*
 * Drives the logging and UDP push functions against a capturing host and checks what arrives
 * there. The fixture installs the capture and a manual clock before each test, so elapsed time is
 * whatever the test sets. Push counts and their time stamps outlive a single call, which is why
 * they are reset for each test.
 */
#include "support/host_link.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/osal/os_clock.h"
#include "support/log.h"
#include "tests/plugin/capture.h"

namespace {

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture::Install();
    clock_.SetTicks(1000);
    // Must follow SetTicks: the reset stamps the counters with the current tick, and the report
    // intervals below are measured from 1000.
    ResetPushCounters();
  }
  void TearDown() override { Capture::Clear(); }

  // Declared before scoped_, which takes its address, and so destroyed after it.
  ManualClock clock_;
  ScopedClock scoped_{&clock_};
};

TEST_F(HostLinkTest, EveryLineCarriesThePrefixAndCategory3) {
  WriteLog("direct", 4);
  vantor::LogParts(8, "[X] piece ", -3, " and ", 120u, "!");
  vantor::Log(2, nullptr);
  auto logs = Capture::Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].text, "vantor.dll...direct");
  EXPECT_EQ(logs[0].level, 4);
  EXPECT_EQ(logs[1].text, "vantor.dll...[X] piece -3 and 120!");
  EXPECT_EQ(logs[1].level, 8);
  EXPECT_EQ(logs[2].text, "vantor.dll...");
  for (const LogLine& line : logs) EXPECT_EQ(line.category, 3);

  // A line far longer than any caller buffer is handed over whole.
  std::string long_text(5000, 'x');
  WriteLog(long_text.c_str(), 2);
  EXPECT_EQ(Capture::Logs().back().text, "vantor.dll..." + long_text);
}

TEST_F(HostLinkTest, LinesAndPushesBeforeRegistrationAreDropped) {
  Capture::Uninstall();
  WriteLog("early", 2);
  // Without a host the push still returns 0, so callers cannot tell a dropped message from a
  // delivered one by the result.
  EXPECT_EQ(SetOnQueuePushToUDP("x", 1, 0, 0, kPushFileMktdt), 0);
  // Installing again shows that the early line and push were discarded, not queued for a later
  // host.
  Capture::Install();
  EXPECT_TRUE(Capture::Logs().empty());
  EXPECT_TRUE(Capture::Pushes().empty());
}

TEST_F(HostLinkTest, PushWithNullDataIsRefused) {
  EXPECT_EQ(SetOnQueuePushToUDP(nullptr, 5, 0, 0, kPushFileMktdt), -1);
  ASSERT_EQ(Capture::Logs().size(), 1u);
  EXPECT_EQ(Capture::Logs()[0].text, "vantor.dll...[SetOnQueuePushToUDP]入参为空!");
  EXPECT_EQ(Capture::Logs()[0].level, 8);
  EXPECT_TRUE(Capture::Pushes().empty());
}

TEST_F(HostLinkTest, PushReachesTheHostAsKind2) {
  EXPECT_EQ(SetOnQueuePushToUDP("abc", 3, 7, 8, kPushFileTrdses), 0);
  EXPECT_EQ(SetOnQueuePushToUDP("de", 2, 0, 0, 5), 0);  // an unknown file counts nothing
  auto pushes = Capture::Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].data, "abc");
  // The 7 and 8 passed in are not forwarded; the host gets zeros.
  EXPECT_EQ(pushes[0].reserved1, 0);
  EXPECT_EQ(pushes[0].reserved2, 0);
  EXPECT_EQ(pushes[0].kind, 2);
  EXPECT_EQ(pushes[1].data, "de");
}

TEST_F(HostLinkTest, ThroughputIsReportedAfterMoreThan120SecondsPerFile) {
  for (int i = 0; i < 4; ++i) SetOnQueuePushToUDP("m", 1, 0, 0, kPushFileMktdt);
  SetOnQueuePushToUDP("t", 1, 0, 0, kPushFileTrdses);  // the other file's count
  clock_.SetTicks(1000 + 120000);                      // exactly 120 s: not yet
  // This push gives no report but is still counted: 4 + 1 here + 1 at the next tick make the 6
  // reported below.
  SetOnQueuePushToUDP("m", 1, 0, 0, kPushFileMktdt);
  EXPECT_TRUE(Capture::Logs().empty());
  clock_.SetTicks(1000 + 125999);
  SetOnQueuePushToUDP("m", 1, 0, 0, kPushFileMktdt);
  ASSERT_EQ(Capture::Logs().size(), 1u);
  EXPECT_EQ(Capture::Logs()[0].text,
            "vantor.dll...Every 125 seconds,trans mktdt04 udp successfully number:6!");
  EXPECT_EQ(Capture::Logs()[0].level, 2);

  // The count restarted and the stamp moved: the next report is 120 s after this one.
  clock_.SetTicks(1000 + 125999 + 120001);
  SetOnQueuePushToUDP("m", 1, 0, 0, kPushFileMktdt);
  SetOnQueuePushToUDP("t", 1, 0, 0, kPushFileTrdses);
  auto logs = Capture::Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[1].text,
            "vantor.dll...Every 120 seconds,trans mktdt04 udp successfully number:1!");
  // No report has moved this file's stamp, so its interval runs from the reset: 125999 + 120001 =
  // 246000 ms, with one early push and this one.
  EXPECT_EQ(logs[2].text,
            "vantor.dll...Every 246 seconds,trans trdses04 udp successfully number:2!");
}

TEST_F(HostLinkTest, ThroughputAcrossTheTickCounterWrap) {
  clock_.SetTicks(0xFFFFFF00u);
  ResetPushCounters();
  // 256 ticks up to the wrap plus 120100 after it; the elapsed time has to come from unsigned
  // 32-bit subtraction.
  clock_.SetTicks(120100);  // 120,356 ms later, after the wrap
  SetOnQueuePushToUDP("m", 1, 0, 0, kPushFileMktdt);
  ASSERT_EQ(Capture::Logs().size(), 1u);
  EXPECT_EQ(Capture::Logs()[0].text,
            "vantor.dll...Every 120 seconds,trans mktdt04 udp successfully number:1!");
}

}  // namespace
