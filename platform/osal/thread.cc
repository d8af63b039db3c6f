// CThread over std::thread: the run state is kept apart from the thread handle so that a
// Stop that timed out can be followed by another Stop, or by a Start once Run returned.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "external/osal.h"
#include "platform/osal/os_clock.h"

struct CThread::State {
  std::mutex mutex;
  std::condition_variable changed;  // Run finished, or a signal/terminate request came
  std::thread thread;
  bool running = false;
  bool signalled = false;
  std::atomic<bool> terminate{false};
};

CThread::CThread() : state_(std::make_unique<State>()) {}

CThread::~CThread() {
  // Normally the derived destructor has stopped the thread already.
  Stop(kWaitForever);
}

int CThread::Start() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->running) return -1;
  if (state_->thread.joinable()) state_->thread.join();  // Run has returned; reap it
  state_->terminate.store(false);
  state_->signalled = false;
  state_->running = true;
  try {
    state_->thread = OsStartThread([this] {
      Run();
      std::lock_guard<std::mutex> done(state_->mutex);
      state_->running = false;
      state_->changed.notify_all();
    });
  } catch (...) {  // no thread (or no memory for one): not running, a later Start tries again
    state_->running = false;
    return -1;
  }
  return 0;
}

int CThread::Stop(uint32_t limitMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->terminate.store(true);
  state_->changed.notify_all();
  if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id()) {
    return -1;  // Run stopping itself: it cannot wait for its own end
  }
  auto finished = [this] { return !state_->running; };
  if (limitMs == kWaitForever) {
    state_->changed.wait(lock, finished);
  } else if (!state_->changed.wait_for(lock, std::chrono::milliseconds(limitMs), finished)) {
    return -1;
  }
  if (state_->thread.joinable()) state_->thread.join();
  return 0;
}

void CThread::Signal() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = true;
  state_->changed.notify_all();
}

void CThread::Terminate() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->terminate.store(true);
  state_->changed.notify_all();
}

bool CThread::IsTerminated() const { return state_->terminate.load(); }

bool CThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

void CThread::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return state_->signalled || state_->terminate.load(); });
  state_->signalled = false;
}
