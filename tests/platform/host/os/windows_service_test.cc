// A service's side of the service control manager: the states it reports as the session
// runs, the controls it takes (the stop asked for once), and its start and stop in the Event
// Log. The manager's calls are faked, so these run everywhere.
#include "platform/host/os/windows_service.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace os = vantor::host_os;
using os::ServiceState;

struct Reported {
  ServiceState state;
  unsigned wait_hint_ms;
  int exit_code;
  bool operator==(const Reported& o) const {
    return state == o.state && wait_hint_ms == o.wait_hint_ms && exit_code == o.exit_code;
  }
};

class FakeReporter : public os::StatusReporter {
 public:
  void Report(ServiceState state, unsigned wait_hint_ms, int exit_code) override {
    reported.push_back({state, wait_hint_ms, exit_code});
  }
  std::vector<Reported> reported;
};

class FakeEventLog : public os::EventLog {
 public:
  void Report(os::EventType type, const std::string& text) override {
    entries.emplace_back(type, text);
  }
  std::vector<std::pair<os::EventType, std::string>> entries;
};

class ServiceSessionTest : public ::testing::Test {
 protected:
  ServiceSessionTest() : session_("vantor-test", &reporter_, [this] { ++stop_requests_; }) {
    os::SetEventLog(&events_);
  }
  ~ServiceSessionTest() override { os::SetEventLog(nullptr); }

  FakeReporter reporter_;
  FakeEventLog events_;
  int stop_requests_ = 0;
  os::ServiceSession session_;
};

TEST_F(ServiceSessionTest, ReportsEachStateOfARunWithItsWaitHintAndExitCode) {
  session_.Starting();
  session_.Ready();
  session_.Stopping();
  session_.Stopped(3);
  const std::vector<Reported> expected = {
      {ServiceState::kStartPending, os::kStartWaitHintMs, 0},
      {ServiceState::kRunning, 0, 0},
      {ServiceState::kStopPending, os::kStopWaitHintMs, 0},
      {ServiceState::kStopped, 0, 3},
  };
  EXPECT_EQ(reporter_.reported, expected);
  // The manager is told to wait longer than the host's own bound on a stop.
  EXPECT_GT(os::kStopWaitHintMs, static_cast<unsigned>(os::kStopBoundSeconds) * 1000);
  ASSERT_EQ(events_.entries.size(), 2u);
  EXPECT_EQ(events_.entries[0].first, os::EventType::kInformation);
  EXPECT_EQ(events_.entries[0].second, "vantor-test: started");
  EXPECT_EQ(events_.entries[1].first, os::EventType::kError);  // a run that lost prices
  EXPECT_EQ(events_.entries[1].second, "vantor-test: stopped (exit code 3)");
}

TEST_F(ServiceSessionTest, EachControlOfTheManagerIsTakenOrRefused) {
  struct Case {
    const char* name;
    unsigned control;
    bool taken;
    int stop_requests;
    ServiceState reported;  // the last state reported
  };
  const Case cases[] = {
      {"stop", 1, true, 1, ServiceState::kStopPending},
      {"shutdown", 5, true, 1, ServiceState::kStopPending},
      {"preshutdown", 15, true, 1, ServiceState::kStopPending},
      {"interrogate", 4, true, 0, ServiceState::kRunning},
      {"pause", 2, false, 0, ServiceState::kRunning},
      {"session change", 14, false, 0, ServiceState::kRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReporter reporter;
    int requests = 0;
    os::ServiceSession session("vantor-test", &reporter, [&requests] { ++requests; });
    session.Ready();
    EXPECT_EQ(session.Control(c.control), c.taken);
    EXPECT_EQ(requests, c.stop_requests);
    EXPECT_EQ(reporter.reported.back().state, c.reported);
  }
}

TEST_F(ServiceSessionTest, ASecondStopControlIsAnsweredWithoutCuttingTheStopShort) {
  session_.Ready();
  EXPECT_TRUE(session_.Control(1));
  EXPECT_TRUE(session_.Control(5));  // a shutdown while the stop runs
  EXPECT_EQ(stop_requests_, 1);      // a second request would end the process at once
  session_.Stopping();               // the session's own notice: the state already says so
  session_.Stopped(0);
  ASSERT_EQ(reporter_.reported.size(), 4u);
  EXPECT_EQ(reporter_.reported[1].state, ServiceState::kStopPending);
  EXPECT_EQ(reporter_.reported[2].state, ServiceState::kStopPending);
  EXPECT_EQ(reporter_.reported[3].state, ServiceState::kStopped);
}

// Ctrl-C, Ctrl-Break, a closed console, a logoff and a shutdown, as a console's host and as a
// service: the one decision the console's handler follows.
TEST(ConsoleEventTest, AServiceOutlivesALogoffAndTakesShutdownFromItsManagerOnly) {
  using A = os::ConsoleEventAction;
  struct Case {
    const char* name;
    unsigned event;  // CTRL_*_EVENT
    A console;
    A service;
  };
  const Case cases[] = {
      {"Ctrl-C", 0, A::kStop, A::kStop},
      {"Ctrl-Break", 1, A::kStop, A::kStop},
      {"console closed", 2, A::kStopThenWait, A::kStopThenWait},
      {"logoff", 5, A::kStopThenWait, A::kIgnore},
      {"shutdown", 6, A::kStopThenWait, A::kIgnore},
      {"unknown", 3, A::kNotHandled, A::kNotHandled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::ActionOfConsoleEvent(c.event, false), c.console);
    EXPECT_EQ(os::ActionOfConsoleEvent(c.event, true), c.service);
  }
}

// The manager's command line reads back as the arguments given, whatever they hold: spaces,
// quotes, backslashes before a quote or at the end (a folder's path).
TEST(WindowsServiceTest, TheCommandLineKeepsEachArgumentWhole) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } kCases[] = {
      {{R"(C:\Program Files\vantor\vantor-host.exe)", "service"},
       R"("C:\Program Files\vantor\vantor-host.exe" "service")"},
      {{R"(C:\logs\)"}, R"("C:\logs\\")"},
      {{R"(a"b)"}, R"("a\"b")"},
      {{R"(a\"b)"}, R"("a\\\"b")"},
      {{R"(\\server\share\x.ini)"}, R"("\\server\share\x.ini")"},
      {{"", "x"}, R"("" "x")"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(os::WindowsCommandLine(c.arguments), c.line) << c.line;
  }
}

#if !defined(_WIN32)  // on Windows the end-to-end test registers and runs one
TEST(WindowsServiceTest, RegisteringAndRunningAreRefusedOffWindowsWithAReason) {
  EXPECT_FALSE(os::ServicesSupported());
  std::string error;
  EXPECT_FALSE(os::InstallService("vantor-test", "vantor-host", {"service", "run"}, &error));
  EXPECT_NE(error.find("Windows only"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(os::RunService(
                "vantor-test", [] { return 0; }, &error),
            2);
  EXPECT_NE(error.find("systemd"), std::string::npos) << error;
}
#endif

}  // namespace
