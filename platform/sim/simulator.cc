/*
 * Moves a market one step at a time and writes it out as exchange files. Tick changes market_,
 * makes both real-time files from it as Versions, then saves them by replacement or in slow
 * chunks; Start repeats Tick on a thread until Stop. mutex_ guards market_ and stays held while
 * the files are written, so the methods ending in Locked expect their caller to hold it. Only the
 * day's writing creates the output folder, so WriteDay belongs before the first Tick.
 */
#include "platform/sim/simulator.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "external/osal.h"
#include "platform/host/os/files.h"
#include "platform/osal/calendar.h"
#include "support/local_date.h"

namespace vantor::sim {
namespace {

// The day's phases by rewrite, as the market status of both headers.
const char* StatusAt(int tick) {
  // Two ticks share an entry and the table wraps: tick 1 gives 101, ticks 2 to 11 give 102, 12 and
  // 13 give 103, 14 to 17 give 107, 18 and 19 give 0, and tick 20 starts over at 101.
  static const char* const kPhases[] = {"101", "102", "102", "102", "102",
                                        "102", "103", "107", "107", "0"};
  return kPhases[static_cast<size_t>(tick / 2) % (sizeof(kPhases) / sizeof(kPhases[0]))];
}

std::string Mmdd(const std::string& date) { return date.size() == 8 ? date.substr(4) : "0000"; }

// Whether elapsed_ms falls in the window of for_s seconds from after_s; never when for_s is 0.
bool InWindow(uint32_t elapsed_ms, int after_s, int for_s) {
  // In 64 bits, as large seconds times 1000 could pass 32. The window is half-open: after_s 5 and
  // for_s 3 cover 5000 to 7999 ms.
  const uint64_t from = 1000ull * static_cast<uint64_t>(std::max(0, after_s));
  return for_s > 0 && elapsed_ms >= from &&
         elapsed_ms < from + 1000ull * static_cast<uint64_t>(for_s);
}

}  // namespace

std::string NextDate(const std::string& date) {
  // The date needs at least 6 characters, since substr throws when it starts past the end.
  int y = atoi(date.substr(0, 4).c_str()), m = atoi(date.substr(4, 2).c_str()),
      d = atoi(date.substr(6, 2).c_str());
  NextDay(&y, &m, &d);
  char buf[16];
  snprintf(buf, sizeof(buf), "%04d%02d%02d", y % 10000, m % 100, d % 100);
  return buf;
}

gen::Market SampleMarket(const std::string& date) {
  gen::Market m;
  m.date = date;
  m.time = "09:30:00.000";
  m.status = "101";
  m.securities = gen::SampleSecurities();
  m.volatility_control = true;
  return m;
}

Simulator::Simulator(const analyzer::Template& tmpl, Options options, gen::Market market)
    : template_(tmpl), options_(std::move(options)), market_(std::move(market)) {
  start_ticks_.store(OsGetTickCount());
  // Every row stamped with the opening's time; a tick stamps the rows it changes.
  for (gen::Security& s : market_.securities) {
    if (s.stamp.empty()) s.stamp = market_.time;
    if (s.status_stamp.empty()) s.status_stamp = market_.time;
  }
  // Applied here too, so that a WriteDay before the first Tick already carries the held status.
  if (!options_.faults.status_hold.empty()) {
    market_.status = options_.faults.status_hold;
    market_.closing_auction = market_.status == "107";
  }
}

Simulator::~Simulator() { Stop(); }

void Simulator::Save(const Version& version) {
  const std::string path = options_.dir + "/" + version.name;
  const std::string& bytes = version.bytes;
  if (!options_.in_place) {
    // Readers see the old or the new file, never a mix.
    std::string error;
    const bool seen = options_.on_replacing && version.tear == gen::Tear::kNone;
    vantor::host_os::ReplaceFile(
        path, bytes,
        [&] {
          if (seen) options_.on_replacing(version.name);
        },
        &error);
    return;
  }
  // In place and slowly, to exercise readers against half-written files. The pauses are the
  // OS layer's, so that a test's clock can hold a file half-written.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // At least 1, or the loop would not advance. With 4096, 10000 bytes go out as 4096, 4096 and
  // 1808, each flushed so that readers can see the part so far.
  const size_t chunk = std::max<size_t>(1, options_.in_place_chunk);
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(chunk, bytes.size() - at)));
    out.flush();
    if (options_.in_place_chunk_ms > 0) OsSleep(static_cast<uint32_t>(options_.in_place_chunk_ms));
  }
}

bool Simulator::MakeLocked(const std::string& layout, const std::string& name, gen::Tear tear,
                           Version* version, std::string* error) {
  version->name = name;
  version->tear = tear;
  version->made = gen::WriteFile(template_, layout, market_, tear, &version->bytes, error);
  return version->made;
}

void Simulator::SaveVersion(const Version& version) {
  if (!version.made) return;
  // on_version runs with mutex_ held: calling Snapshot, Prices or NewDay from it would deadlock.
  if (options_.on_version && version.tear == gen::Tear::kNone) {
    options_.on_version(version.name, version.bytes);
  }
  Save(version);
}

bool Simulator::WriteLocked(const std::string& layout, const std::string& name, std::string* error,
                            gen::Tear tear) {
  Version version;
  if (!MakeLocked(layout, name, tear, &version, error)) return false;
  SaveVersion(version);
  return true;
}

