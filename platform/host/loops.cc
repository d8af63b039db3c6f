/*
 * Runs the plug-in the way a trading host would, with its call loops on threads of their own,
 * against real files or a simulated day. Events from the host reach either State, which keeps what
 * the screen and the summary show, or FirstPushes, which times the first push of a moved price.
 * The demo and the operator's run share RunLoops; the latency run drives the simulator step by
 * step instead. In each of them the host is loaded, InitHQScan and StartScan come before the
 * loops, and the loops are joined before StopScan, ReleaseHQScan and the unloading.
 */
#include "platform/host/loops.h"

#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/host.h"
#include "platform/sim/simulator.h"

namespace {

std::atomic<bool> g_interrupted{false};
// A signal handler may do very little; it sets the flag, and the main loops look at it between
// their steps. Nothing sets it back, so one Ctrl-C ends the run.
void OnInterrupt(int) { g_interrupted.store(true); }

using Clock = std::chrono::steady_clock;

// What the view shows, gathered from the events.
struct State {
  struct Security {
    std::string name;
    std::string last;     // from 112202
    std::string scanned;  // from the 620025 quote records
    std::string close;
    std::string status;
    std::string trading;  // 112215: board lot / odd lot
  };
  // Guards all the fields below: events are taken in while the main thread renders or compares
  // prices.
  std::mutex mutex;
  std::map<std::string, Security> securities;
  std::map<std::string, int> counts;  // "function/kind"
  std::string quota;
  std::deque<std::string> logs;
  int bad_logs = 0;  // lines at level 4, 8 or 16
  int replies = 0;

  // Folds one event into the view. Logs and replies are dealt with first; a push is counted under
  // its function and kind even when it carries nothing to show, and then its item "8" is sorted by
  // function number into a security's fields or the quota.
  void Take(const Json& e) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string kind = e.value("event", "");
    if (kind == "log") {
      int level = e.value("level", 0);
      if (level == 4 || level == 8 || level == 16) ++bad_logs;
      logs.push_back(std::to_string(level) + " " + e.value("text", ""));
      // The view shows the last six lines; bad_logs goes on counting those dropped.
      if (logs.size() > 6) logs.pop_front();
      return;
    }
    if (kind != "push") {
      // The default is a Json, not a string, because a result may be a number: value() with a
      // string default would throw on it, while comparing two Json values of different types is
      // simply false.
      if (e.value("cmd", "") == "demand" && e.value("result", Json(0)) == "buffer") ++replies;
      return;
    }
    int function = e.value("function", 0);
    counts[std::to_string(function) + "/" + std::to_string(e.value("kind", -1))]++;
    if (!e.contains("items") || !e["items"].contains("8")) return;
    const Json& item = e["items"]["8"];
    if (function == 620025 && item.is_string()) {
      ScanRecord record;  // 0: G, code, price, close, flag; 8: the quota and the statuses
      if (!ParseScanRecord(item, &record)) return;
      // The code and the price are values 1 and 2, so a shorter record is ignored rather than read
      // past its end.
      if (record.kind == '0' && record.values.size() >= 3) {
        securities[record.values[1]].scanned = record.values[2];
      } else if (record.kind == '8') {
        // The quota has two sources, this record and the 112214 push below; the one that came last
        // is shown.
        quota = item.get<std::string>().substr(6);
      }
      return;
    }
    if (!item.is_array() || item.empty()) return;
    const Json& row = item[0];
    std::string code = row.value("stock_code", "");
    if (function == 112202) {
      Security& s = securities[code];
      s.last = row.value("last_price", "");
      s.close = row.value("close_price", "");
      s.status = row.value("hktrade_ctrlstr", "");
    } else if (function == 112211 && e.value("kind", 0) == 1) {
      securities[code].name = row.value("stock_name", "");
    } else if (function == 112215) {
      securities[code].trading =
          row.value("roundlot_ctrlstr", "") + "/" + row.value("oddlot_ctrlstr", "");
    } else if (function == 112214 && row.value("action_in", "") == "2") {
      quota = row.value("surplus_quota", "") + " of " + row.value("total_quota", "") + " (status " +
              row.value("hkquota_status", "") + ")";
    }
  }

