#include "platform/host/os/signals.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vantor::host_os {

namespace {

std::atomic<int> g_requests{0};
std::atomic<bool> g_reopen{false};
std::atomic<bool> g_service{false};

const char kCutText[] = "vantor-host: a second request to stop: ended at once\n";
const char kLateText[] = "vantor-host: the stop took too long: ended\n";

void WriteError(const char* text, size_t size) {
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
#else
  ssize_t written = write(2, text, size);
  (void)written;
#endif
}

// Async-signal-safe: counts the request, and a second one ends the process where it stands.
void NoteRequest() {
  if (g_requests.fetch_add(1) >= 1) {
    WriteError(kCutText, sizeof(kCutText) - 1);
    _exit(kExitStopCut);
  }
}

// Waits for the first request, then gives the stop its bound.
void Watch() {
  while (g_requests.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(kStopBoundSeconds));
  WriteError(kLateText, sizeof(kLateText) - 1);
  _exit(kExitStopCut);
}

#if defined(_WIN32)
static_assert(CTRL_C_EVENT == 0 && CTRL_BREAK_EVENT == 1 && CTRL_CLOSE_EVENT == 2 &&
              CTRL_LOGOFF_EVENT == 5 && CTRL_SHUTDOWN_EVENT == 6);

// Runs on a thread of its own. For a closed console, a logoff or a shutdown the system ends
// the process once this returns, so it waits for the stop (which exits the process first);
// the system's own limit may come sooner.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (ActionOfConsoleEvent(event, g_service.load())) {
    case ConsoleEventAction::kStop:
      NoteRequest();
      return TRUE;
    case ConsoleEventAction::kStopThenWait:
      NoteRequest();
      Sleep(static_cast<DWORD>(kStopBoundSeconds) * 1000);
      return TRUE;
    case ConsoleEventAction::kIgnore:
      return TRUE;  // the default handler would end the process
    case ConsoleEventAction::kNotHandled:
      break;
  }
  return FALSE;
}
#else
void OnSignal(int number) {
  if (number == SIGHUP) {
    g_reopen.store(true);
    return;
  }
  NoteRequest();
}
#endif

}  // namespace

void CatchStopRequests() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the host's reads and waits go on after a signal
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
#endif
    std::thread(Watch).detach();
  });
}

void RequestStop() { NoteRequest(); }

ConsoleEventAction ActionOfConsoleEvent(unsigned event, bool service) {
  switch (event) {
    case 0:  // CTRL_C_EVENT
    case 1:  // CTRL_BREAK_EVENT
      return ConsoleEventAction::kStop;
    case 2:  // CTRL_CLOSE_EVENT
      return ConsoleEventAction::kStopThenWait;
    case 5:  // CTRL_LOGOFF_EVENT
    case 6:  // CTRL_SHUTDOWN_EVENT
      return service ? ConsoleEventAction::kIgnore : ConsoleEventAction::kStopThenWait;
    default:
      return ConsoleEventAction::kNotHandled;
  }
}

void MarkAsService() { g_service.store(true); }

bool StopRequested() { return g_requests.load() > 0; }

bool TakeReopenRequest() { return g_reopen.exchange(false); }

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

}  // namespace vantor::host_os