bool Simulator::RewriteLocked(const std::string& layout, uint32_t elapsed_ms, Version* version,
                              std::string* error) {
  const std::string name = layout + ".txt";
  const Faults& f = options_.faults;
  // True with nothing made: holding back is no failure. The pause is looked at first, so where it
  // overlaps the corrupt window on the same file, the corrupt version waits for the pause to end,
  // and is dropped if its own window has closed by then.
  if (layout == f.pause_file && InWindow(elapsed_ms, f.pause_after_s, f.pause_for_s)) {
    return true;
  }
  if (layout == f.corrupt_file) {
    if (InWindow(elapsed_ms, f.corrupt_after_s, f.corrupt_for_s)) {
      // Written once: a bad file that stands unchanged, not a writer still at work.
      if (corrupt_written_) return true;
      corrupt_written_ = true;
      return MakeLocked(layout, name, gen::Tear::kBadChecksum, version, error);
    }
    corrupt_written_ = false;
  }
  return MakeLocked(layout, name, gen::Tear::kNone, version, error);
}

bool Simulator::WriteDay(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteDayLocked(error);
}

bool Simulator::WriteDayLocked(std::string* error) {
  std::filesystem::create_directories(options_.dir);
  const std::string mmdd = Mmdd(market_.date);
  return WriteLocked("reff04", "reff04" + mmdd + ".txt", error) &&
         WriteLocked("zxjc", "zxjc" + mmdd + ".txt", error) &&
         WriteLocked("exra04", "exra04" + mmdd + ".txt", error) &&
         WriteLocked("mktdt04", "mktdt04.txt", error) &&
         WriteLocked("trdses04", "trdses04.txt", error);
}

bool Simulator::Tick(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.follow_clock) {
    char today[9];
    LocalDateText(today);
    // NewDayLocked, as mutex_ is held already. It writes all five files, so the first step of a
    // new day writes the real-time pair twice.
    if (market_.date != today && !NewDayLocked(today, error)) return false;
  }
  int tick = ++ticks_;
  char time[16];
  // Each tick is 3 seconds of market time whatever interval_ms is: tick 20 gives 34260 seconds,
  // 09:31:00.000.
  int seconds = 9 * 3600 + 30 * 60 + tick * 3;
  snprintf(time, sizeof(time), "%02d:%02d:%02d.000", (seconds / 3600) % 24, (seconds / 60) % 60,
           seconds % 60);
  market_.time = time;  // first: the rows that change now are stamped with it
  gen::MoveMarket(&market_, options_.permille,
                  options_.seed * 1000003u + static_cast<uint64_t>(tick));
  market_.status =
      options_.faults.status_hold.empty() ? StatusAt(tick) : options_.faults.status_hold;
  market_.closing_auction = market_.status == std::string("107");
  // Quota used by the day's buying, never below zero.
  market_.quota_left = std::max<int64_t>(0, market_.quota_left - 12345678 * (tick % 7 + 1));
  market_.quota_status = market_.quota_left > 0 ? "1" : "2";
  // A security changes status now and then.
  gen::Security& s = market_.securities[static_cast<size_t>(tick) % market_.securities.size()];
  s.sell_status = s.sell_status == "1" ? "0" : "1";
  s.status_stamp = market_.time;
  // Unsigned subtraction stays right when the 32-bit count wraps: a start at 4294967000 and a
  // reading of 704 give 1000 ms.
  const uint32_t elapsed_ms = OsGetTickCount() - start_ticks_.load();
  // Both versions are made before either is written: the two files change as close together
  // as the exchange's do, and a reader woken by the first does not share the machine with
  // the making of the second.
  Version quotes, sessions;
  if (!RewriteLocked("mktdt04", elapsed_ms, &quotes, error)) return false;
  const bool made = RewriteLocked("trdses04", elapsed_ms, &sessions, error);
  SaveVersion(quotes);
  if (!made) return false;
  SaveVersion(sessions);
  return true;
}

// A running thread must be stopped first: assigning over a joinable std::thread ends the process.
void Simulator::Start() {
  stop_.store(false);
  start_ticks_.store(OsGetTickCount());
  thread_ = std::thread([this] {
    auto next = std::chrono::steady_clock::now();
    while (!stop_.load()) {
      std::string error;
      Tick(&error);
      next += std::chrono::milliseconds(options_.interval_ms);
      auto now = std::chrono::steady_clock::now();
      // A late tick moves the schedule up to now instead of catching up in a burst: with a 500 ms
      // interval and a 700 ms tick, the next starts at 700 and the one after is due at 1200.
      if (next < now) next = now;
      while (!stop_.load() && std::chrono::steady_clock::now() < next) {
        // Slices of at most 10 ms, so that Stop does not wait out a long interval.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            next - now, std::chrono::milliseconds(10)));
        now = std::chrono::steady_clock::now();
      }
    }
  });
}

void Simulator::Stop() {
  stop_.store(true);
  // Waits for the tick in progress. Nothing is joinable before Start or after an earlier Stop, so
  // the destructor can call this in either case.
  if (thread_.joinable()) thread_.join();
}

gen::Market Simulator::Snapshot() const {
  // Tick holds the lock until its files are written, so this can wait through a slow in-place
  // write, but never sees a half-moved market.
  std::lock_guard<std::mutex> lock(mutex_);
  return market_;
}

std::vector<double> Simulator::Prices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<double> prices;
  prices.reserve(market_.securities.size());
  for (const gen::Security& s : market_.securities) prices.push_back(s.price);
  return prices;
}

bool Simulator::NewDay(const std::string& date, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return NewDayLocked(date, error);
}

bool Simulator::NewDayLocked(const std::string& date, std::string* error) {
  market_.date = date;
  market_.quota_left = market_.quota_total;
  for (gen::Security& s : market_.securities) {
    s.pre_close = s.price;
    s.volume = 0;
    s.turnover = 0;
    // Neither market_.time nor the tick count is reset: after 40 ticks the rows are stamped
    // 09:32:00.000.
    s.stamp = s.status_stamp = market_.time;
  }
  return WriteDayLocked(error);
}

}  // namespace vantor::sim
