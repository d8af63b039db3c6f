// The staleness alarm of the real-time files: tells, once per episode, a file that has had
// no new complete version for a while during trading, and again when versions flow.
//
// Fed by the threads that already visit the files (RealCall's and the scan thread's
// passes, the day checks): a new version, a refused one, a failed preparation, the
// header's MktStatus. It never reads a file: a check costs a clock read and, while the
// file is fresh, a few atomic loads; what it tells is decided and logged under its own
// CThreadMutex (it takes no file guard; a pass may hold one shared for a one-line log).
#ifndef VANTOR_REALTIME_STALENESS_H_
#define VANTOR_REALTIME_STALENESS_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "external/osal.h"
#include "support/config_values.h"  // ParseTradingHours, the keys' one reading
#include "support/market_phase.h"

// Where the alarm reads "now": ticks in milliseconds and the local time (the OS layer's by
// default, whose clock tests can set).
struct StaleClock {
  uint32_t (*ticks)() = OsGetTickCount;
  void (*local_time)(OsDateTime* out) = OsGetLocalTime;
};

class StaleWatch {
 public:
  static constexpr int kFiles = 2;  // the watched files' slots: 0 mktdt04, 1 trdses04
  static constexpr int kMaxRanges = kMaxTradingRanges;

  explicit StaleWatch(StaleClock clock = StaleClock());
  StaleWatch(const StaleWatch&) = delete;
  StaleWatch& operator=(const StaleWatch&) = delete;

  // seconds <= 0 turns the alarm off. hours: "" for none, else local ranges
  // "HH:MM-HH:MM[,...]"; a malformed list is told once (level 4) and treated as none.
  void Configure(int seconds, const char* hours);
  bool Enabled() const { return seconds_.load(std::memory_order_relaxed) > 0; }

  // The path the lines name (the key when the file has none yet).
  void SetPath(int file, const char* path);
  // The MktStatus of the file's header as a pass read it.
  void SetPhase(int file, const char* status);
  // The file has a new complete version (a refresh answered newer, or a preparation
  // succeeded): an episode in progress is cleared.
  void NewVersion(int file);
  // A newer content of the file was refused and stands; why.
  void Refused(int file, const char* reason);
  // The file's preparation failed; why.
  void NotReady(int file, const char* reason);
  // Raises the file when it has been stale for the configured time while the market
  // trades (or within the hours, when given).
  void Check(int file);

 private:
  struct File {
    std::atomic<uint32_t> base{0};     // ticks since which no new version (while watched)
    std::atomic<bool> watched{false};  // inside a watched period since base was set
    std::atomic<bool> raised{false};
    std::atomic<int> phase{static_cast<int>(MarketPhase::kUnknown)};
    // Under mutex_:
    std::string path;
    std::string refused;    // the last refusal since the last new version
    std::string not_ready;  // the last preparation failure since the last new version
  };

  bool Watching() const;
  bool WithinHours() const;

  StaleClock clock_;
  std::atomic<int> seconds_{0};
  // The trading hours: start and end (seconds of the day) packed as start << 32 | end.
  std::atomic<int> range_count_{0};
  std::atomic<uint64_t> ranges_[kMaxRanges] = {};
  CThreadMutex mutex_;
  std::string hours_told_;  // the malformed list last told (under mutex_)
  File files_[kFiles];
};

#endif  // VANTOR_REALTIME_STALENESS_H_
