// What every change watch shares: its state, the count of all changes and the wait on it.
// The OS's own watch: change_watch_linux.cc (inotify), change_watch_win32.cc.
#include "platform/analyzer/change_watch.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>

namespace vantor::analyzer {
namespace {

// Carries each change from the OS's watch to its readers through two counters. The OS side calls
// Changed or Lost, which raise the watch's own count and then the one shared by all watches, where
// WaitForChange sleeps. A watch starts only if the mode allows it, and once lost it stays lost.
std::mutex g_count_mutex;
std::condition_variable g_count_changed;
uint64_t g_count = 0;                   // under g_count_mutex
std::atomic<uint64_t> g_count_seen{0};  // the same, read without the lock

std::atomic<bool> g_paused{false};
std::atomic<int> g_mode_for_testing{-1};  // a WatchMode, or -1: the environment's

void CountChange() {
  {
    std::lock_guard<std::mutex> lock(g_count_mutex);
    ++g_count;
    // Stored under the lock so that copies appear in order: after unlocking, a thread holding 6
    // could overwrite another's 7.
    g_count_seen.store(g_count, std::memory_order_release);
  }
  g_count_changed.notify_all();
}

}  // namespace

// Defined by the OS's own watch.
std::unique_ptr<ChangeWatch> StartOsWatch(const std::string& path, std::string* why);

WatchMode CurrentWatchMode() {
  const int forced = g_mode_for_testing.load();
  if (forced >= 0) return static_cast<WatchMode>(forced);
  const char* text = getenv("VANTOR_WATCH");
  if (text == nullptr) return WatchMode::kOn;
  if (strcmp(text, "off") == 0) return WatchMode::kOff;
  if (strcmp(text, "settle") == 0) return WatchMode::kSettle;
  // Any other text, even "OFF" in capitals, leaves the watches on.
  return WatchMode::kOn;
}

void SetWatchModeForTesting(const WatchMode* mode) {
  g_mode_for_testing.store(mode == nullptr ? -1 : static_cast<int>(*mode));
}

std::unique_ptr<ChangeWatch> ChangeWatch::Start(const std::string& path, std::string* why) {
  if (CurrentWatchMode() == WatchMode::kOff) {
    if (why != nullptr) *why = "change watches are turned off (VANTOR_WATCH=off)";
    return nullptr;
  }
  return StartOsWatch(path, why);
}

bool ChangeWatch::live(std::string* why) const {
  if (!lost_.load(std::memory_order_acquire)) return true;
  if (why != nullptr) {
    std::lock_guard<std::mutex> lock(why_mutex_);
    *why = why_;
  }
  return false;
}

void ChangeWatch::Changed() {
  // The watch's own count goes first, so a thread woken by the shared count already finds it
  // raised.
  changes_.fetch_add(1, std::memory_order_acq_rel);
  CountChange();
}

void ChangeWatch::Lost(const std::string& why) {
  if (lost_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(why_mutex_);
    why_ = why;
  }
  // Set after the reason is written, so live() never sees the flag without its text.
  lost_.store(true, std::memory_order_release);
  Changed();  // whoever relied on the watch looks at the file again
}

uint64_t ChangeCount() { return g_count_seen.load(std::memory_order_acquire); }

uint64_t WaitForChange(uint64_t seen, int timeout_ms) {
  std::unique_lock<std::mutex> lock(g_count_mutex);
  // The predicate compares counts, so a change made before the call is not slept through: with
  // seen 5 and a count of 6 it returns 6 at once. A timeout of zero or less just reads the count.
  if (timeout_ms > 0) {
    g_count_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [seen] { return g_count != seen; });
  }
  return g_count;
}

void SetWatchPausedForTesting(bool paused) { g_paused.store(paused); }
bool WatchPausedForTesting() { return g_paused.load(); }

#if !defined(__linux__) && !defined(_WIN32)
std::unique_ptr<ChangeWatch> StartOsWatch(const std::string&, std::string* why) {
  if (why != nullptr) *why = "this system offers no change watch the analyzer knows";
  return nullptr;
}
bool SettleWatches() { return false; }
#endif

}  // namespace vantor::analyzer
