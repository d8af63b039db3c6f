// A change watch: the OS tells the analyzer when a file may have changed (inotify on Linux,
// ReadDirectoryChangesW on Windows), so that an unchanged file costs a memory read instead
// of a stat. A watch that cannot be trusted any more says so and the handle goes back to the
// file's stamps: a change is never missed, at worst found by the stamp rule.
#ifndef VANTOR_PLATFORM_ANALYZER_CHANGE_WATCH_H_
#define VANTOR_PLATFORM_ANALYZER_CHANGE_WATCH_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vantor::analyzer {

class ChangeWatch {
 public:
  // Starts watching the file at path (its folder, for the file's name, and the folders
  // above it, for the path itself). Null, with *why in plain words, where no watch can be
  // trusted: a file system that is not local, a path through a symbolic link, a file with
  // more than one name, no watch left, watches turned off. The watch's thread, if it needs
  // one, is started here and joined by the destructor.
  static std::unique_ptr<ChangeWatch> Start(const std::string& path, std::string* why);
  virtual ~ChangeWatch() = default;

  // Grows with every event that may be a change of the file (a write, a rename over it,
  // its deletion or creation, its attributes). Read without a lock.
  uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  // True while the watch reports every change; false for good once it may have missed one
  // (its queue overflowed, a folder on the path was moved or deleted, the watch ended), with
  // *why then saying why.
  bool live(std::string* why = nullptr) const;

 protected:
  ChangeWatch() = default;
  // For the implementations: a change seen; the watch lost (a change is counted too, so
  // that whoever relied on it looks again).
  void Changed();
  void Lost(const std::string& why);

 private:
  std::atomic<uint64_t> changes_{0};
  std::atomic<bool> lost_{false};
  mutable std::mutex why_mutex_;
  std::string why_;
};

// Every watch's changes, counted together: what a thread waiting for any change waits on.
uint64_t ChangeCount();
// Returns once ChangeCount() differs from seen or timeout_ms passed, with ChangeCount().
uint64_t WaitForChange(uint64_t seen, int timeout_ms);

// How the watches run, from the environment variable VANTOR_WATCH when a watch starts:
// "on" (or unset) as described above; "off": no watch, the stamps alone; "settle": every look
// first takes in the events the OS has queued, so that a write made by the same process just
// before is seen at once (tests, and a host that writes the files it then asks about).
enum class WatchMode { kOn, kOff, kSettle };
WatchMode CurrentWatchMode();
// Tests: overrides the environment (kOn, kOff, kSettle) until set again; null restores it.
void SetWatchModeForTesting(const WatchMode* mode);
// Returns once every event the OS queued for the watches so far has been taken in: true; false
// at once where the OS cannot tell that (a look then cannot trust the watch: it runs the
// stamp rule).
bool SettleWatches();

// Tests: while paused, the watches take no events from the OS (so that its queue can be made
// to overflow).
void SetWatchPausedForTesting(bool paused);
bool WatchPausedForTesting();

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_CHANGE_WATCH_H_
