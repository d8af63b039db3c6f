/*
 * Runs the host under the Windows service control manager, and installs and removes the service
 * with its Event Log source. RunService gives the calling thread to the dispatcher, which runs
 * ServiceMain on another thread; that one sets up the reporter, the event log and the session,
 * runs the body and reports its end. Controls come in through OnServiceControl, so both sides
 * reach the one ServiceSession under g_dispatch's mutex. The first stop control becomes the host's
 * stop request; later ones only repeat the state. Off Windows the installing and running functions
 * just return an error.
 */
#include "platform/host/os/windows_service.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "external/osal.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vantor::host_os {

namespace {

// Borrowed, not owned: ServiceMain points it at a local object and sets it back to null before
// that object goes. Being atomic covers the pointer, not the lifetime of the log.
std::atomic<EventLog*> g_event_log{nullptr};

}  // namespace

EventLog* TheEventLog() { return g_event_log.load(); }
void SetEventLog(EventLog* log) { g_event_log.store(log); }
void ReportToEventLog(EventType type, const std::string& text) {
  if (EventLog* log = TheEventLog()) log->Report(type, text);
}

ServiceSession::ServiceSession(std::string name, StatusReporter* reporter,
                               std::function<void()> request_stop)
    : name_(std::move(name)), reporter_(reporter), request_stop_(std::move(request_stop)) {}

// Remembers the state and the hint so that Control can report them again unchanged. The exit code
// is not remembered; only Stopped passes one.
void ServiceSession::Enter(ServiceState state, unsigned wait_hint_ms, int exit_code) {
  state_ = state;
  wait_hint_ms_ = wait_hint_ms;
  reporter_->Report(state, wait_hint_ms, exit_code);
}

void ServiceSession::Starting() { Enter(ServiceState::kStartPending, kStartWaitHintMs); }

void ServiceSession::Ready() {
  Enter(ServiceState::kRunning, 0);
  ReportToEventLog(EventType::kInformation, name_ + ": started");
}

void ServiceSession::Stopping() {
  // After a stop control the state is pending already, so the host's own call adds nothing. It
  // reports only when the stop began some other way.
  if (state_ != ServiceState::kStopPending) Enter(ServiceState::kStopPending, kStopWaitHintMs);
}

void ServiceSession::Stopped(int exit_code) {
  // The entry is written before STOPPED is reported, because the process may not live long after
  // that report.
  ReportToEventLog(exit_code == 0 ? EventType::kInformation : EventType::kError,
                   name_ + ": stopped (exit code " + std::to_string(exit_code) + ")");
  Enter(ServiceState::kStopped, 0, exit_code);
}

bool ServiceSession::Control(unsigned control) {
  // The enum has a fixed underlying type, so casting a number it does not list is well defined;
  // such a control matches no case and ends in false.
  switch (static_cast<ServiceControl>(control)) {
    case ServiceControl::kStop:
    case ServiceControl::kShutdown:
    case ServiceControl::kPreshutdown:
      // A second control only repeats the state: a second RequestStop would cut the stop.
      if (!stop_asked_) {
        stop_asked_ = true;
        // The pending state goes out before the host is asked, so the manager has the wait hint by
        // the time the stop begins.
        Enter(ServiceState::kStopPending, kStopWaitHintMs);
        request_stop_();
      } else {
        Enter(state_, wait_hint_ms_);
      }
      return true;
    case ServiceControl::kInterrogate:
      Enter(state_, wait_hint_ms_);
      return true;
  }
  return false;
}

