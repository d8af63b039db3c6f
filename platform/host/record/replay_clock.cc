#include "platform/host/record/replay_clock.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int64_t kMillisecondNs = 1000000;

// A thread's identity on the stepped clock (0: not scheduled). One stepped clock at a time.
thread_local uint64_t t_scheduled = 0;

}  // namespace

// ---- Paced ----

PacedClock::PacedClock(int64_t start_ns, double speed)
    : start_ns_(start_ns), speed_(speed > 0 ? speed : 1.0) {}

void PacedClock::Begin() {
  std::lock_guard<std::mutex> lock(begin_mutex_);
  if (begun_) return;
  begun_ = true;
  start_ = std::chrono::steady_clock::now();
}

int64_t PacedClock::NowNs() {
  std::chrono::steady_clock::duration real{};
  {
    std::lock_guard<std::mutex> lock(begin_mutex_);
    if (begun_) real = std::chrono::steady_clock::now() - start_;
  }
  return start_ns_ + static_cast<int64_t>(
                         static_cast<double>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(real).count()) *
                         speed_);
}

void PacedClock::SleepUntil(int64_t ns) {
  const int64_t ahead = ns - NowNs();
  if (ahead <= 0) return;
  std::this_thread::sleep_for(
      std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(ahead) / speed_)));
}

uint32_t PacedClock::TickCount() {
  return static_cast<uint32_t>((NowNs() - start_ns_) / kMillisecondNs);
}

void PacedClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(
      static_cast<int64_t>(static_cast<double>(milliseconds) * 1e6 / speed_)));
}

// ---- Stepped ----

SteppedClock::SteppedClock(int64_t start_ns) : now_ns_(start_ns), start_ns_(start_ns) {}

int64_t SteppedClock::NowNs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_ns_;
}

uint32_t SteppedClock::TickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>((now_ns_ - start_ns_) / kMillisecondNs);
}

void SteppedClock::PassTurnLocked() {
  turn_ = 0;
  if (!waiting_.empty()) {
    const Wake next = *waiting_.begin();
    waiting_.erase(waiting_.begin());
    if (std::get<0>(next) > now_ns_) {
      now_ns_ = std::get<0>(next);
      ++steps_;
    }
    turn_ = std::get<2>(next);
    // Only the thread whose turn it is wakes (a wake of every one, for each step, would cost
    // more than most steps).
    turn_changed_[turn_].notify_one();
  }
}

void SteppedClock::WaitTurnLocked(std::unique_lock<std::mutex>& lock, uint64_t id) {
  turn_changed_[id].wait(lock, [&] { return released_ || turn_ == id; });
}

void SteppedClock::ParkLocked(std::unique_lock<std::mutex>& lock, uint64_t id, int64_t wake_ns) {
  waiting_.emplace(std::max(wake_ns, now_ns_), next_order_++, id);
  if (turn_ == id || turn_ == 0) PassTurnLocked();
  WaitTurnLocked(lock, id);
}

void SteppedClock::Sleep(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t id = t_scheduled;
  if (released_ || id == 0) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(milliseconds, 2)));
    return;
  }
  ParkLocked(lock, id, now_ns_ + static_cast<int64_t>(milliseconds) * kMillisecondNs);
}

void SteppedClock::SleepUntil(int64_t ns) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t id = t_scheduled;
  if (released_ || id == 0) {
    // The time stands still: a short real pause, so that a loop waiting on it does not spin.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  ParkLocked(lock, id, ns);
}

uint64_t SteppedClock::ThreadComing() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) return 0;
  const uint64_t id = next_id_++;
  // Its turn comes now, after the threads already due now (at once when no one runs: a
  // thread outside the schedule started it).
  waiting_.emplace(now_ns_, next_order_++, id);
  if (turn_ == 0) PassTurnLocked();
  return id;
}

void SteppedClock::ThreadBegins(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  t_scheduled = ticket;
  WaitTurnLocked(lock, ticket);
}

void SteppedClock::ThreadEnds(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (std::get<2>(*it) == ticket) {
      waiting_.erase(it);  // never began
      break;
    }
  }
  if (t_scheduled == ticket) t_scheduled = 0;
  turn_changed_.erase(ticket);  // no one waits on it: the thread is done, or never began
  if (turn_ == ticket) PassTurnLocked();
}

void SteppedClock::Join() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (released_) return;
  const uint64_t id = next_id_++;
  t_scheduled = id;
  if (turn_ == 0 && waiting_.empty()) {
    turn_ = id;
    return;
  }
  waiting_.emplace(now_ns_, next_order_++, id);
  if (turn_ == 0) PassTurnLocked();
  WaitTurnLocked(lock, id);
}

void SteppedClock::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  waiting_.clear();
  turn_ = 0;
  t_scheduled = 0;
  for (auto& [id, cv] : turn_changed_) cv.notify_all();
}

uint64_t SteppedClock::steps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_;
}
