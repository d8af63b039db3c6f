/*
 * Settles a session's output in two steps that must keep their order. OpenScreen looks at the
 * terminal, may turn quiet on and sets the screen's log; OutputFor then copies those choices into
 * the one handler each event passes through. Fail also works before the log is open, since it
 * skips a null one. The rest wraps the stop requests, the template's loading and the plug-in's
 * version query.
 */
#include "platform/host/session/screen.h"

#include <iostream>
#include <utility>
#include <vector>

#include "platform/host/core/json_text.h"
#include "platform/host/os/signals.h"
#include "platform/host/os/windows_service.h"
#include "platform/host/session/publishing.h"
#include "support/template_path.h"

bool OpenScreen(SessionOptions* options, OperatorLog* log, Screen* screen) {
  if (!options->json && !options->quiet) {
    screen->terminal = OpenTerminal();
    screen->view = screen->terminal.redraw;
    screen->lines = screen->terminal.is_terminal && !screen->terminal.redraw;
    // Written back into the caller's options, so a handler made from them later prints the summary
    // alone.
    if (!screen->terminal.is_terminal) options->quiet = true;
  }
  if (options->log_path.empty()) return true;
  std::string error;
  if (!log->Open(options->log_path, options->log_keep, &error)) {
    std::cerr << "vantor-host: " << error << "\n";
    return false;
  }
  // Set only once the file is open: after a failed Open the screen's log stays null, and nothing
  // writes to it.
  screen->log = log;
  return true;
}

void Fail(const Screen& screen, const std::string& error) {
  std::cerr << "vantor-host: " << error << "\n";
  if (screen.log != nullptr) screen.log->Error("the host cannot start: " + error);
  // A service has no console: why it could not start goes to its Event Log too.
  vantor::host_os::ReportToEventLog(vantor::host_os::EventType::kError,
                                    "the host cannot start: " + error);
}

namespace {

// A service's Event Log takes the plug-in's error lines (levels 8 and 16, the log file's
// errors) besides the log file.
void ToEventLog(const Json& event) {
  // An event without a level counts as 0 and is dropped below.
  if (vantor::host_os::TheEventLog() == nullptr || event.value("event", "") != "log") return;
  const int level = event.value("level", 0);
  if (level != 8 && level != 16) return;
  vantor::host_os::ReportToEventLog(vantor::host_os::EventType::kError,
                                    OperatorLog::PluginLine(level, event.value("text", "")));
}

}  // namespace

Host::Output OutputFor(const SessionOptions& options, ViewEvents* state, OperatorLog* log,
                       StatusTracker* tracker, Publishing* publishing) {
  // json, quiet and the observer are copied, but state, log, tracker and publishing are held as
  // bare pointers and must outlive the handler.
  return [json = options.json, quiet = options.quiet, observer = options.observer, state, log,
          tracker, publishing](const Json& event) {
    state->Take(event);
    tracker->Take(event);
    if (observer) observer(event);
    if (log != nullptr) log->Write(event);
    ToEventLog(event);
    const std::string kind = event.value("event", "");
    const bool publish = publishing != nullptr && publishing->active();
    if (publish && kind == "log") publishing->Log(event);
    const bool print = json || (quiet && kind == "summary");
    // Leaves before the text is built when nobody wants it: without --json a push goes on only if
    // publishing is active.
    if (!print && !(publish && kind == "push")) return;
    // The text --json prints, made once: printed, and the same text queued to the publisher.
    std::string text = JsonTextWithTime(event, LocalTimestamp());
    if (print) std::cout << text << std::endl;
    // Comes after the printing because the text is moved away here.
    if (publish && kind == "push") publishing->Push(event, std::move(text));
  };
}

void CatchInterrupt() { vantor::host_os::CatchStopRequests(); }
bool Interrupted() { return vantor::host_os::StopRequested(); }

bool LoadHostTemplate(vantor::analyzer::Template* tmpl, std::string* error) {
  const std::string path = TemplateBesideExecutable();
  if (vantor::analyzer::LoadTemplate(path, tmpl, error)) return true;
  // The path is put in front only when the loader's message lacks it, so it is not named twice.
  if (error->find(path) == std::string::npos) *error = "template " + path + ": " + *error;
  return false;
}

std::string PluginVersion(const PluginApi& api) {
  char market[256] = {}, module[256] = {}, version[256] = {}, code[256] = {};
  char functions[256] = {}, section[256] = {};
  std::vector<char> files(static_cast<size_t>(kPropertyFileCount * kPropertyFileSize), '\0');
  if (api.GetNewProperty(market, module, version, code, functions, section, files.data()) != 0) {
    return "";
  }
  // Ends the text within its 256 bytes even if the plug-in filled them all.
  version[sizeof(version) - 1] = '\0';
  return vantor::sdk::GbkToUtf8(version);
}