std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += '"';
    size_t backslashes = 0;
    for (const char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // One backslash before a quote becomes 1 * 2 + 1 = 3: two for the backslash itself and one
      // to escape the quote.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

std::string ExecutablePath() {
  char buffer[4096];
  // A negative result is a failure and gives an empty string, which callers have to check for.
  return OsGetExecutablePath(buffer, sizeof(buffer)) < 0 ? std::string() : std::string(buffer);
}

#if defined(_WIN32)

namespace {

// Ends in a backslash because the source's name is appended directly.
constexpr char kEventSources[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
// The one message of the host's message table (event_messages.mc): "%1".
constexpr DWORD kEventTextId = 1;

// Control and ScmReporter cast between these enums and the system's numbers, and the header spells
// the values out to build without windows.h. A mismatch stops the build here.
static_assert(static_cast<unsigned>(ServiceState::kStopped) == SERVICE_STOPPED);
static_assert(static_cast<unsigned>(ServiceState::kStartPending) == SERVICE_START_PENDING);
static_assert(static_cast<unsigned>(ServiceState::kStopPending) == SERVICE_STOP_PENDING);
static_assert(static_cast<unsigned>(ServiceState::kRunning) == SERVICE_RUNNING);
static_assert(static_cast<unsigned>(ServiceControl::kStop) == SERVICE_CONTROL_STOP);
static_assert(static_cast<unsigned>(ServiceControl::kInterrogate) == SERVICE_CONTROL_INTERROGATE);
static_assert(static_cast<unsigned>(ServiceControl::kShutdown) == SERVICE_CONTROL_SHUTDOWN);
static_assert(static_cast<unsigned>(ServiceControl::kPreshutdown) == SERVICE_CONTROL_PRESHUTDOWN);

// Service handles need CloseServiceHandle, not CloseHandle. unique_ptr skips the deleter for null,
// so a failed open needs no special care.
struct ScHandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScHandleCloser>;

std::string LastError(const std::string& what) {
  // Read before FormatMessageA, which may set an error of its own. Callers use LastError straight
  // after the failed call for the same reason.
  const DWORD code = GetLastError();
  char text[512] = {};
  // System messages can hold inserts such as %1; without IGNORE_INSERTS the call would look for
  // arguments that are not passed. If no text is found, the message stays empty and the number
  // still tells the error.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof(text), nullptr);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return what + ": " + message + " (error " + std::to_string(code) + ")";
}

bool OpenManager(DWORD access, ScHandle* manager, std::string* error) {
  manager->reset(OpenSCManagerA(nullptr, nullptr, access));
  if (*manager == nullptr) *error = LastError("the service control manager");
  return *manager != nullptr;
}

// The registered source's ReportEvent.
class SourceEventLog : public EventLog {
 public:
  explicit SourceEventLog(const std::string& name)
      : source_(RegisterEventSourceA(nullptr, name.c_str())) {}
  ~SourceEventLog() override {
    if (source_ != nullptr) DeregisterEventSource(source_);
  }
  void Report(EventType type, const std::string& text) override {
    // When the source could not be registered, entries are dropped and the service runs on without
    // them.
    if (source_ == nullptr) return;
    const WORD kind = type == EventType::kError     ? EVENTLOG_ERROR_TYPE
                      : type == EventType::kWarning ? EVENTLOG_WARNING_TYPE
                                                    : EVENTLOG_INFORMATION_TYPE;
    // The lines are UTF-8 (the plug-in's GBK converted): wide, whatever the code page.
    std::wstring wide(text.size() + 1, L'\0');
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer is large enough. The
    // length leaves out the terminating zero; n is 0 for empty text or a failed conversion, and
    // the entry is then empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      &wide[0], static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const wchar_t* strings[] = {wide.c_str()};
    ReportEventW(source_, kind, 0, kEventTextId, nullptr, 1, 0, strings, nullptr);
  }

 private:
  HANDLE source_;
};

// SetServiceStatus for the running service.
class ScmReporter : public StatusReporter {
 public:
  explicit ScmReporter(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}
  void Report(ServiceState state, unsigned wait_hint_ms, int exit_code) override {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = static_cast<DWORD>(state);
    // Stop, preshutdown and shutdown once running; during the start and the stop, no control.
    // Preshutdown comes first on a shutdown, with the time the ordered stop needs (the
    // shutdown control alone leaves a few seconds).
    status.dwControlsAccepted =
        state == ServiceState::kRunning
            ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_SHUTDOWN
            : 0;
    // The manager looks at the service's own code only when the Win32 code is
    // ERROR_SERVICE_SPECIFIC_ERROR. An exit code of 4 is thus reported as that error with 4 beside
    // it.
    status.dwWin32ExitCode = exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_code);
    const bool pending =
        state == ServiceState::kStartPending || state == ServiceState::kStopPending;
    // The manager takes a rising checkpoint as progress. The counter is not reset between phases:
    // the start reports 1, running 0, the stop 2, and a repeated stop control 3.
    status.dwCheckPoint = pending ? ++checkpoint_ : 0;
    status.dwWaitHint = wait_hint_ms;
    SetServiceStatus(handle_, &status);
  }

 private:
  SERVICE_STATUS_HANDLE handle_;
  DWORD checkpoint_ = 0;
};

// What the dispatcher's callbacks reach: one service a process.
struct Dispatch {
  std::string name;
  const std::function<int()>* body = nullptr;
  // Stands until the body returns, so RunService also gives 2 when ServiceMain leaves early.
  int exit_code = 2;
  std::mutex mutex;  // the controls' thread and the service's
  // Null except while ServiceMain has a live session; read and written under the mutex.
  ServiceSession* session = nullptr;
};
Dispatch g_dispatch;

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  // Held through Control and therefore through request_stop_. That function must not call back
  // into LockedSession on this thread: the mutex is not recursive and would deadlock.
  std::lock_guard<std::mutex> lock(g_dispatch.mutex);
  if (g_dispatch.session == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  return g_dispatch.session->Control(control) ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// The session's calls of the seam, under the lock the controls take.
class LockedSession : public ServiceManager {
 public:
  explicit LockedSession(ServiceSession* session) : session_(session) {}
  void Ready() override {
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    session_->Ready();
  }
  void Stopping() override {
    // Makes the session's check of its state and the change one step against a stop control
    // arriving at the same moment.
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    session_->Stopping();
  }

 private:
  ServiceSession* session_;
};

void WINAPI ServiceMain(DWORD, LPSTR*) {
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExA(g_dispatch.name.c_str(), OnServiceControl, nullptr);
  // Without the handle no state can be reported, so the body is not run.
  if (handle == nullptr) return;
  ScmReporter reporter(handle);
  SourceEventLog events(g_dispatch.name);
  SetEventLog(&events);
  ServiceSession session(g_dispatch.name, &reporter, RequestStop);
  LockedSession locked(&session);
  {
    // The session becomes visible and reports START_PENDING under one lock, so no control can get
    // in between.
    std::lock_guard<std::mutex> lock(g_dispatch.mutex);
    g_dispatch.session = &session;
    session.Starting();
  }
  SetServiceManager(&locked);
  g_dispatch.exit_code = (*g_dispatch.body)();
  // Cleared before locked, a local object, is destroyed.
  SetServiceManager(nullptr);
  // Declared after the session, so it is released before the session is destroyed. A control that
  // waited for it then finds a null session.
  std::lock_guard<std::mutex> lock(g_dispatch.mutex);
  session.Stopped(g_dispatch.exit_code);  // the manager may end the process from here on
  g_dispatch.session = nullptr;
  // Comes after Stopped, which still writes its entry through this log.
  SetEventLog(nullptr);
}

// Whether the Event Log source of that name is this host's: its messages come from a
// vantor-host executable.
bool SourceIsOurs(const std::string& name) {
  char file[MAX_PATH * 2] = {};
  // Keeps the last byte of the zeroed buffer out of use, so the text ends in a zero. A longer
  // value makes the read fail and counts as not ours.
  DWORD size = sizeof(file) - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, (kEventSources + name).c_str(), "EventMessageFile",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, file,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  std::string text(file);
  // Windows file names ignore case. The cast matters because tolower is undefined for negative
  // char values.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Only the end of the path is compared, so the install directory does not matter.
  const std::string ours = "vantor-host.exe";
  return text.size() >= ours.size() &&
         text.compare(text.size() - ours.size(), ours.size(), ours) == 0;
}

bool AddEventSource(const std::string& name, const std::string& exe, std::string* error) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const std::string path = kEventSources + name;
  // Opens the key if it exists and creates it otherwise; disposition tells which, and the
  // ownership check below depends on it.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    *error = "the Event Log source " + name + ": cannot be registered";
    return false;
  }
  // Another program's source of that name stays its own (one left by an earlier install of
  // this host is taken over).
  if (disposition == REG_OPENED_EXISTING_KEY && !SourceIsOurs(name)) {
    RegCloseKey(key);
    *error = "the Event Log source " + name +
             " exists already (another program's?): choose another --name";
    return false;
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // String sizes in the registry include the terminating zero, hence the + 1. The second value is
  // not tried when the first fails.
  const bool ok =
      RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(exe.c_str()),
                     static_cast<DWORD>(exe.size() + 1)) == ERROR_SUCCESS &&
      RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                     sizeof(types)) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) *error = "the Event Log source " + name + ": its values cannot be written";
  return ok;
}

