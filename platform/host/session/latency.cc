#include "platform/host/session/latency.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/host/core/host.h"
#include "platform/host/session/call_loops.h"
#include "platform/host/session/demo_day.h"
#include "platform/host/session/latency_route.h"
#include "platform/host/session/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// When each (code, price) was first pushed since the current rewrite, and by which
// function; once the rewrite's moved prices are known, which of them are still awaited. A
// push costs one lookup, and the measuring thread wakes once, when the last awaited one
// came: on a shared core a wait that looked the whole list over at every push would slow
// the very pushes it times.
struct FirstPushes {
  using Arrival = std::pair<Clock::time_point, int>;
  std::mutex mutex;
  std::condition_variable arrived;
  std::unordered_map<std::string, Arrival> first_seen;
  std::unordered_set<std::string> awaited;
  bool watching = false;         // awaited holds the rewrite's moved prices
  Arrival latest{};              // the latest first push among those that came
  Clock::time_point written{};   // mktdt04's write began
  Clock::time_point in_place{};  // written aside, it takes the name: readers may see it

  // The simulator's hooks: the times mktdt04 is written and renamed.
  void Written(const std::string& name) {
    if (name != "mktdt04.txt") return;
    std::lock_guard<std::mutex> lock(mutex);
    written = Clock::now();  // just before the write-aside and the rename
  }
  void Replacing(const std::string& name) {
    if (name != "mktdt04.txt") return;
    std::lock_guard<std::mutex> lock(mutex);
    in_place = Clock::now();  // just before the rename
  }

  // A new rewrite: nothing pushed for it yet, nothing awaited.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    first_seen.clear();
    awaited.clear();
    watching = false;
    latest = Arrival{};
  }

  // Awaits the given "code|price" keys, of which some may have been pushed already.
  void Await(const std::vector<std::string>& keys) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& key : keys) {
      const auto it = first_seen.find(key);
      if (it == first_seen.end()) {
        awaited.insert(key);
      } else {
        Note(it->second);
      }
    }
    watching = true;
  }

  // Waits up to bound for every awaited key: the latest of their first pushes into *out;
  // false when one never came.
  bool Wait(std::chrono::seconds bound, Arrival* out) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!arrived.wait_for(lock, bound, [&] { return awaited.empty(); })) return false;
    *out = latest;
    return true;
  }

  // The host's output: notes each price pushed by RealCall's 112202 or the scan's 620025.
  void Take(const Json& e) {
    if (e.value("event", "") != "push" || !e.contains("items") || !e["items"].contains("8")) return;
    const int function = e.value("function", 0);
    const Json& item = e["items"]["8"];
    std::string pushed_code, pushed_price;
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
    std::string key = pushed_code + "|" + pushed_price;
    std::lock_guard<std::mutex> lock(mutex);
    const auto [it, first] = first_seen.emplace(std::move(key), Arrival(Clock::now(), function));
    if (!first || !watching || awaited.erase(it->first) == 0) return;
    Note(it->second);
    if (awaited.empty()) arrived.notify_all();
  }

 private:
  void Note(const Arrival& arrival) {
    if (arrival.first > latest.first) latest = arrival;
  }
};

// The prices a rewrite moved, as the "code|price" keys pushes are noted by, in the market's
// order (a rewrite keeps the securities where they stand). Only a price that changed is
// formatted: the list is made while the host is at work on the rewrite.
std::vector<std::string> MovedPrices(const vantor::gen::Market& before,
                                     const std::vector<double>& after) {
  std::vector<std::string> moved;
  for (size_t k = 0; k < after.size() && k < before.securities.size(); ++k) {
    const vantor::gen::Security& s = before.securities[k];
    if (after[k] == s.price) continue;
    std::string p = vantor::gen::Price(after[k]);
    if (p != vantor::gen::Price(s.price)) moved.push_back(s.code + "|" + p);
  }
  return moved;
}

// Each timed rewrite's figures (ms): from the new version in place (the rename) to the
// push, from the write's start to the push, and the write's own time.
struct Timings {
  std::vector<double> in_place, from_write, write;
  std::map<int, int> first_by;  // which function made the timed push
};

