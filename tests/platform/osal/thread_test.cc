#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "external/osal.h"
#include "tests/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loops until told to terminate, or until released when it simulates a stuck call.
class LoopThread : public CThread {
 public:
  ~LoopThread() override {
    release.store(true);
    Stop(kWaitForever);
  }
  int Run() override {
    runs.fetch_add(1);
    while (!IsTerminated() || (stuck.load() && !release.load())) {
      loops.fetch_add(1);
      Wait(5);
    }
    return 0;
  }
  std::atomic<int> runs{0};
  std::atomic<int> loops{0};
  std::atomic<bool> stuck{false};
  std::atomic<bool> release{false};
};

using vantor::test::WaitUntil;

// What a wait looks for: value has reached at_least.
auto AtLeast(const std::atomic<int>& value, int at_least) {
  return [&value, at_least] { return value.load() >= at_least; };
}

TEST(CThreadTest, StopEndsTheLoopWithinItsLimit) {
  LoopThread t;
  ASSERT_EQ(t.Start(), 0);
  ASSERT_TRUE(WaitUntil("two loops", AtLeast(t.loops, 2)));
  auto start = Clock::now();
  EXPECT_EQ(t.Stop(1000), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(t.IsRunning());
  EXPECT_TRUE(t.IsTerminated());
}

TEST(CThreadTest, NoSecondThreadWhileRunningAndRestartAfterStop) {
  LoopThread t;
  ASSERT_EQ(t.Start(), 0);
  EXPECT_EQ(t.Start(), -1);
  ASSERT_TRUE(WaitUntil("the first run", AtLeast(t.runs, 1)));
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_EQ(t.Stop(1000), 0);
  EXPECT_EQ(t.Stop(1000), 0);  // stopping a stopped thread is fine
  ASSERT_EQ(t.Start(), 0);     // the terminate request is cleared by Start
  ASSERT_TRUE(WaitUntil("the second run", AtLeast(t.runs, 2)));
  EXPECT_FALSE(t.IsTerminated());
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(CThreadTest, StopThatTimesOutCanBeFollowedByAnUnlimitedWait) {
  LoopThread t;
  t.stuck.store(true);
  ASSERT_EQ(t.Start(), 0);
  ASSERT_TRUE(WaitUntil("the first loop", AtLeast(t.loops, 1)));
  EXPECT_EQ(t.Stop(50), -1);
  EXPECT_TRUE(t.IsRunning());
  EXPECT_EQ(t.Start(), -1);
  // The release comes while the unlimited Stop below waits: the pause only makes that wait
  // likely to be a real one; nothing asserted depends on its length.
  std::atomic<bool> done{false};
  vantor::test::TestThreads releaser(&done);
  releaser.Start([&t] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.release.store(true);
  });
  EXPECT_EQ(t.Stop(CThread::kWaitForever), 0);
  EXPECT_FALSE(t.IsRunning());
}

TEST(CThreadTest, SignalWakesAWait) {
  struct Waiter : CThread {
    ~Waiter() override { Stop(kWaitForever); }
    int Run() override {
      Wait(60000);
      woke.store(1);
      return 0;
    }
    std::atomic<int> woke{0};
  } t;
  ASSERT_EQ(t.Start(), 0);
  EXPECT_TRUE(WaitUntil("the waiter to wake", [&t] {
    t.Signal();
    return t.woke.load() == 1;
  }));
}

TEST(CThreadMutexTest, AutoMutexHoldsForTheScope) {
  CThreadMutex mutex;
  {
    CAutoMutex lock(&mutex);
    std::thread other([&mutex] { EXPECT_FALSE(mutex.TryLock()); });
    other.join();
  }
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();
}

}  // namespace