  void Render(double seconds, int rewrites) {
    std::lock_guard<std::mutex> lock(mutex);
    // The escape codes move the cursor home and clear the screen. The whole picture is gathered in
    // one string and written at once, so no half-drawn table stays visible.
    std::string out = "\x1b[H\x1b[2J";
    char line[256];
    snprintf(line, sizeof(line), "vantor — 港股通 (market G)   %.1f s   simulator rewrites: %d\n\n",
             seconds, rewrites);
    out += line;
    out += "code   name                 last        change   status  trade\n";
    for (const auto& [code, s] : securities) {
      // An entry may exist without a 112202 price, made by a name, a trading state or a scan
      // record; it is left out until that price comes.
      if (s.last.empty()) continue;
      double last = atof(s.last.c_str()), close = atof(s.close.c_str());
      // A missing close reads as 0 and gives a change of 0 instead of a division by zero. A last
      // of 102 on a close of 100 shows +2.00%.
      double change = close > 0 ? (last - close) / close * 100 : 0;
      // printf pads by bytes, which would misalign Chinese names, so the padding is an empty
      // string of computed width: four Chinese characters are 12 bytes but 8 columns, and get 12
      // blanks.
      snprintf(line, sizeof(line), "%-6s %s%*s %10s %+8.2f%%  %-6s  %s\n", code.c_str(),
               s.name.c_str(), static_cast<int>(20 - Width(s.name)), "", s.last.c_str(), change,
               s.status.c_str(), s.trading.c_str());
      out += line;
    }
    out += "\nmessages (function/kind):";
    for (const auto& [key, n] : counts) out += "  " + key + "=" + std::to_string(n);
    out += "\nquota: " + quota + "\nreplies: " + std::to_string(replies) + "\n\nlog:\n";
    for (const std::string& l : logs) out += "  " + l + "\n";
    std::cout << out << std::flush;
  }

  // Display width of UTF-8 text: CJK characters take two columns.
  static size_t Width(const std::string& s) {
    size_t w = 0;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // The lead byte tells the length of the sequence. Sequences of three or four bytes count as
      // two columns, so "港A" is 4 bytes and 3 columns.
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      w += n >= 3 ? 2 : 1;
      i += n;
    }
    // The cap is the width of the name column, so Render's padding cannot become negative.
    return std::min<size_t>(w, 20);
  }
};

// The local date as YYYYMMDD. The demo's quotes must bear it, because its INI switches on the
// check that refuses another day's.
std::string Today() {
  time_t now = time(nullptr);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y%m%d", localtime(&now));
  return buf;
}

std::string DirectoryOf(const std::string& plugin) {
  // Both separators count, whatever the platform. "/opt/p.so" gives "/opt", a bare "p.so" gives
  // ".", and "/p.so" gives an empty text, which still works once "/" and a file name are added.
  size_t cut = plugin.find_last_of("/\\");
  return cut == std::string::npos ? "." : plugin.substr(0, cut);
}

// The host's call loops on their threads: the TimeCall cycle (a second's pause after each
// cycle), the RealCall loop (100 ms after each full pass), and a 391 (cycling through codes)
// and a 392 request every second. The scan thread is the plug-in's own (StartScan).
class CallLoops {
 public:
  // Destroying a std::thread that was not joined ends the program, so every way out has to pass
  // through Stop.
  ~CallLoops() { Stop(); }