// Rewrites mktdt04 until the given number of rewrites moved a price, timing each to the
// moved price's first push. Returns how many were never pushed, or -1 with *error when a
// rewrite could not be written.
int MeasureRewrites(vantor::sim::Simulator& sim, FirstPushes& pushes, int rewrites, bool to_last,
                    Timings* timings, std::string* error) {
  using Ms = std::chrono::duration<double, std::milli>;
  int lost = 0;
  vantor::gen::Rng rng(17);
  // Rewrites that happen to move no price are not counted.
  while (static_cast<int>(timings->in_place.size()) + lost < rewrites && !Interrupted()) {
    const vantor::gen::Market before = sim.Snapshot();
    pushes.Clear();
    // The rewrite moves some prices; the first moved one (or all of them) is watched for.
    if (!sim.Tick(error)) return -1;  // no rewrite to time: the files could not be made
    std::vector<std::string> moved = MovedPrices(before, sim.Prices());
    if (moved.empty()) continue;
    if (!to_last) moved.resize(1);
    pushes.Await(moved);
    if (FirstPushes::Arrival arrival; pushes.Wait(std::chrono::seconds(5), &arrival)) {
      timings->in_place.push_back(Ms(arrival.first - pushes.in_place).count());
      timings->from_write.push_back(Ms(arrival.first - pushes.written).count());
      timings->write.push_back(Ms(pushes.in_place - pushes.written).count());
      ++timings->first_by[arrival.second];
    } else {
      ++lost;  // never pushed within five seconds
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng.Below(50)));
  }
  return lost;
}

// The median, 90th and 99th percentiles and the maximum of the (sorted in place) figures.
Json Percentiles(std::vector<double>* figures) {
  std::sort(figures->begin(), figures->end());
  const std::vector<double>& sorted = *figures;
  auto at = [&](double q) {
    return sorted.empty()
               ? 0.0
               : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
  };
  return {{"median_ms", at(0.5)},
          {"p90_ms", at(0.9)},
          {"p99_ms", at(0.99)},
          {"max_ms", sorted.empty() ? 0.0 : sorted.back()}};
}

// The latency run's one JSON line: from the version in place to the push at the top, then
// from the write's start, and the write's own time (the simulator's work, not the host's).
void PrintLatencies(Timings* timings, int lost) {
  const size_t measured = timings->in_place.size();
  Json out = {{"event", "latency"},
              {"rewrites", measured + static_cast<size_t>(lost)},
              {"measured", measured},
              {"lost", lost}};
  out.update(Percentiles(&timings->in_place));
  out["from_write"] = Percentiles(&timings->from_write);
  out["write"] = Percentiles(&timings->write);
  out["first_push_by_function"] = timings->first_by;
  std::cout << out.dump() << std::endl;
}

}  // namespace

int RunLatency(const std::string& plugin_path, const LatencyOptions& options) {
  CatchInterrupt();  // Ctrl-C ends the rewrites, and the folder is removed
  FirstPushes pushes;
  DemoDayOptions day_options;
  day_options.folder = options.folder;
  day_options.keep = options.keep;
  day_options.scan_on_change = options.scan_on_change;
  day_options.securities = options.securities;
  day_options.permille = static_cast<int>(options.moved_percent * 10 + 0.5);
  day_options.on_version = [&](const std::string& name, const std::string&) {
    pushes.Written(name);
  };
  day_options.on_replacing = [&](const std::string& name) { pushes.Replacing(name); };
  DemoDay day;
  std::string error;
  if (!day.Make(day_options, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  // Declared after pushes: stopped, with its subscriber, before pushes goes.
  LatencyRoute route;
  if (!route.Start(
          options.publish_urls, [&](const Json& e) { pushes.Take(e); }, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 2;
  }
  Host host([&](const Json& e) { route.Push(e); });
  if (!host.Load(plugin_path, day.ini, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  const PluginApi& api = host.api();
  api.InitHQScan("", 0, 0, host.config());
  api.StartScan(0, 1, 0, 0);
  CallLoops loops;
  loops.Start(&host, {"00700"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first sweep and scan

  Timings timings;
  const int lost =
      MeasureRewrites(*day.sim, pushes, options.rewrites, options.to_last, &timings, &error);
  loops.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  host.Unload();
  route.Stop();
  if (lost < 0) {
    std::cerr << "vantor-host: latency: " << error << "\n";
    return 1;
  }
  PrintLatencies(&timings, lost);
  return lost == 0 ? 0 : 3;
}
