// The stepped replay clock: one scheduled thread at a time, in the order of their wakes;
// time stands still while one runs; Release lets every sleeper go.
#include "platform/host/record/replay_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "external/osal.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kStart = 1782856800LL * 1000 * kMs;  // a whole second

// Two threads sleeping 30 and 50 ms while the main one waits 200 ms: what each saw, in the
// order they ran.
std::vector<std::string> RunSchedule() {
  SteppedClock clock(kStart);
  OsSetClock(&clock);
  clock.Join();
  std::vector<std::string> seen;  // one thread at a time writes it
  auto note = [&](const char* who) {
    seen.push_back(std::string(who) + "@" + std::to_string((clock.NowNs() - kStart) / kMs));
  };
  std::thread a = OsStartThread([&] {
    for (int i = 0; i < 4; ++i) {
      note("a");
      // Real time passing while a thread runs does not move the clock.
      const int64_t before = clock.NowNs();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (clock.NowNs() != before) seen.push_back("a: time moved while a ran");
      OsSleep(30);
    }
  });
  std::thread b = OsStartThread([&] {
    for (int i = 0; i < 3; ++i) {
      note("b");
      OsSleep(50);
    }
    note("b ends");
  });
  clock.SleepUntil(kStart + 200 * kMs);
  note("main");
  OsDateTime local = {};
  OsGetLocalTime(&local);
  seen.push_back("ms " + std::to_string(local.millisecond) + ", ticks " +
                 std::to_string(OsGetTickCount()));
  clock.Release();
  a.join();
  b.join();
  OsSetClock(nullptr);
  return seen;
}

TEST(SteppedClockTest, ThreadsRunOneAtATimeInTheOrderOfTheirWakes) {
  const std::vector<std::string> expected = {
      "a@0",  "b@0",   "a@30",       "b@50",     "a@60",
      "a@90", "b@100", "b ends@150", "main@200", "ms 200, ticks 200"};
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(RunSchedule(), expected);
  }
}

TEST(SteppedClockTest, ReleaseWakesSleepersAndLaterSleepsAreShort) {
  SteppedClock clock(kStart);
  OsSetClock(&clock);
  clock.Join();
  std::thread sleeper = OsStartThread([] {
    OsSleep(3600 * 1000);  // an hour of the replay's time
    for (int i = 0; i < 100; ++i) OsSleep(3600 * 1000);
  });
  clock.SleepUntil(kStart + 10 * kMs);  // the sleeper parks for its hour
  EXPECT_EQ(clock.NowNs(), kStart + 10 * kMs);
  clock.Release();
  sleeper.join();  // within 100 short real sleeps
  EXPECT_EQ(clock.NowNs(), kStart + 10 * kMs);
  OsSetClock(nullptr);
}

// A thread started by one outside the schedule, with no one holding the turn, runs at
// once: the turn goes to it, and its sleeps step the time.
TEST(SteppedClockTest, AThreadStartedFromOutsideTheScheduleRuns) {
  SteppedClock clock(kStart);
  OsSetClock(&clock);
  std::vector<int64_t> woke;
  std::thread t = OsStartThread([&] {
    for (int i = 0; i < 3; ++i) {
      woke.push_back((clock.NowNs() - kStart) / kMs);
      OsSleep(10);
    }
  });
  t.join();
  EXPECT_EQ(woke, (std::vector<int64_t>{0, 10, 20}));
  clock.Release();
  OsSetClock(nullptr);
}

}  // namespace
