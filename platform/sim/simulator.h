// vantor-sim's engine: keeps a folder's mktdt04.txt and trdses04.txt moving like the
// exchange does (prices, volumes, market status through the day, quota usage, statuses,
// closing-auction limits), and writes the day's dated reference files.
#ifndef VANTOR_PLATFORM_SIM_SIMULATOR_H_
#define VANTOR_PLATFORM_SIM_SIMULATOR_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/analyzer/layout.h"
// Its files are replaced at once by the host's OS layer (ReplaceFile), as its callers' are.
#include "platform/host/os/files.h"
#include "platform/sim/generator.h"

namespace vantor::sim {

// What the simulator can do wrong on purpose, as a feed does on a bad day. Seconds count from
// the start.
struct Faults {
  // A stalled feed: for pause_for_s seconds from pause_after_s, the real-time file pause_file
  // ("mktdt04" or "trdses04") is not rewritten. No pause while pause_for_s is 0.
  std::string pause_file = "mktdt04";
  int pause_after_s = 0;
  int pause_for_s = 0;
  // A bad version left in place: at corrupt_after_s, corrupt_file is written once with a wrong
  // CheckSum (the analyzer refuses it) and left so for corrupt_for_s seconds; then the
  // rewrites go on. None while corrupt_for_s is 0.
  std::string corrupt_file = "mktdt04";
  int corrupt_after_s = 0;
  int corrupt_for_s = 0;
  // Every header's MktStatus, held instead of moving through the day's phases; empty: the
  // phases.
  std::string status_hold;
};

struct Options {
  std::string dir;        // where the files are written
  int interval_ms = 500;  // between rewrites
  int permille = 100;     // securities whose price moves per rewrite, per thousand
  uint64_t seed = 1;
  bool in_place = false;         // rewrite in place, slowly, instead of write-then-rename
  int in_place_chunk_ms = 2;     // in place: pause between chunks, by OsSleep
  size_t in_place_chunk = 4096;  // in place: bytes written at a time
  Faults faults;
  // The trading day follows the local date by the OS layer's clock: the first rewrite after
  // local midnight starts the new day (NewDay), so the dated names and the headers' dates are
  // the new day's as the exchange's are. Off: the market's date stays until NewDay.
  bool follow_clock = false;
  // Sees every complete version (file name, bytes) before it is written.
  std::function<void(const std::string&, const std::string&)> on_version;
  // Sees the file name of every complete version written atomically, once it is written
  // aside and just before it takes the name.
  std::function<void(const std::string&)> on_replacing;
};

class Simulator {
 public:
  Simulator(const analyzer::Template& tmpl, Options options, gen::Market market);
  ~Simulator();

  // Writes the day's reference files (dated names) and both real-time files once.
  bool WriteDay(std::string* error);
  // One exchange step: moves the market and rewrites both real-time files (after a new day's
  // reference files, when it is the first step after local midnight and the day follows the
  // clock).
  bool Tick(std::string* error);
  // Ticks on a thread until Stop, one tick starting every interval (or at once after a
  // slower one). The pause and the corrupt version count their seconds from here (from the
  // construction when ticked by hand), by the OS layer's ticks.
  void Start();
  void Stop();

  // The market as last written, and how many rewrites there were.
  gen::Market Snapshot() const;
  // The securities' prices as last written, in the market's order: what moved, without a
  // copy of the whole market.
  std::vector<double> Prices() const;
  int ticks() const { return ticks_.load(); }
  // A new trading day: the date moves on and the reference files are written anew. The
  // securities and their prices carry over (the day's last price is the next day's previous
  // close); the day's volumes and the quota start again.
  bool NewDay(const std::string& date, std::string* error);

 private:
  bool WriteDayLocked(std::string* error);
  bool NewDayLocked(const std::string& date, std::string* error);
  // A file's version as made, before it is written; none when held back.
  struct Version {
    bool made = false;
    std::string name;
    std::string bytes;
    gen::Tear tear = gen::Tear::kNone;
  };
  bool MakeLocked(const std::string& layout, const std::string& name, gen::Tear tear,
                  Version* version, std::string* error);
  bool WriteLocked(const std::string& layout, const std::string& name, std::string* error,
                   gen::Tear tear = gen::Tear::kNone);
  // A tick's version of one real-time file: as usual, held back by the pause, or the
  // corrupt version once.
  bool RewriteLocked(const std::string& layout, uint32_t elapsed_ms, Version* version,
                     std::string* error);
  void SaveVersion(const Version& version);
  void Save(const Version& version);

  const analyzer::Template& template_;
  const Options options_;
  mutable std::mutex mutex_;
  gen::Market market_;
  std::atomic<int> ticks_{0};
  std::atomic<uint32_t> start_ticks_{0};
  bool corrupt_written_ = false;  // the corrupt version of the current window is on disk
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The calendar day after a "YYYYMMDD" date.
std::string NextDate(const std::string& date);

// The sample securities on a given date, at the opening.
gen::Market SampleMarket(const std::string& date);

}  // namespace vantor::sim

#endif  // VANTOR_PLATFORM_SIM_SIMULATOR_H_