  // Starts the three threads and returns at once. They use host and its function pointers until
  // Stop returns, so the host must stay loaded that long.
  void Start(Host* host, std::vector<std::string> codes) {
    // The demand loop takes the index modulo the number of codes, which must therefore not be 0.
    if (codes.empty()) codes.push_back("00700");
    const PluginApi& api = host->api();
    stop_.store(false);
    threads_.emplace_back([this, &api] {
      while (!stop_.load()) {
        int rc = api.TimeCall(0);
        // A result of 1 ends a cycle and earns the long pause; after any other the next call
        // follows in a millisecond. A TimeCall that is switched off answers 1 too, so it does not
        // spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(rc == 1 ? 1000 : 1));
      }
    });
    threads_.emplace_back([this, &api] {
      while (!stop_.load()) {
        // Any other result means the pass is not over, and the next call follows without a pause.
        if (api.RealCall() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    threads_.emplace_back([this, host, codes] {
      for (size_t i = 0; !stop_.load(); ++i) {
        host->Emit(host->Demand(391, codes[i % codes.size()].c_str(), 33));
        host->Emit(host->Demand(392, nullptr, 33));
        // The second is slept in steps of 20 ms so that Stop need not wait it out.
        for (int waited = 0; waited < 1000 && !stop_.load(); waited += 20) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    });
  }

  void Stop() {
    stop_.store(true);
    // Each join waits for the call in progress to return. With the list emptied afterwards a
    // second Stop does nothing, and Start may be used again.
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The loops, until the duration is over or Ctrl-C. sim may be null (real files).
int RunLoops(Host& host, State& state, const LoopOptions& options, vantor::sim::Simulator* sim,
             const std::string& folder) {
  const PluginApi& api = host.api();
  // InitHQScan is called while this object is built, so the plug-in is initialised before
  // StartScan below.
  Json init = {{"cmd", "init"}, {"result", api.InitHQScan("", 0, 0, host.config())}};
  host.Emit(init);
  api.StartScan(0, 1, 0, 0);
  std::vector<std::string> codes;
  if (sim != nullptr) {
    // Without a simulator the list stays empty, and CallLoops falls back on its one default code.
    for (const auto& s : sim->Snapshot().securities) codes.push_back(s.code);
  }
  CallLoops loops;
  loops.Start(&host, codes);

  auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // A duration of 0 means until Ctrl-C. The time is checked once a step, so a run can last up to
  // one step longer than asked.
  while (!g_interrupted.load() && (options.duration_s == 0 || elapsed() < options.duration_s)) {
    if (!options.json && !options.quiet) state.Render(elapsed(), sim != nullptr ? sim->ticks() : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(options.json ? 50 : 500));
  }
  int lost = 0;
  Json final_prices = Json::object();
  if (sim != nullptr) {
    // The simulator stops first, while the loops and the scan still run: the prices are then
    // final, and the plug-in has the chance to catch up with them.
    sim->Stop();
    // At least one quiet sweep and scan; on a loaded machine up to ten seconds, until the
    // host's view is the final file.
    const auto quiet = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double waited = std::chrono::duration<double>(Clock::now() - quiet).count();
      // Less than 1.5 seconds proves nothing, so no comparison is made yet. After that it is
      // repeated about every 100 ms until no price is missing or ten seconds have passed.
      if (waited < 1.5) continue;
      std::lock_guard<std::mutex> lock(state.mutex);
      // Counted afresh in each round, so the result is what the last comparison found.
      lost = 0;
      for (const auto& s : sim->Snapshot().securities) {
        std::string price = vantor::gen::Price(s.price);
        final_prices[s.code] = price;
        const State::Security& seen = state.securities[s.code];
        // A price must have arrived both ways, by 112202 and by the scan's records. A security
        // never heard of gets an empty entry from the look-up above and counts as lost.
        if (seen.last != price || seen.scanned != price) ++lost;
      }
      if (lost == 0 || waited > 10) break;
    }
  }
  // The loops' threads call into the plug-in, so they are joined before the scan is stopped and
  // its resources released.
  loops.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  Json summary = {{"event", "summary"}, {"seconds", elapsed()}, {"folder", folder}};
  {
    // The lock must end with this block: Render takes the same mutex, and so does State::Take for
    // an emitted summary, and one thread cannot lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(state.mutex);
    summary["counts"] = state.counts;
    summary["replies"] = state.replies;
    summary["problem_logs"] = state.bad_logs;
  }
  if (sim != nullptr) {
    summary["rewrites"] = sim->ticks();
    summary["lost"] = lost;
    summary["final_prices"] = final_prices;
  }
  if (options.json || options.quiet) {
    host.Emit(summary);
  } else {
    state.Render(elapsed(), sim != nullptr ? sim->ticks() : 0);
    std::cout << "\nsummary: " << summary["counts"].dump() << ", replies " << state.replies;
    if (sim != nullptr) std::cout << ", rewrites " << sim->ticks() << ", prices lost " << lost;
    std::cout << "\nfiles in " << folder << "\n";
  }
  // The exit code is 3 when final prices were lost; without a simulator nothing is compared and it
  // is 0.
  return lost == 0 ? 0 : 3;
}

// Builds the callback the Host gives its events to. The options are copied into it but state is
// only pointed to, so state must outlive the host; the callers declare it first for that reason.
Host::Output OutputFor(const LoopOptions& options, State* state) {
  return [json = options.json, quiet = options.quiet, observer = options.observer,
          state](const Json& event) {
    // The view is brought up to date before the observer sees the event and before anything is
    // printed.
    state->Take(event);
    if (observer) observer(event);
    if (json || (quiet && event.value("event", "") == "summary"))
      std::cout << event.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  };
}

}  // namespace

namespace {

// The demo's folder: today's sample files written by a simulator, and the INI over them.
struct DemoDay {
  std::string folder;
  std::string ini;
  vantor::analyzer::Template tmpl;
  std::unique_ptr<vantor::sim::Simulator> sim;

  // Prepares a day in steps that build on each other: the folder, the template, the simulator made
  // from it, the first set of files, and last the INI that points at them. On false *error says
  // why, and the host must not be loaded.
  bool Make(const std::string& plugin_path, const LoopOptions& options, std::string* error) {
    folder = options.folder;
    if (folder.empty()) {
      // The time in the name gives demos started in different seconds folders of their own.
      folder = (std::filesystem::temp_directory_path() /
                ("vantor-demo-" + std::to_string(static_cast<long>(time(nullptr)))))
                   .string();
    }
    std::filesystem::create_directories(folder);
    // The template lies beside the plug-in.
    if (!vantor::analyzer::LoadTemplate(DirectoryOf(plugin_path) + "/HGTTemplate.xml", &tmpl,
                                        error)) {
      return false;
    }
    vantor::sim::Options sim_options;
    sim_options.dir = folder;
    sim_options.interval_ms = options.interval_ms;
    sim_options.in_place = options.in_place;
    sim_options.in_place_chunk = options.in_place_chunk;
    sim_options.on_version = options.on_version;
    sim = std::make_unique<vantor::sim::Simulator>(tmpl, sim_options,
                                                   vantor::sim::SampleMarket(Today()));
    if (!sim->WriteDay(error)) return false;
    ini = folder + "/vantor.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a host reads it. MMDD is written as it stands; the plug-in replaces it by the date.
    std::ofstream(ini) << "[exchange_enable]\nvantor.dll_G_enable=1\n[miscconfig]\nenable_quick=0\n"
                       << "[HGTHQ]\nmktdt04=" << folder << "/mktdt04.txt\ntrdses04=" << folder
                       << "/trdses04.txt\nreff04=" << folder << "/reff04MMDD.txt\nzxjc=" << folder
                       << "/zxjcMMDD.txt\nexra04=" << folder << "/exra04MMDD.txt\n"
                       << "[init_date]\ncheck_init_date=1\n";
    return true;
  }
};

// When each (code, price) was first pushed since the current rewrite, and by which
// function; the rewrite then looks up the price it moved.
struct FirstPushes {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, std::pair<Clock::time_point, int>> first_seen;
  // Set by the simulator's hook and read after the matching push, both under the mutex.
  Clock::time_point written{};

  // The simulator's hook: the time mktdt04 is written, where each latency starts.
  void Written(const std::string& name) {
    // The other files' versions must not move the starting point, since the prices timed are those
    // in mktdt04.
    if (name != "mktdt04.txt") return;
    std::lock_guard<std::mutex> lock(mutex);
    written = Clock::now();  // just before the write-aside and the rename
  }

  // The host's output: notes each price pushed by RealCall's 112202 or the scan's 620025.
  void Take(const Json& e) {
    if (e.value("event", "") != "push" || !e.contains("items") || !e["items"].contains("8")) return;
    const int function = e.value("function", 0);
    const Json& item = e["items"]["8"];
    std::string pushed_code, pushed_price;
    // The two functions carry a price in different shapes, an array of rows and a scan record;
    // both are brought to the same code and price, so either can be the first.
    if (function == 112202 && item.is_array() && !item.empty()) {
      pushed_code = item[0].value("stock_code", "");
      pushed_price = item[0].value("last_price", "");
    } else if (ScanRecord record; function == 620025 && item.is_string() &&
                                  ParseScanRecord(item, &record) && record.kind == '0' &&
                                  record.values.size() >= 3) {
      pushed_code = record.values[1];
      pushed_price = record.values[2];
    } else {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so the earliest push counts: if 112202 brings a
    // price after 12 ms and 620025 the same one after 30, the 12 ms and 112202 stay.
    first_seen.emplace(pushed_code + "|" + pushed_price, std::make_pair(Clock::now(), function));
    arrived.notify_all();
  }
};

// The first price a rewrite moved, as the "code|price" key pushes are noted by; empty when
// it moved none.
std::string FirstMoved(const vantor::gen::Market& before, const vantor::gen::Market& after) {
  std::string moved_code, moved_price;
  for (size_t k = 0; k < after.securities.size(); ++k) {
    std::string p = vantor::gen::Price(after.securities[k].price);
    if (p != vantor::gen::Price(before.securities[k].price)) {
      moved_code = after.securities[k].code;
      moved_price = p;
      break;
    }
  }
  if (moved_code.empty()) return std::string();
  return moved_code + "|" + moved_price;
}

// Rewrites mktdt04 until the given number of rewrites moved a price, timing each from the
// write to the moved price's first push. Returns how many were never pushed.
int MeasureRewrites(vantor::sim::Simulator& sim, FirstPushes& pushes, int rewrites,
                    std::vector<double>* latencies, std::map<int, int>* first_by,
                    std::string* error) {
  using Ms = std::chrono::duration<double, std::milli>;
  int lost = 0;
  // The seed is fixed, so the sequence of pauses is the same in each run.
  vantor::gen::Rng rng(17);
  // Rewrites that happen to move no price are not counted.
  while (static_cast<int>(latencies->size()) + lost < rewrites && !g_interrupted.load()) {
    const vantor::gen::Market before = sim.Snapshot();
    {
      std::lock_guard<std::mutex> lock(pushes.mutex);
      // Cleared before the rewrite, so that an old push of the same price cannot be taken for the
      // new one. Clearing after it could throw away a push that came quickly.
      pushes.first_seen.clear();
    }
    // The rewrite moves some prices; the first moved one is watched for.
    sim.Tick(error);
    const std::string key = FirstMoved(before, sim.Snapshot());
    if (key.empty()) continue;
    // A push may arrive before this lock is taken; wait_for tests the condition before it sleeps,
    // so that push is found at once.
    std::unique_lock<std::mutex> lock(pushes.mutex);
    if (pushes.arrived.wait_for(lock, std::chrono::seconds(5),
                                [&] { return pushes.first_seen.count(key); })) {
      // The wait returns with the mutex held, so the entry and the time of writing can be read
      // together.
      latencies->push_back(Ms(pushes.first_seen[key].first - pushes.written).count());
      ++(*first_by)[pushes.first_seen[key].second];
    } else {
      ++lost;  // never pushed within five seconds
    }
    // Unlocked before the pause, or pushes would be held up in Take for as long as it lasts.
    lock.unlock();
    // The varying pause keeps the rewrites from falling into step with the plug-in's own loops,
    // which would favour some latencies.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng.Below(50)));
  }
  return lost;
}

// The latency run's one JSON line: the percentiles of the (sorted in place) latencies.
void PrintLatencies(std::vector<double>* latencies, const std::map<int, int>& first_by, int lost) {
  std::sort(latencies->begin(), latencies->end());
  const std::vector<double>& sorted = *latencies;
  // Takes the value at position q times the count, rounded down and kept within the list. Of 10
  // latencies the median is the sixth, and both p90 and p99 are the largest; with none measured it
  // is 0.
  auto at = [&](double q) {
    return sorted.empty()
               ? 0.0
               : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
  };
  // The rewrites reported are those that moved a price, measured and lost together. The map has
  // integer keys, so the library writes it as pairs, such as [[112202,40],[620025,10]].
  Json out = {{"event", "latency"},
              {"rewrites", sorted.size() + static_cast<size_t>(lost)},
              {"measured", sorted.size()},
              {"lost", lost},
              {"median_ms", at(0.5)},
              {"p90_ms", at(0.9)},
              {"p99_ms", at(0.99)},
              {"max_ms", sorted.empty() ? 0.0 : sorted.back()},
              {"first_push_by_function", first_by}};
  std::cout << out.dump() << std::endl;
}

}  // namespace

// Returns 1 when the day or the plug-in cannot be set up, otherwise what RunLoops found. The day
// and the state are declared before the host, so they are still there when it is destroyed.
int RunDemo(const std::string& plugin_path, const LoopOptions& options) {
  signal(SIGINT, OnInterrupt);
  DemoDay day;
  std::string error;
  if (!day.Make(plugin_path, options, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  State state;
  Host host(OutputFor(options, &state));
  if (!host.Load(plugin_path, day.ini, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  // Started only once the host is loaded; the first set of files is already on disk, so the
  // plug-in has a complete day to begin with.
  day.sim->Start();
  int rc = RunLoops(host, state, options, day.sim.get(), day.folder);
  host.Unload();
  return rc;
}

int RunLatency(const std::string& plugin_path, const LoopOptions& options, int rewrites) {
  // Declared first because the simulator's hook and the host's output both refer to it and must
  // not outlive it.
  FirstPushes pushes;
  LoopOptions day_options = options;
  day_options.on_version = [&](const std::string& name, const std::string&) {
    pushes.Written(name);
  };
  DemoDay day;
  std::string error;
  if (!day.Make(plugin_path, day_options, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  // The events go to the timing alone; the one line printed is the result at the end.
  Host host([&](const Json& e) { pushes.Take(e); });
  if (!host.Load(plugin_path, day.ini, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  const PluginApi& api = host.api();
  api.InitHQScan("", 0, 0, host.config());
  api.StartScan(0, 1, 0, 0);
  CallLoops loops;
  loops.Start(&host, {"00700"});
  // The first sweep pushes prices that no rewrite moved; they should be through before the timing
  // begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first sweep and scan

  std::vector<double> latencies;
  std::map<int, int> first_by;
  // The simulator is not started on its own thread here, so each rewrite is a Tick made by this
  // call and can be paired with its push.
  const int lost = MeasureRewrites(*day.sim, pushes, rewrites, &latencies, &first_by, &error);
  loops.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  host.Unload();
  PrintLatencies(&latencies, first_by, lost);
  return lost == 0 ? 0 : 3;
}

int RunOperator(const std::string& plugin_path, const std::string& config_path,
                const LoopOptions& options) {
  signal(SIGINT, OnInterrupt);
  State state;
  Host host(OutputFor(options, &state));
  std::string error;
  if (!host.Load(plugin_path, config_path, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  // With no simulator there are no known final prices to compare, so once the plug-in is loaded
  // the result is 0.
  int rc = RunLoops(host, state, options, nullptr, "");
  host.Unload();
  return rc;
}
