#include "platform/host/session/latency.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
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
// function; the rewrite then looks up the price it moved.
struct FirstPushes {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::string, std::pair<Clock::time_point, int>> first_seen;
  Clock::time_point written{};

  // The simulator's hook: the time mktdt04 is written, where each latency starts.
  void Written(const std::string& name) {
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
    first_seen.emplace(pushed_code + "|" + pushed_price, std::make_pair(Clock::now(), function));
    arrived.notify_all();
  }
};

// The prices a rewrite moved, as the "code|price" keys pushes are noted by, in the market's
// order.
std::vector<std::string> MovedPrices(const vantor::gen::Market& before,
                                     const vantor::gen::Market& after) {
  std::vector<std::string> moved;
  for (size_t k = 0; k < after.securities.size(); ++k) {
    std::string p = vantor::gen::Price(after.securities[k].price);
    if (p != vantor::gen::Price(before.securities[k].price)) {
      moved.push_back(after.securities[k].code + "|" + p);
    }
  }
  return moved;
}

// The push a rewrite is timed to: of the first moved price, or of the last of them to come
// with to_last; null while it has not come.
const std::pair<Clock::time_point, int>* Arrival(const FirstPushes& pushes,
                                                 const std::vector<std::string>& moved,
                                                 bool to_last) {
  const std::pair<Clock::time_point, int>* latest = nullptr;
  for (size_t k = 0; k < (to_last ? moved.size() : 1); ++k) {
    const auto it = pushes.first_seen.find(moved[k]);
    if (it == pushes.first_seen.end()) return nullptr;
    if (latest == nullptr || it->second.first > latest->first) latest = &it->second;
  }
  return latest;
}

// Rewrites mktdt04 until the given number of rewrites moved a price, timing each from the
// write to the moved price's first push. Returns how many were never pushed, or -1 with
// *error when a rewrite could not be written.
int MeasureRewrites(vantor::sim::Simulator& sim, FirstPushes& pushes, int rewrites, bool to_last,
                    std::vector<double>* latencies, std::map<int, int>* first_by,
                    std::string* error) {
  using Ms = std::chrono::duration<double, std::milli>;
  int lost = 0;
  vantor::gen::Rng rng(17);
  // Rewrites that happen to move no price are not counted.
  while (static_cast<int>(latencies->size()) + lost < rewrites && !Interrupted()) {
    const vantor::gen::Market before = sim.Snapshot();
    {
      std::lock_guard<std::mutex> lock(pushes.mutex);
      pushes.first_seen.clear();
    }
    // The rewrite moves some prices; the first moved one (or all of them) is watched for.
    if (!sim.Tick(error)) return -1;  // no rewrite to time: the files could not be made
    const std::vector<std::string> moved = MovedPrices(before, sim.Snapshot());
    if (moved.empty()) continue;
    std::unique_lock<std::mutex> lock(pushes.mutex);
    if (pushes.arrived.wait_for(lock, std::chrono::seconds(5),
                                [&] { return Arrival(pushes, moved, to_last) != nullptr; })) {
      const auto* arrival = Arrival(pushes, moved, to_last);
      latencies->push_back(Ms(arrival->first - pushes.written).count());
      ++(*first_by)[arrival->second];
    } else {
      ++lost;  // never pushed within five seconds
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(rng.Below(50)));
  }
  return lost;
}

// The latency run's one JSON line: the percentiles of the (sorted in place) latencies.
void PrintLatencies(std::vector<double>* latencies, const std::map<int, int>& first_by, int lost) {
  std::sort(latencies->begin(), latencies->end());
  const std::vector<double>& sorted = *latencies;
  auto at = [&](double q) {
    return sorted.empty()
               ? 0.0
               : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
  };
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

  std::vector<double> latencies;
  std::map<int, int> first_by;
  const int lost = MeasureRewrites(*day.sim, pushes, options.rewrites, options.to_last, &latencies,
                                   &first_by, &error);
  loops.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  host.Unload();
  route.Stop();
  if (lost < 0) {
    std::cerr << "vantor-host: latency: " << error << "\n";
    return 1;
  }
  PrintLatencies(&latencies, first_by, lost);
  return lost == 0 ? 0 : 3;
}
