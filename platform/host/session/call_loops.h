// The host's call loops on their threads: the TimeCall cycle, the RealCall loop, and a 391
// and a 392 request every second (the scan thread is the plug-in's own).
#ifndef VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_
#define VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_

#include <stdint.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/core/host.h"
#include "platform/host/operate/status.h"

class CallLoops {
 public:
  static constexpr size_t kLoops = 3;
  using Progress = std::array<uint64_t, kLoops>;

  ~CallLoops() { Stop(); }

  // The 391 requests cycle through codes (00700 when empty); tracker (may be null) sees
  // what each RealCall answers.
  void Start(Host* host, std::vector<std::string> codes, StatusTracker* tracker = nullptr);
  void Stop();

  // How many passes each loop has made: one that stops counting is hung (in a call of the
  // plug-in that does not return, say).
  Progress Passes() const;

 private:
  std::array<std::atomic<uint64_t>, kLoops> passes_{};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Whether the call loops are alive, from their passes looked at over time: alive while every
// loop has made a pass within the stall bound. The loops pause up to a second between passes,
// so the bound is well above that.
class LoopLiveness {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kStallBound{10};

  explicit LoopLiveness(Clock::duration stall_bound = kStallBound) : stall_bound_(stall_bound) {}

  // passes: CallLoops::Passes() at now; the first look counts as progress of every loop.
  bool Alive(const CallLoops::Progress& passes, Clock::time_point now);

 private:
  Clock::duration stall_bound_;
  bool looked_ = false;
  CallLoops::Progress last_{};
  std::array<Clock::time_point, CallLoops::kLoops> moved_{};
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_