// Asks a running service to stop and waits for it, up to the stop's wait hint.
void StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
  // The result is not looked at; the polling below shows whether the service stops.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  // With a hint of 35000 ms this makes at most 140 polls. Running out of time is not reported, and
  // the caller goes on to delete.
  for (unsigned waited = 0; waited < kStopWaitHintMs; waited += 250) {
    if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
    Sleep(250);
  }
}

}  // namespace

bool ServicesSupported() { return true; }

bool InstallService(const std::string& name, const std::string& exe,
                    const std::vector<std::string>& arguments, std::string* error) {
  ScHandle manager;
  if (!OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &manager, error)) return false;
  // The executable is quoted like the arguments, so a path with spaces stays one word.
  std::vector<std::string> all = {exe};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const std::string command = WindowsCommandLine(all);
  ScHandle service(CreateServiceA(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (service == nullptr) {
    *error = LastError("service " + name);
    return false;
  }
  // The source comes second because it can be refused for its name; the new service is then
  // deleted and AddEventSource's error text stands.
  if (AddEventSource(name, exe, error)) return true;
  DeleteService(service.get());  // not half installed
  return false;
}

bool UninstallService(const std::string& name, std::string* error) {
  ScHandle manager;
  if (!OpenManager(SC_MANAGER_CONNECT, &manager, error)) return false;
  ScHandle service(
      OpenServiceA(manager.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service == nullptr) {
    *error = LastError("service " + name);
    return false;
  }
  StopAndWait(service.get());
  // For a service still running, Windows only marks it for deletion and removes it once it has
  // stopped and its handles are closed.
  if (!DeleteService(service.get())) {
    *error = LastError("service " + name);
    return false;
  }
  if (SourceIsOurs(name)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kEventSources + name).c_str());
  return true;
}

int RunService(const std::string& name, const std::function<int()>& body, std::string* error) {
  g_dispatch.name = name;
  // Pointing at the caller's function is enough: the dispatcher call below does not return before
  // the service has stopped.
  g_dispatch.body = &body;
  MarkAsService();  // a user's logoff leaves it running
  // The table wants a writable char pointer, which the const name cannot give.
  std::string table_name = name;
  SERVICE_TABLE_ENTRYA table[] = {{&table_name[0], ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    *error = LastError("service " + name + " (started by the service control manager only)");
    return 2;
  }
  return g_dispatch.exit_code;
}

#else

namespace {
constexpr char kWindowsOnly[] = "a Windows service exists on Windows only (on Linux: systemd)";
}  // namespace

bool ServicesSupported() { return false; }

bool InstallService(const std::string&, const std::string&, const std::vector<std::string>&,
                    std::string* error) {
  *error = kWindowsOnly;
  return false;
}

bool UninstallService(const std::string&, std::string* error) {
  *error = kWindowsOnly;
  return false;
}

int RunService(const std::string&, const std::function<int()>&, std::string* error) {
  *error = kWindowsOnly;
  return 2;
}

#endif

}  // namespace vantor::host_os
