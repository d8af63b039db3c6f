#include "platform/host/session/loops.h"

#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "external/osal.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/layout.h"
#include "platform/host/check/check.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/core/host.h"
#include "platform/host/operate/file_header.h"
#include "platform/host/operate/file_view.h"
#include "platform/host/operate/live_view.h"
#include "platform/host/operate/metrics_server.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/operate/status.h"
#include "platform/host/record/file_recorder.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/replay_clock.h"
#include "platform/osal/clock_table.h"
#include "platform/osal/host_os.h"
#include "platform/osal/os_clock.h"
#include "platform/sim/simulator.h"
#include "support/dated_path.h"
#include "support/template_path.h"
#include "vantor_version.h"

namespace {

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted.store(true); }

using Clock = std::chrono::steady_clock;

std::string Today() {
  time_t now = time(nullptr);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y%m%d", localtime(&now));
  return buf;
}

// Where the output goes: the live view on a terminal that redraws, a plain line now and then
// on one that cannot, otherwise (a file, a pipe) only the JSON lines or the summary.
struct Screen {
  Terminal terminal;
  bool view = false;
  bool lines = false;
  OperatorLog* log = nullptr;  // null: no --log
};

// The template the plug-in will read; the demo's simulator and the view's file headers use
// it too.
bool LoadHostTemplate(vantor::analyzer::Template* tmpl, std::string* error) {
  const std::string path = TemplateBesideExecutable();
  if (vantor::analyzer::LoadTemplate(path, tmpl, error)) return true;
  if (error->find(path) == std::string::npos) *error = "template " + path + ": " + *error;
  return false;
}

