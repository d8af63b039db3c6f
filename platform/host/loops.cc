#include "platform/host/loops.h"

#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <atomic>
#include <chrono>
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
  std::mutex mutex;
  std::map<std::string, Security> securities;
  std::map<std::string, int> counts;  // "function/kind"
  std::string quota;
  std::deque<std::string> logs;
  int bad_logs = 0;  // lines at level 4, 8 or 16
  int replies = 0;

  void Take(const Json& e) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string kind = e.value("event", "");
    if (kind == "log") {
      int level = e.value("level", 0);
      if (level == 4 || level == 8 || level == 16) ++bad_logs;
      logs.push_back(std::to_string(level) + " " + e.value("text", ""));
      if (logs.size() > 6) logs.pop_front();
      return;
    }
    if (kind != "push") {
      if (e.value("cmd", "") == "demand" && e.value("result", Json(0)) == "buffer") ++replies;
      return;
    }
    int function = e.value("function", 0);
    counts[std::to_string(function) + "/" + std::to_string(e.value("kind", -1))]++;
    if (!e.contains("items") || !e["items"].contains("8")) return;
    const Json& item = e["items"]["8"];
    if (function == 620025 && item.is_string()) {
      std::string record = item;  // "0   nnG,code,price,close,flag,"
      if (record.size() > 8 && record[0] == '0') {
        size_t a = record.find(',', 6), b = record.find(',', a + 1), c = record.find(',', b + 1);
        if (c != std::string::npos)
          securities[record.substr(a + 1, b - a - 1)].scanned = record.substr(b + 1, c - b - 1);
      } else if (record.size() > 8 && record[0] == '8') {
        quota = record.substr(6);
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
    std::string out = "\x1b[H\x1b[2J";
    char line[256];
    snprintf(line, sizeof(line), "vantor — 港股通 (market G)   %.1f s   simulator rewrites: %d\n\n",
             seconds, rewrites);
    out += line;
    out += "code   name                 last        change   status  trade\n";
    for (const auto& [code, s] : securities) {
      if (s.last.empty()) continue;
      double last = atof(s.last.c_str()), close = atof(s.close.c_str());
      double change = close > 0 ? (last - close) / close * 100 : 0;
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
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      w += n >= 3 ? 2 : 1;
      i += n;
    }
    return std::min<size_t>(w, 20);
  }
};

std::string Today() {
  time_t now = time(nullptr);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y%m%d", localtime(&now));
  return buf;
}

std::string DirectoryOf(const std::string& plugin) {
  size_t cut = plugin.find_last_of("/\\");
  return cut == std::string::npos ? "." : plugin.substr(0, cut);
}

// The loops, until the duration is over or Ctrl-C. sim may be null (real files).
int RunLoops(Host& host, State& state, const LoopOptions& options, vantor::sim::Simulator* sim,
             const std::string& folder) {
  const PluginApi& api = host.api();
  Json init = {{"cmd", "init"}, {"result", api.InitHQScan("", 0, 0, host.config())}};
  host.Emit(init);
  api.StartScan(0, 1, 0, 0);
  std::atomic<bool> stop{false};
  std::thread time_calls([&] {
    while (!stop.load()) {
      int rc = api.TimeCall(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(rc == 1 ? 1000 : 1));
    }
  });
  std::thread real_calls([&] {
    while (!stop.load()) {
      if (api.RealCall() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::string> codes;
  if (sim != nullptr) {
    for (const auto& s : sim->Snapshot().securities) codes.push_back(s.code);
  }
  if (codes.empty()) codes.push_back("00700");
  std::thread requests([&] {
    for (size_t i = 0; !stop.load(); ++i) {
      host.Emit(host.Demand(391, codes[i % codes.size()].c_str(), 33));
      host.Emit(host.Demand(392, nullptr, 33));
      for (int waited = 0; waited < 1000 && !stop.load(); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });

  auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (!g_interrupted.load() && (options.duration_s == 0 || elapsed() < options.duration_s)) {
    if (!options.json && !options.quiet) state.Render(elapsed(), sim != nullptr ? sim->ticks() : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(options.json ? 50 : 500));
  }
  int lost = 0;
  Json final_prices = Json::object();
  if (sim != nullptr) {
    sim->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // one quiet sweep and scan
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const auto& s : sim->Snapshot().securities) {
      std::string price = vantor::gen::Price(s.price);
      final_prices[s.code] = price;
      const State::Security& seen = state.securities[s.code];
      if (seen.last != price || seen.scanned != price) ++lost;
    }
  }
  stop.store(true);
  time_calls.join();
  real_calls.join();
  requests.join();
  api.StopScan();
  api.ReleaseHQScan();
  Json summary = {{"event", "summary"}, {"seconds", elapsed()}, {"folder", folder}};
  {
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
  return lost == 0 ? 0 : 3;
}

Host::Output OutputFor(const LoopOptions& options, State* state) {
  return [json = options.json, quiet = options.quiet, observer = options.observer,
          state](const Json& event) {
    state->Take(event);
    if (observer) observer(event);
    if (json || (quiet && event.value("event", "") == "summary"))
      std::cout << event.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  };
}

}  // namespace

int RunDemo(const std::string& plugin_path, const LoopOptions& options) {
  signal(SIGINT, OnInterrupt);
  std::string folder = options.folder;
  if (folder.empty()) {
    folder = (std::filesystem::temp_directory_path() /
              ("vantor-demo-" + std::to_string(static_cast<long>(time(nullptr)))))
                 .string();
  }
  std::filesystem::create_directories(folder);
  vantor::analyzer::Template tmpl;
  std::string error;
  // The template lies beside the plug-in.
  if (!vantor::analyzer::LoadTemplate(DirectoryOf(plugin_path) + "/HGTTemplate.xml", &tmpl,
                                      &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  vantor::sim::Options sim_options;
  sim_options.dir = folder;
  sim_options.interval_ms = options.interval_ms;
  sim_options.in_place = options.in_place;
  sim_options.in_place_chunk = options.in_place_chunk;
  sim_options.on_version = options.on_version;
  vantor::sim::Simulator sim(tmpl, sim_options, vantor::sim::SampleMarket(Today()));
  if (!sim.WriteDay(&error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  std::string ini = folder + "/vantor.ini";
  std::ofstream(ini) << "[exchange_enable]\nvantor.dll_G_enable=1\n[miscconfig]\nenable_quick=0\n"
                     << "[HGTHQ]\nmktdt04=" << folder << "/mktdt04.txt\ntrdses04=" << folder
                     << "/trdses04.txt\nreff04=" << folder << "/reff04MMDD.txt\nzxjc=" << folder
                     << "/zxjcMMDD.txt\nexra04=" << folder << "/exra04MMDD.txt\n"
                     << "[init_date]\ncheck_init_date=1\n";
  State state;
  Host host(OutputFor(options, &state));
  if (!host.Load(plugin_path, ini, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
  sim.Start();
  int rc = RunLoops(host, state, options, &sim, folder);
  host.Unload();
  return rc;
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
  int rc = RunLoops(host, state, options, nullptr, "");
  host.Unload();
  return rc;
}
