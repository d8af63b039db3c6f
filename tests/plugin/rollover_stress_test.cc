// The plug-in as a host drives it — the TimeCall cycle, the RealCall loop, 391 and 392
// requests and the scan thread, each on its own thread — while the local date moves across
// 100 midnights. Each day has its own dated files; for some days they arrive late, after the
// threads have run on the new day without them. Run under TSan: no pass, request or scan may
// meet a roll-over half done; every day's files must be opened once they are there.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/osal/os_clock.h"
#include "platform/sim/generator.h"
#include "platform/sim/simulator.h"
#include "plugin/exports.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/wait.h"

namespace {

// Local time as the test sets it; ticks and sleeps are the system's.
class DayClock : public OsClock {
 public:
  void Set(const OsDateTime& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  void LocalTime(OsDateTime* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = now_;
  }
  uint32_t TickCount() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void Sleep(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

 private:
  std::mutex mutex_;
  OsDateTime now_{};
};

OsDateTime At(const std::string& date, int hour, int minute, int second, int ms) {
  return {atoi(date.substr(0, 4).c_str()),
          atoi(date.substr(4, 2).c_str()),
          atoi(date.substr(6, 2).c_str()),
          hour,
          minute,
          second,
          ms};
}

// Waits until the plug-in has logged text; on failure says what it waited for and shows
// what was logged meanwhile.
::testing::AssertionResult WaitForLog(const std::string& text) {
  ::testing::AssertionResult seen = vantor::test::WaitUntil(
      "the line \"" + text + "\"", [&] { return Capture::Count(text) > 0; });
  if (!seen) {
    for (const LogLine& line : Capture::Logs()) seen << "\n  logged: " << line.text;
  }
  return seen;
}

TEST(RollOverStressTest, HundredMidnightsUnderEveryHostLoop) {
  const vantor::analyzer::Template tmpl = ShippedTemplate();
  const std::string dir = ScratchDir();
  DayClock clock;
  ScopedClock scoped(&clock);
  std::string date = "20270101";
  clock.Set(At(date, 9, 0, 0, 0));

  vantor::gen::Market market = vantor::sim::SampleMarket(date);
  market.securities.resize(8);
  auto write_day = [&](const std::string& day) {
    market.date = day;
    const std::string mmdd = day.substr(4);
    for (const char* layout : {"mktdt04", "trdses04", "reff04", "zxjc", "exra04"}) {
      std::string bytes, error;
      ASSERT_TRUE(
          vantor::gen::WriteFile(tmpl, layout, market, vantor::gen::Tear::kNone, &bytes, &error))
          << error;
      std::string name = layout;
      name += (name == "mktdt04" || name == "trdses04" ? "_" : "") + mmdd + ".txt";
      WriteAtomically(dir + name, bytes);
    }
  };
  write_day(date);

  Capture::Install();
  FakeConfig config;
  config.Set("exchange_enable", "vantor.dll_G_enable", "1");
  config.Set("HGTHQ", "mktdt04", dir + "mktdt04_MMDD.txt");
  config.Set("HGTHQ", "trdses04", dir + "trdses04_MMDD.txt");
  config.Set("HGTHQ", "reff04", dir + "reff04MMDD.txt");
  config.Set("HGTHQ", "zxjc", dir + "zxjcMMDD.txt");
  config.Set("HGTHQ", "exra04", dir + "exra04MMDD.txt");
  // The plug-in is stopped and released however the test leaves, after its host threads.
  struct Shutdown {
    ~Shutdown() {
      StopScan();
      ReleaseHQScan();
      Capture::Uninstall();
    }
  } shutdown;
  ASSERT_EQ(InitHQScan("", 0, 0, &config), 0);
  ASSERT_EQ(StartScan(0, 1, 0, 0), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> sweeps{0}, cycles{0}, replies{0};
  vantor::test::TestThreads threads(&stop);  // joined however the test leaves
  threads.Start([&] {
    while (!stop.load()) {
      if (TimeCall(0) == 1) ++cycles;
    }
  });
  threads.Start([&] {
    while (!stop.load()) {
      if (RealCall() == 1) ++sweeps;
    }
  });
  threads.Start([&] {
    while (!stop.load()) {
      for (int function : {391, 392}) {
        int length = function;
        if (DemandStock(0, "00700", &length, 33) != 0) ++replies;
      }
    }
  });
  // Waits for n more RealCall sweeps.
  auto more_sweeps = [&](int n) {
    const int target = sweeps.load() + n;
    return vantor::test::WaitUntil(std::to_string(n) + " more RealCall sweeps",
                                   [&] { return sweeps.load() >= target; });
  };

  int late_days = 0;
  for (int day = 0; day < 100; ++day) {
    clock.Set(At(date, 23, 59, 59, 950));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string next = vantor::sim::NextDate(date);
    const bool late = day % 3 == 1;
    if (!late) write_day(next);
    Capture::Clear();
    clock.Set(At(next, 0, 0, 0, 100));
    if (late) {
      // The threads run a while on the new day before its files are there.
      ++late_days;
      ASSERT_TRUE(WaitForLog("[CDealMktdt::Init]打开行情文件[" + dir + "mktdt04_" + next.substr(4) +
                             ".txt]失败,请确认路径!"));
      ASSERT_TRUE(more_sweeps(3));
      write_day(next);
    }
    date = next;
    const std::string mmdd = date.substr(4);
    SCOPED_TRACE(date);
    ASSERT_TRUE(WaitForLog("读取港股通行情文件路径成功！[" + dir + "mktdt04_" + mmdd + ".txt]"));
    ASSERT_TRUE(
        WaitForLog("读取港股通交易盘实时文件路径成功！[" + dir + "trdses04_" + mmdd + ".txt]"));
    ASSERT_TRUE(WaitForLog("读取沪港通基础信息文件成功!路径:[" + dir + "reff04" + mmdd + ".txt]"));
    ASSERT_TRUE(more_sweeps(2));
  }
  threads.JoinAll();
  EXPECT_GT(cycles.load(), 0);
  EXPECT_GT(replies.load(), 0);
  printf("100 midnights (%d with late files): %d sweeps, %d TimeCall cycles, %d replies\n",
         late_days, sweeps.load(), cycles.load(), replies.load());
}

}  // namespace
