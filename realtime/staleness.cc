#include "realtime/staleness.h"

#include <stdio.h>

#include "support/config_values.h"
#include "support/log.h"

namespace {

constexpr char kWho[] = "[CDealMktdt::CheckStale]文件[";
constexpr int kDaySeconds = 24 * 3600;

// Milliseconds from since to now on the tick counter (which wraps). A base set by another
// thread after this one read its clock lies ahead of now: no time has passed since it, not
// the 49 days an unsigned difference would make of it.
uint32_t Elapsed(uint32_t now, uint32_t since) {
  const int32_t ms = static_cast<int32_t>(now - since);
  return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

}  // namespace

void StaleWatch::Configure(int seconds, const char* hours) {
  uint64_t ranges[kMaxRanges] = {};
  int count = ParseTradingHours(hours, ranges, kMaxRanges);
  if (count < 0) {
    CAutoMutex lock(&mutex_);
    if (hours_told_ != hours) {  // told once, however often the keys are read
      hours_told_ = hours;
      vantor::LogParts(vantor::kLogSkip, "[CDealMktdt::CheckStale]配置项trading_hours[", hours,
                       "]格式有误(应为HH:MM-HH:MM,...),不按交易时段检查");
    }
    count = 0;
  }
  // Each range is one atomic value, so its start and end are read together; the count follows
  // them, so that a larger one does not expose slots still unfilled.
  for (int i = 0; i < count; ++i) ranges_[i].store(ranges[i]);
  range_count_.store(count);
  seconds_.store(seconds > 0 ? seconds : 0);
}

StaleWatch::StaleWatch(StaleClock clock) : clock_(clock) {
  files_[0].path = "mktdt04";  // until a preparation resolves the path
  files_[1].path = "trdses04";
}

void StaleWatch::SetPath(int file, const char* path) {
  // Kept even while the alarm is off: turned on later, it names the file all the same.
  CAutoMutex lock(&mutex_);
  files_[file].path = path;
}

void StaleWatch::SetPhase(int file, const char* status) {
  if (!Enabled() || status == nullptr) return;
  files_[file].phase.store(static_cast<int>(PhaseOfStatus(status)), std::memory_order_relaxed);
}

void StaleWatch::NewVersion(int file) {
  if (!Enabled()) return;
  File& f = files_[file];
  const uint32_t now = clock_.ticks();
  CAutoMutex lock(&mutex_);  // a version is rare beside the checks: the line stays in order
  const uint32_t since = f.base.load();
  f.base.store(now);
  f.refused.clear();
  f.not_ready.clear();
  if (!f.raised.exchange(false)) return;
  vantor::LogParts(vantor::kLogReport, kWho, f.path, "]恢复更新,中断", Elapsed(now, since) / 1000,
                   "秒");
}

void StaleWatch::Refused(int file, const char* reason) {
  if (!Enabled()) return;
  CAutoMutex lock(&mutex_);
  files_[file].refused = reason;
}

void StaleWatch::NotReady(int file, const char* reason) {
  if (!Enabled()) return;
  CAutoMutex lock(&mutex_);
  files_[file].not_ready = reason;
}

bool StaleWatch::WithinHours() const {
  const int count = range_count_.load();
  if (count == 0) return false;
  OsDateTime local;
  clock_.local_time(&local);
  const uint32_t now = static_cast<uint32_t>(local.hour * 3600 + local.minute * 60 + local.second);
  for (int i = 0; i < count; ++i) {
    const uint64_t r = ranges_[i].load();
    // The end is excluded: 24:00 (86400) covers the day through 23:59:59.
    if (now >= (r >> 32) && now < (r & 0xFFFFFFFFu)) return true;
  }
  return false;
}

bool StaleWatch::Watching() const {
  // One file's phase puts both under watch, and it stands until SetPhase replaces it, so a file
  // that stops during trading stays watched.
  for (const File& f : files_) {
    const auto phase = static_cast<MarketPhase>(f.phase.load(std::memory_order_relaxed));
    if (phase == MarketPhase::kTrading || phase == MarketPhase::kClosingAuction) return true;
  }
  return WithinHours();
}

void StaleWatch::Check(int file) {
  const int seconds = seconds_.load(std::memory_order_relaxed);
  if (seconds <= 0) return;
  File& f = files_[file];
  const uint32_t now = clock_.ticks();
  if (!Watching()) {
    f.watched.store(false);  // a break or the night: the next period counts afresh
    return;
  }
  const uint32_t limit = static_cast<uint32_t>(seconds) * 1000u;
  if (f.watched.load() && (f.raised.load() || Elapsed(now, f.base.load()) < limit)) return;

  CAutoMutex lock(&mutex_);
  if (!f.watched.exchange(true)) {
    // A watched period begins: a file raised before stays so, any other counts from now.
    if (!f.raised.load()) f.base.store(now);
    return;
  }
  const uint32_t since = f.base.load();
  if (f.raised.load() || Elapsed(now, since) < limit) return;
  f.raised.store(true);
  std::string why = "no new version";
  if (!f.not_ready.empty()) {
    why = "not ready: " + f.not_ready;
  } else if (!f.refused.empty()) {
    why = "refused: " + f.refused;
  }
  const uint32_t stale = Elapsed(now, since) / 1000;
  OsDateTime local;
  clock_.local_time(&local);
  const int at = local.hour * 3600 + local.minute * 60 + local.second;
  const int from =
      ((at - static_cast<int>(stale % kDaySeconds)) % kDaySeconds + kDaySeconds) % kDaySeconds;
  char hms[16];
  snprintf(hms, sizeof(hms), "%02d:%02d:%02d", from / 3600, from / 60 % 60, from % 60);
  vantor::LogParts(vantor::kLogError, kWho, f.path, "]自", hms, "起", stale,
                   "秒没有新的完整版本,原因: ", why);
}
