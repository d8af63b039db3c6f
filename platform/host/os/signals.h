// The requests to stop that come from outside the process (SIGTERM, SIGINT; on Windows the
// console's Ctrl-C, Ctrl-Break, close, logoff and shutdown), SIGHUP's request to reopen the
// log, and the bound that keeps a stop from holding the host for ever.
#ifndef VANTOR_PLATFORM_HOST_OS_SIGNALS_H_
#define VANTOR_PLATFORM_HOST_OS_SIGNALS_H_

namespace vantor::host_os {

// The exit code when a second request comes while the stop runs, or when the stop outlasts
// kStopBoundSeconds: the process ends at once, without the rest of its stop.
constexpr int kExitStopCut = 4;
// How long the stop after a request may take.
constexpr int kStopBoundSeconds = 30;

// Installs the handlers, once per process (later calls do nothing). The handlers only note the
// request; the loops ask StopRequested as they go.
void CatchStopRequests();
// Asks for the stop as a signal does (a Windows service's stop control).
void RequestStop();

// What a Windows console event (its CTRL_*_EVENT number) does. Every service gets a user's
// logoff, and a shutdown comes to a service as its manager's control too: a service takes
// neither (a second request would cut its stop short); elsewhere they stop the host, and the
// handler waits for the stop where the system ends the process once it returns.
enum class ConsoleEventAction { kNotHandled, kIgnore, kStop, kStopThenWait };
ConsoleEventAction ActionOfConsoleEvent(unsigned event, bool service);
// From now on the process is a service (ActionOfConsoleEvent's service).
void MarkAsService();
// Whether a request to stop came.
bool StopRequested();
// Whether SIGHUP came since the last call (never on Windows).
bool TakeReopenRequest();

// This process's id, as the status document gives it.
long ProcessId();

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_SIGNALS_H_
