#include "platform/host/session/session_run.h"

#include <chrono>
#include <iostream>
#include <map>
#include <thread>
#include <utility>

#include "external/osal.h"
#include "platform/host/operate/file_header.h"
#include "platform/host/operate/metrics_server.h"
#include "platform/host/os/service_notify.h"
#include "platform/host/os/signals.h"
#include "platform/host/session/call_loops.h"
#include "platform/host/session/status_loop.h"
#include "platform/osal/host_os.h"
#include "vantor_version.h"

namespace {

using Clock = std::chrono::steady_clock;

// One run of the loops; its parts outlive it.
class LoopRun {
 public:
  LoopRun(const SessionOptions& options, const SessionParts& parts)
      : options_(options), parts_(parts), api_(parts.host->api()) {}
  // A stepped replay's steps end on every way out (an early one too: its scheduled threads
  // must be let go before anyone joins them).
  ~LoopRun() { EndSteps(); }

  int Run() {
    parts_.tracker->SetVersions(PluginVersion(api_), VANTOR_VERSION_TEXT);
    if (!StartServices()) return 2;
    StartCalls();
    vantor::host_os::TheServiceManager().Ready();
    Frames();
    vantor::host_os::TheServiceManager().Stopping();
    if (Interrupted() && parts_.screen->log != nullptr) {
      parts_.screen->log->Info("a stop was asked for from outside; the host stops");
    }
    EndSteps();
    Json final_prices = Json::object();
    const int lost = Settle(&final_prices);
    loops_.Stop();
    status_.Stop();  // its last document written, before the plug-in goes
    metrics_.Stop();
    api_.StopScan();
    api_.ReleaseHQScan();
    WriteStopped();
    const Json summary = Summary(lost, final_prices);
    parts_.host->Emit(summary);
    EndScreen(summary, lost);
    return lost == 0 ? 0 : 3;
  }

 private:
  // /metrics and /health, and the status loop that feeds them and the document.
  bool StartServices() {
    const Screen& screen = *parts_.screen;
    StatusTracker* tracker = parts_.tracker;
    if (!options_.metrics_address.empty()) {
      std::string error;
      if (!metrics_.Start(
              options_.metrics_address, [tracker] { return tracker->Snapshot(); }, &error)) {
        Fail(screen, "--metrics: " + error);
        return false;
      }
      tracker->SetMetricsAddress(metrics_.bound());
      if (screen.log != nullptr)
        screen.log->Info("/metrics and /health are served on " + metrics_.bound());
    }
    if (!options_.status_path.empty() || !options_.metrics_address.empty()) {
      status_.Start(parts_.host, tracker, *parts_.tmpl, options_.status_path, screen.log);
    }
    return true;
  }

  // The plug-in initialised, its scan started, and the call loops (the 391s cycle through
  // the demo's codes).
  void StartCalls() {
    Json init = {{"cmd", "init"}, {"result", api_.InitHQScan("", 0, 0, parts_.host->config())}};
    parts_.host->Emit(init);
    api_.StartScan(0, 1, 0, 0);
    std::vector<std::string> codes;
    if (parts_.sim != nullptr) {
      for (const auto& s : parts_.sim->Snapshot().securities) codes.push_back(s.code);
    }
    loops_.Start(parts_.host, codes, parts_.tracker);
    start_ = Clock::now();
  }

  double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  bool Over() {
    return Interrupted() || (options_.duration_s != 0 && Elapsed() >= options_.duration_s) ||
           (parts_.replay != nullptr && parts_.replay->Done());
  }

  void Frames() {
    const Screen& screen = *parts_.screen;
    if (screen.view) WriteTerminal("\x1b[?25l\x1b[2J");  // no cursor over the view
    for (int frame = 0; !Over(); ++frame) {
      ReopenLogWhenAsked();
      // A hung call loop stops the pings, so that a watchdog restarts the host.
      if (liveness_.Alive(loops_.Passes(), Clock::now())) {
        vantor::host_os::TheServiceManager().Alive();
      }
      if (screen.view) Draw();
      if (screen.lines && frame % 10 == 0) {
        int width = 80, height = 24;
        TerminalSize(&width, &height);
        WriteTerminal(RenderStatusLine(Snapshot(), width) + "\n");
      }
      // A replay's end is asked for often: at a high speed it comes within a fraction of a
      // second.
      OsSleep(parts_.replay != nullptr ? 20 : options_.json ? 50 : 500);
    }
  }

  // SIGHUP: the log's file opened again by its name, for an outside rotator.
  void ReopenLogWhenAsked() const {
    OperatorLog* log = parts_.screen->log;
    if (!vantor::host_os::TakeReopenRequest() || log == nullptr) return;
    std::string error;
    if (log->Reopen(&error)) {
      log->Info("the log was opened again by its name (SIGHUP)");
    } else {
      std::cerr << "vantor-host: " << error << "\n";
    }
  }