// How run and demo start: the output chosen, the log opened. False (exit code 2) when the
// log cannot be opened.
bool OpenScreen(LoopOptions* options, OperatorLog* log, Screen* screen) {
  if (!options->json && !options->quiet) {
    screen->terminal = OpenTerminal();
    screen->view = screen->terminal.redraw;
    screen->lines = screen->terminal.is_terminal && !screen->terminal.redraw;
    // Not on a terminal: the summary only, as --quiet prints it.
    if (!screen->terminal.is_terminal) options->quiet = true;
  }
  if (options->log_path.empty()) return true;
  std::string error;
  if (!log->Open(options->log_path, options->log_keep, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return false;
  }
  screen->log = log;
  return true;
}

void Fail(const Screen& screen, const std::string& error) {
  std::cerr << "vantor-host: " << error << "\n";
  if (screen.log != nullptr) screen.log->Error(error);
}

// The host's call loops on their threads: the TimeCall cycle (a second's pause after each
// cycle), the RealCall loop (100 ms after each full pass), and a 391 (cycling through codes)
// and a 392 request every second. The scan thread is the plug-in's own (StartScan).
class CallLoops {
 public:
  ~CallLoops() { Stop(); }

  // tracker (may be null) sees what each RealCall answers.
  void Start(Host* host, std::vector<std::string> codes, StatusTracker* tracker = nullptr) {
    if (codes.empty()) codes.push_back("00700");
    const PluginApi& api = host->api();
    stop_.store(false);
    // Their pauses are the OS layer's sleeps: a replay's clock, when one is installed,
    // paces or steps them (and schedules the threads, started through it).
    threads_.push_back(OsStartThread([this, &api] {
      while (!stop_.load()) {
        int rc = api.TimeCall(0);
        OsSleep(rc == 1 ? 1000 : 1);
      }
    }));
    threads_.push_back(OsStartThread([this, &api, tracker] {
      while (!stop_.load()) {
        const int rc = api.RealCall();
        if (tracker != nullptr) tracker->RealCallAnswered(rc);
        if (rc == 1) OsSleep(100);
      }
    }));
    threads_.push_back(OsStartThread([this, host, codes] {
      for (size_t i = 0; !stop_.load(); ++i) {
        host->Emit(host->Demand(391, codes[i % codes.size()].c_str(), 33));
        host->Emit(host->Demand(392, nullptr, 33));
        for (int waited = 0; waited < 1000 && !stop_.load(); waited += 20) OsSleep(20);
      }
    }));
  }

  void Stop() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The status figures' own thread: once a second it looks at the five files through the
// host's analyzers and, with --status, rewrites the document (a second whose write fails is
// skipped: the next one writes again).
class StatusLoop {
 public:
  ~StatusLoop() { Stop(); }

  void Start(Host* host, StatusTracker* tracker, const vantor::analyzer::Template& tmpl,
             const std::string& status_path, OperatorLog* log) {
    stop_ = false;
    thread_ = std::thread([this, host, tracker, &tmpl, status_path, log] {
      FileView watch(TemplateBesideExecutable(), tmpl);
      bool failed = false;  // told once, until a write succeeds again
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_) {
        lock.unlock();
        Look(host, tracker, &watch);
        std::string error;
        if (!status_path.empty() &&
            !WriteStatusFile(status_path, StatusDocument(tracker->Snapshot()), &error)) {
          if (!failed && log != nullptr) log->Warn("status: " + error);
          failed = true;
        } else {
          failed = false;
        }
        lock.lock();
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
      }
    });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Today's names of the five files, as the plug-in resolves them, and what they hold.
  static void Look(Host* host, StatusTracker* tracker, FileView* watch) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* key : vantor::host::kFileKeys) {
      char path[4096] = {};
      int resolved = 0;
      if (ConfiguredPath(host->config(), key, path, sizeof(path), &resolved) == PathCheck::kOk) {
        files.emplace_back(key, path);
      }
    }
    tracker->SetFiles(files);
    for (const auto& [key, path] : files) tracker->UpdateFile(watch->Look(key, path));
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// GetNewProperty's version of the plug-in.
std::string PluginVersion(const PluginApi& api) {
  char market[256] = {}, module[256] = {}, version[256] = {}, code[256] = {};
  char functions[256] = {}, section[256] = {};
  std::vector<char> files(static_cast<size_t>(kPropertyFileCount * kPropertyFileSize), '\0');
  if (api.GetNewProperty(market, module, version, code, functions, section, files.data()) != 0) {
    return "";
  }
  version[sizeof(version) - 1] = '\0';
  return vantor::sdk::GbkToUtf8(version);
}

// --record: the day's journal, fed at the source by the host (each push, log line and reply
// as it comes) and by the recorder of the files (each new complete version).
class Recording {
 public:
  ~Recording() { Stop(); }

  // Opens the folder; false (the host does not start: exit code 2) when it cannot be, or
  // when it holds a recording already.
  bool Open(const LoopOptions& options, const Screen& screen) {
    if (options.record_dir.empty()) return true;
    std::string error;
    if (!writer_.Open(options.record_dir, &error)) {
      Fail(screen, options.record_option + ": " + error);
      return false;
    }
    folder_ = options.record_dir;
    option_ = options.record_option;
    log_ = screen.log;
    open_ = true;
    return true;
  }

  // Writes what the recording is of, then takes what the plug-in hands the host and the
  // files' versions, until Stop. Before the plug-in is initialised.
  void Start(Host* host, const char* mode, const std::string& plugin_path,
             const std::string& config_path, const vantor::analyzer::Template& tmpl,
             const LoopOptions& options) {
    if (!open_) return;
    renames_ = options.record_renames;
    std::string config_text;
    vantor::analyzer::ReadWholeFile(config_path, &config_text);
    const Json start = {{"program", "vantor-host"},
                        {"mode", mode},
                        {"host_version", VANTOR_VERSION_TEXT},
                        {"plugin", plugin_path},
                        {"plugin_version", PluginVersion(host->api())},
                        {"template", TemplateBesideExecutable()},
                        {"config", Renamed(config_path)},
                        {"config_text", Renamed(config_text)},
                        {"command_line", options.command_line}};
    vantor::journal::Entry entry;
    entry.kind = vantor::journal::EntryKind::kStart;
    entry.time_ns = HostWallClockNs();
    entry.text = start.dump(-1, ' ', false, Json::error_handler_t::replace);
    Append(entry);
    host->SetRecorder([this](const vantor::journal::Entry& e) { Append(e); });
    files_ = std::make_unique<FileRecorder>(host->config(), tmpl,
                                            [this](const vantor::journal::Entry& e) { Append(e); });
    files_->Start();
    if (log_ != nullptr) log_->Info("record: recording into " + folder_);
  }

  // Nothing more is recorded (what comes after is left out of a stepped replay's journal).
  void Seal() { sealed_.store(true); }
  // The files' last versions taken, and no more looks.
  void StopFiles() {
    if (files_) files_->Stop();
  }

  // Once the plug-in is unloaded: the files' last versions taken, the journal closed.
  void Stop() {
    if (!open_) return;
    open_ = false;
    if (files_) files_->Stop();
    writer_.Close();
    if (log_ != nullptr) log_->Info("record: " + Figures().dump());
  }

  // For the summary: where, how many versions and refusals, and the bytes written (framed
  // and compressed) against the bytes the entries held; null without --record.
  Json Figures() const {
    if (folder_.empty()) return Json();
    return {{"folder", folder_},
            {"versions", files_ ? files_->versions() : 0},
            {"refused", files_ ? files_->refused() : 0},
            {"written_bytes", writer_.written_bytes()},
            {"raw_bytes", writer_.raw_bytes()}};
  }

 private:
  // From any thread. A write that fails stops the recording (the journal says so once) and
  // is told once, here, while the host runs on.
  void Append(const vantor::journal::Entry& given) {
    if (sealed_.load()) return;
    const vantor::journal::Entry* entry = &given;
    vantor::journal::Entry renamed;
    // The start's texts were renamed before they became JSON; a log line's GB 18030 bytes
    // are renamed as they are (an ASCII path never starts inside a character).
    if (!renames_.empty() && (given.kind == vantor::journal::EntryKind::kVersion ||
                              given.kind == vantor::journal::EntryKind::kRefused ||
                              given.kind == vantor::journal::EntryKind::kLog)) {
      renamed = given;
      renamed.name = Renamed(given.name);
      if (given.kind == vantor::journal::EntryKind::kLog) renamed.bytes = Renamed(given.bytes);
      if (given.kind == vantor::journal::EntryKind::kRefused) renamed.text = Renamed(given.text);
      entry = &renamed;
    }
    std::string error;
    if (writer_.Append(*entry, &error) || failed_.exchange(true)) return;
    std::cerr << "vantor-host: " << option_ << ": " << folder_ << ": " << error << "\n";
    if (log_ != nullptr) log_->Error("record: " + error);
  }

  // text with each rename made, in order.
  std::string Renamed(std::string text) const {
    for (const auto& [from, to] : renames_) {
      if (from.empty()) continue;
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
      }
    }
    return text;
  }

  vantor::journal::Writer writer_;
  std::vector<std::pair<std::string, std::string>> renames_;
  std::atomic<bool> sealed_{false};
  std::unique_ptr<FileRecorder> files_;
  std::string folder_;
  std::string option_;  // the option that named the folder
  OperatorLog* log_ = nullptr;
  bool open_ = false;
  std::atomic<bool> failed_{false};
};

// A replay's clock in the host's OS layer and in the plug-in's, until Uninstall.
class ClockInstall {
 public:
  ~ClockInstall() { Uninstall(); }

  // False (exit code 2) when the plug-in must take the clock and cannot.
  bool Install(const LoopOptions& options, const PluginApi& api, const std::string& plugin_path,
               const Screen& screen) {
    if (options.clock == nullptr) return true;
    if (api.ReplayClock == nullptr) {
      const std::string why = plugin_path +
                              " is not a replay build of the plug-in (it exports no "
                              "VantorReplayClock)";
      if (options.clock_required) {
        Fail(screen, why + ": a stepped replay runs only such a build (vantor_replay)");
        return false;
      }
      std::cerr << "vantor-host: " << why << ": it runs on this machine's clock, not the "
                << "replay's\n";
    }
    table_ = ClockTableOf(options.clock);
    OsSetClock(options.clock);
    if (api.ReplayClock != nullptr && api.ReplayClock(&table_) != 0) {
      OsSetClock(nullptr);
      Fail(screen, plugin_path + ": the replay clock was refused");
      return false;
    }
    api_ = &api;
    installed_ = true;
    return true;
  }

  // Before the plug-in is unloaded: both back on the system's clock.
  void Uninstall() {
    if (!installed_) return;
    installed_ = false;
    if (api_->ReplayClock != nullptr) api_->ReplayClock(nullptr);
    OsSetClock(nullptr);
  }

 private:
  VantorClockTable table_ = {};
  const PluginApi* api_ = nullptr;
  bool installed_ = false;
};

// A real-time file the view shows: its name and path.
struct WatchedFile {
  std::string name;
  std::string path;
};

// The loops, until the duration is over or Ctrl-C. sim may be null (real files).
int RunLoops(Host& host, ViewEvents& state, const LoopOptions& options, const Screen& screen,
             const vantor::analyzer::Template& tmpl, const std::vector<WatchedFile>& files,
             vantor::sim::Simulator* sim, const std::string& folder, StatusTracker& tracker,
             Recording& recording) {
  const PluginApi& api = host.api();
  // A stepped replay's steps end here on every way out (an early one too: its scheduled
  // threads must be let go before anyone joins them).
  bool steps_ended = false;
  auto end_steps = [&] {
    if (steps_ended || !options.before_stop) return;
    steps_ended = true;
    recording.Seal();
    options.before_stop();
  };
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } at_exit{end_steps};
  tracker.SetVersions(PluginVersion(api), VANTOR_VERSION_TEXT);
  MetricsServer metrics;
  if (!options.metrics_address.empty()) {
    std::string error;
    if (!metrics.Start(
            options.metrics_address, [&tracker] { return tracker.Snapshot(); }, &error)) {
      Fail(screen, "--metrics: " + error);
      return 2;
    }
    tracker.SetMetricsAddress(metrics.bound());
    if (screen.log != nullptr) screen.log->Info("metrics: serving on " + metrics.bound());
  }
  StatusLoop status;
  if (!options.status_path.empty() || !options.metrics_address.empty()) {
    status.Start(&host, &tracker, tmpl, options.status_path, screen.log);
  }
  Json init = {{"cmd", "init"}, {"result", api.InitHQScan("", 0, 0, host.config())}};
  host.Emit(init);
  api.StartScan(0, 1, 0, 0);
  std::vector<std::string> codes;
  if (sim != nullptr) {
    for (const auto& s : sim->Snapshot().securities) codes.push_back(s.code);
  }
  CallLoops loops;
  loops.Start(&host, codes, &tracker);

  auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto snapshot = [&] {
    ViewState view = state.Snapshot();
    view.mode = sim != nullptr ? "demo" : "run";
    view.seconds = elapsed();
    if (sim != nullptr) view.rewrites = sim->ticks();
    for (const WatchedFile& f : files) {
      view.files.emplace_back();
      view.files.back().name = f.name;
      ReadFileHeader(tmpl, f.path, &view.files.back());
      view.files.back().stale = tracker.AlarmRaised(f.path, nullptr);
    }
    return view;
  };
  auto draw = [&] {
    int width = 80, height = 24;
    TerminalSize(&width, &height);
    WriteTerminal(RenderFrame(snapshot(), width, height, screen.terminal.colour));
  };
  if (screen.view) WriteTerminal("\x1b[?25l\x1b[2J");  // no cursor over the view
  for (int frame = 0;
       !g_interrupted.load() && (options.duration_s == 0 || elapsed() < options.duration_s) &&
       !(options.until && options.until());
       ++frame) {
    if (screen.view) draw();
    if (screen.lines && frame % 10 == 0) {
      int width = 80, height = 24;
      TerminalSize(&width, &height);
      WriteTerminal(RenderStatusLine(snapshot(), width) + "\n");
    }
    // A replay's end is asked for often: at a high speed it comes within a fraction of a
    // second.
    OsSleep(options.until ? 20 : options.json ? 50 : 500);
  }
  end_steps();
  int lost = 0;
  Json final_prices = Json::object();
  if (sim != nullptr) {
    sim->Stop();
    // At least one quiet sweep and scan; on a loaded machine up to ten seconds, until the
    // host's view is the final file.
    const auto quiet = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double waited = std::chrono::duration<double>(Clock::now() - quiet).count();
      if (waited < 1.5) continue;
      std::map<std::string, ViewRow> seen;
      for (ViewRow& row : state.Snapshot().rows) seen[row.code] = std::move(row);
      lost = 0;
      for (const auto& s : sim->Snapshot().securities) {
        std::string price = vantor::gen::Price(s.price);
        final_prices[s.code] = price;
        if (seen[s.code].last != price || seen[s.code].scanned != price) ++lost;
      }
      if (lost == 0 || waited > 10) break;
    }
  }
  loops.Stop();
  status.Stop();  // its last document written, before the plug-in goes
  metrics.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  Json summary = {{"event", "summary"}, {"seconds", elapsed()}};
  if (sim != nullptr) summary["folder"] = folder;
  {
    const ViewState seen = state.Snapshot();
    summary["counts"] = seen.counts;
    summary["replies"] = seen.replies;
    summary["problem_logs"] = seen.problem_logs;
  }
  if (sim != nullptr) {
    summary["rewrites"] = sim->ticks();
    summary["lost"] = lost;
    summary["final_prices"] = final_prices;
  }
  if (Json recorded = recording.Figures(); !recorded.is_null()) summary["recording"] = recorded;
  host.Emit(summary);
  if (screen.view || screen.lines) {
    if (screen.view) {
      draw();
      WriteTerminal("\x1b[?25h\n");
    }
    std::string end = "summary: " + summary["counts"].dump() + ", replies " +
                      std::to_string(summary["replies"].get<int>());
    if (sim != nullptr) {
      end += ", rewrites " + std::to_string(sim->ticks()) + ", prices lost " +
             std::to_string(lost) + "\nfiles in " + folder;
    }
    WriteTerminal(end + "\n");
  }
  return lost == 0 ? 0 : 3;
}

