// The clocks a replay runs on (docs/recording.md), installed in the host's OS layer and, in a
// replay build of the plug-in, in the plug-in's through its control export, so that both see
// the recorded day's time: its date, its midnight, its timed lines.
#ifndef VANTOR_PLATFORM_HOST_RECORD_REPLAY_CLOCK_H_
#define VANTOR_PLATFORM_HOST_RECORD_REPLAY_CLOCK_H_

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/host/core/host_clock.h"

// The recorded pace times speed: the time runs from start_ns at speed times the real rate.
class PacedClock : public ReplayClock {
 public:
  PacedClock(int64_t start_ns, double speed);
  void Begin() override;
  int64_t NowNs() override;
  void SleepUntil(int64_t ns) override;
  uint32_t TickCount() override;
  void Sleep(uint32_t milliseconds) override;

 private:
  const int64_t start_ns_;
  const double speed_;
  std::mutex begin_mutex_;
  bool begun_ = false;
  std::chrono::steady_clock::time_point start_;
};

// A stepped replay's clock: time stands still while any thread it schedules runs, and moves
// only when all of them sleep, to the earliest wake. One scheduled thread runs at a time, in
// the order of their wakes (of their sleeps' order for the same wake), so that what they do
// does not depend on the machine's speed or its scheduler. Scheduled are the threads started
// through the OS layer while it is installed (ThreadComing) and the ones that Join.
class SteppedClock : public ReplayClock {
 public:
  explicit SteppedClock(int64_t start_ns);

  int64_t NowNs() override;
  void SleepUntil(int64_t ns) override;
  uint32_t TickCount() override;
  // A scheduled thread's sleep is a step; any other thread's a short real one.
  void Sleep(uint32_t milliseconds) override;
  uint64_t ThreadComing() override;
  void ThreadBegins(uint64_t ticket) override;
  void ThreadEnds(uint64_t ticket) override;

  // The calling thread is scheduled from now on, and runs (the first to join runs at once;
  // a later one waits for its turn).
  void Join();
  // Scheduling ends: every sleeping thread goes on, and sleeps are short real ones from
  // now on (the loops can then be stopped and joined).
  void Release();
  // How many times the time moved.
  uint64_t steps();

 private:
  using Wake = std::tuple<int64_t, uint64_t, uint64_t>;  // time, order, thread
  void PassTurnLocked();
  void WaitTurnLocked(std::unique_lock<std::mutex>& lock, uint64_t id);
  void ParkLocked(std::unique_lock<std::mutex>& lock, uint64_t id, int64_t wake_ns);

  std::mutex mutex_;
  std::unordered_map<uint64_t, std::condition_variable> turn_changed_;  // a thread's own
  int64_t now_ns_;
  const int64_t start_ns_;
  uint64_t turn_ = 0;  // the thread that runs, 0: none
  uint64_t next_id_ = 1;
  uint64_t next_order_ = 0;
  uint64_t steps_ = 0;
  bool released_ = false;
  std::set<Wake> waiting_;
};

#endif  // VANTOR_PLATFORM_HOST_RECORD_REPLAY_CLOCK_H_