  // The status document's last version, once the plug-in is released: stopped, not healthy.
  void WriteStopped() const {
    parts_.tracker->SetStopped();
    if (options_.status_path.empty()) return;
    std::string error;
    if (!WriteStatusFile(options_.status_path, StatusDocument(parts_.tracker->Snapshot()),
                         &error) &&
        parts_.screen->log != nullptr) {
      parts_.screen->log->Warn("the status document was not written: " + error);
    }
  }

  ViewState Snapshot() const {
    ViewState view = parts_.state->Snapshot();
    view.mode = parts_.sim != nullptr ? "demo" : "run";
    view.seconds = Elapsed();
    if (parts_.sim != nullptr) view.rewrites = parts_.sim->ticks();
    for (const WatchedFile& f : parts_.files) {
      view.files.emplace_back();
      view.files.back().name = f.name;
      ReadFileHeader(*parts_.tmpl, f.path, &view.files.back());
      view.files.back().stale = parts_.tracker->AlarmRaised(f.path, nullptr);
    }
    return view;
  }

  void Draw() const {
    int width = 80, height = 24;
    TerminalSize(&width, &height);
    WriteTerminal(RenderFrame(Snapshot(), width, height, parts_.screen->terminal.colour));
  }

  void EndSteps() {
    if (steps_ended_ || parts_.replay == nullptr || !parts_.replay->stepped()) return;
    steps_ended_ = true;
    parts_.recording->Seal();
    parts_.replay->EndSteps();
  }

  // The demo's simulator stopped, then at least one quiet sweep and scan; on a loaded
  // machine up to ten seconds, until the host's view is the final file. Returns the prices
  // the host never showed.
  int Settle(Json* final_prices) {
    if (parts_.sim == nullptr) return 0;
    parts_.sim->Stop();
    int lost = 0;
    const auto quiet = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double waited = std::chrono::duration<double>(Clock::now() - quiet).count();
      if (waited < 1.5) continue;
      std::map<std::string, ViewRow> seen;
      for (ViewRow& row : parts_.state->Snapshot().rows) seen[row.code] = std::move(row);
      lost = 0;
      for (const auto& s : parts_.sim->Snapshot().securities) {
        std::string price = vantor::gen::Price(s.price);
        (*final_prices)[s.code] = price;
        if (seen[s.code].last != price || seen[s.code].scanned != price) ++lost;
      }
      if (lost == 0 || waited > 10) return lost;
    }
  }

  Json Summary(int lost, const Json& final_prices) const {
    Json summary = {{"event", "summary"}, {"seconds", Elapsed()}};
    if (parts_.sim != nullptr) summary["folder"] = parts_.folder;
    const ViewState seen = parts_.state->Snapshot();
    summary["counts"] = seen.counts;
    summary["replies"] = seen.replies;
    summary["problem_logs"] = seen.problem_logs;
    if (parts_.sim != nullptr) {
      summary["rewrites"] = parts_.sim->ticks();
      summary["lost"] = lost;
      summary["final_prices"] = final_prices;
    }
    if (Json recorded = parts_.recording->Figures(); !recorded.is_null()) {
      summary["recording"] = recorded;
    }
    return summary;
  }

  // The view's last frame and the summary's line, on a terminal.
  void EndScreen(const Json& summary, int lost) const {
    const Screen& screen = *parts_.screen;
    if (!screen.view && !screen.lines) return;
    if (screen.view) {
      Draw();
      WriteTerminal("\x1b[?25h\n");
    }
    std::string end = "summary: " + summary["counts"].dump() + ", replies " +
                      std::to_string(summary["replies"].get<int>());
    if (parts_.sim != nullptr) {
      end += ", rewrites " + std::to_string(parts_.sim->ticks()) + ", prices lost " +
             std::to_string(lost) + "\nfiles in " + parts_.folder;
    }
    WriteTerminal(end + "\n");
  }

  const SessionOptions& options_;
  const SessionParts& parts_;
  const PluginApi& api_;
  bool steps_ended_ = false;
  MetricsServer metrics_;
  StatusLoop status_;
  CallLoops loops_;
  LoopLiveness liveness_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

bool Session::Open(SessionOptions* options) {
  CatchInterrupt();
  descriptors = OsRaiseDescriptorLimit();
  return OpenScreen(options, &log, &screen);
}

SessionParts Session::Parts(Host* host, const vantor::analyzer::Template* tmpl) {
  SessionParts parts;
  parts.host = host;
  parts.state = &state;
  parts.tracker = &tracker;
  parts.recording = &recording;
  parts.screen = &screen;
  parts.tmpl = tmpl;
  return parts;
}

int RunLoops(const SessionOptions& options, const SessionParts& parts) {
  return LoopRun(options, parts).Run();
}