// Every event: into the view's state, to the observer, to the log, and as a JSON line with
// its local time when asked (the summary alone with --quiet).
Host::Output OutputFor(const LoopOptions& options, ViewEvents* state, OperatorLog* log,
                       StatusTracker* tracker) {
  return [json = options.json, quiet = options.quiet, observer = options.observer, state, log,
          tracker](const Json& event) {
    state->Take(event);
    tracker->Take(event);
    if (observer) observer(event);
    if (log != nullptr) log->Write(event);
    if (json || (quiet && event.value("event", "") == "summary")) {
      Json stamped = event;
      stamped["time"] = LocalTimestamp();
      std::cout << stamped.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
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
  bool remove_at_exit = false;  // a temporary folder, not asked to be kept

  ~DemoDay() {
    sim.reset();  // its thread writes into the folder
    std::error_code ec;
    if (remove_at_exit) std::filesystem::remove_all(folder, ec);
  }

  bool Make(const LoopOptions& options, std::string* error) {
    folder = options.folder;
    std::error_code ec;
    bool made = false;
    if (folder.empty()) {
      // A new folder of this run alone (two demos started in one second get two), the only
      // kind removed at exit.
      const std::string stem = (std::filesystem::temp_directory_path(ec) /
                                ("vantor-demo-" + std::to_string(time(nullptr))))
                                   .string();
      for (int n = 0; n < 1000 && !made && !ec; ++n) {
        folder = n == 0 ? stem : stem + "-" + std::to_string(n);
        made = std::filesystem::create_directory(folder, ec);
      }
      remove_at_exit = made && !options.keep;
    } else {
      std::filesystem::create_directories(folder, ec);
      made = !ec && std::filesystem::is_directory(folder, ec);
    }
    if (!made) {
      *error = folder + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : "");
      return false;
    }
    if (!LoadHostTemplate(&tmpl, error)) return false;
    vantor::sim::Options sim_options;
    sim_options.dir = folder;
    sim_options.interval_ms = options.interval_ms;
    sim_options.in_place = options.in_place;
    sim_options.in_place_chunk = options.in_place_chunk;
    sim_options.on_version = options.on_version;
    sim_options.faults = options.faults;
    // A demo across local midnight goes on into the next day, as the exchange's files do.
    sim_options.follow_clock = true;
    sim = std::make_unique<vantor::sim::Simulator>(tmpl, sim_options,
                                                   vantor::sim::SampleMarket(Today()));
    if (!sim->WriteDay(error)) return false;
    ini = folder + "/vantor.ini";
    std::ofstream(ini) << "[exchange_enable]\nvantor.dll_G_enable=1\n[miscconfig]\nenable_quick=0\n"
                       << "[HGTHQ]\nmktdt04=" << folder << "/mktdt04.txt\ntrdses04=" << folder
                       << "/trdses04.txt\nreff04=" << folder << "/reff04MMDD.txt\nzxjc=" << folder
                       << "/zxjcMMDD.txt\nexra04=" << folder << "/exra04MMDD.txt\n"
                       << (options.stale_seconds > 0
                               ? "stale_seconds=" + std::to_string(options.stale_seconds) + "\n"
                               : std::string())
                       << (options.trading_hours.empty()
                               ? std::string()
                               : "trading_hours=" + options.trading_hours + "\n")
                       << (options.scan_on_change ? "scan_on_change=1\n" : "")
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
  vantor::gen::Rng rng(17);
  // Rewrites that happen to move no price are not counted.
  while (static_cast<int>(latencies->size()) + lost < rewrites && !g_interrupted.load()) {
    const vantor::gen::Market before = sim.Snapshot();
    {
      std::lock_guard<std::mutex> lock(pushes.mutex);
      pushes.first_seen.clear();
    }
    // The rewrite moves some prices; the first moved one is watched for.
    sim.Tick(error);
    const std::string key = FirstMoved(before, sim.Snapshot());
    if (key.empty()) continue;
    std::unique_lock<std::mutex> lock(pushes.mutex);
    if (pushes.arrived.wait_for(lock, std::chrono::seconds(5),
                                [&] { return pushes.first_seen.count(key); })) {
      latencies->push_back(Ms(pushes.first_seen[key].first - pushes.written).count());
      ++(*first_by)[pushes.first_seen[key].second];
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

int RunDemo(const std::string& plugin_path, const LoopOptions& given) {
  signal(SIGINT, OnInterrupt);
  // Before any file or connection is opened: the metrics endpoint's clients and the
  // analyzers' files share the process's descriptors.
  const std::string descriptors = OsRaiseDescriptorLimit();
  LoopOptions options = given;
  OperatorLog log;
  Screen screen;
  if (!OpenScreen(&options, &log, &screen)) return 2;
  DemoDay day;
  std::string error;
  if (!day.Make(options, &error)) {
    Fail(screen, error);
    return 2;
  }
  ViewEvents state;
  StatusTracker tracker;
  Recording recording;  // outlives the host: the plug-in is gone before the journal closes
  Host host(OutputFor(options, &state, screen.log, &tracker));
  if (!host.Load(plugin_path, day.ini, &error)) {
    Fail(screen, error);
    return 2;
  }
  // Opened last, so that a host that cannot start leaves no recording behind (the folder
  // could not be recorded into again).
  if (!recording.Open(options, screen)) return 2;
  log.Info("demo: plug-in " + plugin_path + ", files in " + day.folder + ", " + descriptors);
  // The day's first versions are recorded before the simulator rewrites them.
  recording.Start(&host, "demo", plugin_path, day.ini, day.tmpl, options);
  day.sim->Start();
  int rc = RunLoops(
      host, state, options, screen, day.tmpl,
      {{"mktdt04", day.folder + "/mktdt04.txt"}, {"trdses04", day.folder + "/trdses04.txt"}},
      day.sim.get(), day.folder, tracker, recording);
  host.Unload();
  recording.Stop();
  log.Info("demo: exit code " + std::to_string(rc));
  return rc;
}

int RunLatency(const std::string& plugin_path, const LoopOptions& options, int rewrites) {
  signal(SIGINT, OnInterrupt);  // Ctrl-C ends the rewrites, and the folder is removed
  FirstPushes pushes;
  LoopOptions day_options = options;
  day_options.on_version = [&](const std::string& name, const std::string&) {
    pushes.Written(name);
  };
  DemoDay day;
  std::string error;
  if (!day.Make(day_options, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return 1;
  }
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
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first sweep and scan

  std::vector<double> latencies;
  std::map<int, int> first_by;
  const int lost = MeasureRewrites(*day.sim, pushes, rewrites, &latencies, &first_by, &error);
  loops.Stop();
  api.StopScan();
  api.ReleaseHQScan();
  host.Unload();
  PrintLatencies(&latencies, first_by, lost);
  return lost == 0 ? 0 : 3;
}

int RunOperator(const std::string& plugin_path, const std::string& config_path,
                const LoopOptions& given) {
  signal(SIGINT, OnInterrupt);
  // Before any file or connection is opened: the metrics endpoint's clients and the
  // analyzers' files share the process's descriptors.
  const std::string descriptors = OsRaiseDescriptorLimit();
  LoopOptions options = given;
  OperatorLog log;
  Screen screen;
  if (!OpenScreen(&options, &log, &screen)) return 2;
  // The preflight of `vantor-host check` (the plug-in, the template, the configuration and
  // the files): its findings and exit code 2 when it finds errors; warnings are logged.
  const CheckReport report = RunCheck(CheckOptions{config_path, plugin_path, true, ""});
  for (const CheckFinding& f : report.findings) {
    const std::string line = std::string(SeverityName(f.severity)) + ": " + f.subject + ": " +
                             f.message + (f.hint.empty() ? "" : " (" + f.hint + ")");
    if (report.worst == Severity::kError) std::cerr << "vantor-host: " << line << "\n";
    if (f.severity == Severity::kError) {
      log.Error("check: " + line);
    } else if (f.severity == Severity::kWarning) {
      log.Warn("check: " + line);
    }
  }
  if (report.worst == Severity::kError) return 2;
  vantor::analyzer::Template tmpl;
  std::string error;
  if (!LoadHostTemplate(&tmpl, &error)) {
    Fail(screen, error);
    return 2;
  }
  ViewEvents state;
  StatusTracker tracker;
  Recording recording;  // outlives the host, as the demo's
  Host host(OutputFor(options, &state, screen.log, &tracker));
  if (!host.Load(plugin_path, config_path, &error)) {
    Fail(screen, error);
    return 2;
  }
  ClockInstall clock;
  if (!clock.Install(options, host.api(), plugin_path, screen)) return 2;
  if (!recording.Open(options, screen)) return 2;
  log.Info(options.mode + ": plug-in " + plugin_path + ", configuration " + config_path + ", " +
           descriptors);
  recording.Start(&host, options.mode.c_str(), plugin_path, config_path, tmpl, options);
  // The files the configuration names, as the plug-in resolves their dates (for today).
  std::vector<WatchedFile> files;
  for (const char* key : {"mktdt04", "trdses04"}) {
    char path[4096] = {};
    int resolved = 0;
    if (ConfiguredPath(host.config(), key, path, sizeof(path), &resolved) == PathCheck::kOk) {
      files.push_back({key, path});
    }
  }
  int rc = RunLoops(host, state, options, screen, tmpl, files, nullptr, "", tracker, recording);
  recording.StopFiles();  // their last looks on the replay's clock still
  clock.Uninstall();
  host.Unload();
  recording.Stop();
  log.Info(options.mode + ": exit code " + std::to_string(rc));
  return rc;
}
