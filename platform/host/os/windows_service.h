// The host as a Windows service: registering it with the service control manager (and its
// Event Log source), running under the manager's dispatcher, the states it reports, the
// controls it takes, and the Event Log the operator's important lines also go to. Elsewhere
// the registering and the running say they are Windows-only; the states and the controls are
// plain logic, tested everywhere.
#ifndef VANTOR_PLATFORM_HOST_OS_WINDOWS_SERVICE_H_
#define VANTOR_PLATFORM_HOST_OS_WINDOWS_SERVICE_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/host/os/service_notify.h"
#include "platform/host/os/signals.h"

namespace vantor::host_os {

// Whether this build can register and run a service (Windows only).
bool ServicesSupported();

// An Event Log entry's type.
enum class EventType { kInformation, kWarning, kError };

// Where the Event Log's entries go: the registered source's ReportEvent in a service, a fake
// in tests.
class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual void Report(EventType type, const std::string& text) = 0;
};

// The Event Log of this process: null (the default) when it writes to none.
EventLog* TheEventLog();
void SetEventLog(EventLog* log);
// An entry into this process's Event Log, when it writes to one.
void ReportToEventLog(EventType type, const std::string& text);

// The states a service reports, with the service control manager's values.
enum class ServiceState : unsigned {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
};
// The controls it takes, with the manager's values.
enum class ServiceControl : unsigned {
  kStop = 1,
  kInterrogate = 4,
  kShutdown = 5,
  kPreshutdown = 15,
};

// How long the manager is told to wait for a stop: the stop's own bound and a margin.
constexpr unsigned kStopWaitHintMs = (kStopBoundSeconds + 5) * 1000;
// And for the start: the preflight, loading the plug-in, its first scan.
constexpr unsigned kStartWaitHintMs = 30 * 1000;

// What a service reports to the manager (SetServiceStatus; a fake in tests).
class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  // wait_hint_ms for the pending states; exit_code for kStopped.
  virtual void Report(ServiceState state, unsigned wait_hint_ms, int exit_code) = 0;
};

// The host's side of a service: the states the session's seam calls for, the controls the
// manager sends. Start and stop go to the Event Log too.
class ServiceSession : public ServiceManager {
 public:
  // request_stop asks the host for its ordered stop (RequestStop outside tests).
  ServiceSession(std::string name, StatusReporter* reporter, std::function<void()> request_stop);

  void Starting();  // START_PENDING, before the run
  void Ready() override;
  void Stopping() override;
  void Stopped(int exit_code);  // STOPPED with the run's exit code

  // A control from the manager: stop, shutdown and preshutdown ask for the stop (once; a
  // second one is only answered), interrogate reports the state again. False for a control
  // this service does not take.
  bool Control(unsigned control);

 private:
  void Enter(ServiceState state, unsigned wait_hint_ms, int exit_code = 0);

  const std::string name_;
  StatusReporter* const reporter_;
  const std::function<void()> request_stop_;
  ServiceState state_ = ServiceState::kStopped;
  unsigned wait_hint_ms_ = 0;
  bool stop_asked_ = false;
};

// This executable's full path.
std::string ExecutablePath();

// A command line that the C runtime splits back into exactly these arguments: each in quotes,
// a quote in it escaped, the backslashes before a quote or the end doubled.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

// Registers the service name to start exe with the arguments (on demand: the operator or a
// script starts it; docs/deploy.md), and its Event Log source, unless a source of that name
// exists already. False with *error otherwise.
bool InstallService(const std::string& name, const std::string& exe,
                    const std::vector<std::string>& arguments, std::string* error);
// Stops the service when it runs (waiting up to the stop's bound), deletes it and its Event
// Log source.
bool UninstallService(const std::string& name, std::string* error);
// Runs body as the service name under the manager's dispatcher (the calling thread serves the
// dispatcher; body runs on the service's thread), reporting its states, the Event Log
// installed meanwhile. Returns body's exit code, or 2 with *error when there is no manager to
// serve (started from a console, or not on Windows).
int RunService(const std::string& name, const std::function<int()>& body, std::string* error);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_WINDOWS_SERVICE_H_
