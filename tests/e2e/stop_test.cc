// `vantor-host run` and `demo` stopped from outside, as systemd, docker or an operator's
// Ctrl-C stop them: SIGTERM and SIGINT take the same stop as the end of --duration, a second
// one during the stop ends the host at once, SIGHUP reopens the log for a rotator.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/os/signals.h"
#include "tests/e2e/host_runner.h"
#include "tests/wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vantor::test::WaitUntil;

// vantor-host as a child of this test, its standard output and error into files.
class Child {
 public:
  // launcher: a program and its arguments that start the host (none: the host itself).
  Child(const std::string& dir, std::vector<std::string> arguments,
        const std::vector<std::string>& launcher = {})
      : dir_(dir) {
    arguments.insert(arguments.begin(), VANTOR_HOST_EXE);
    arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
    arguments.push_back("--plugin");
    arguments.push_back(VANTOR_PLUGIN_LIB);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A child the test left behind is killed, so that no host outlives it.
  ~Child() {
    if (pid_ > 0 && exit_code_ == -2) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void Signal(int number) const { kill(pid_, number); }

  // Whether number was taken off the process's pending sets: its handler runs or has run,
  // so that another one sent now is a delivery of its own.
  bool Taken(int number) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    const unsigned long long bit = 1ULL << (number - 1);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
      ++seen;
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return false;
    }
    return seen == 2;
  }

  // The exit code once it exits within the bound; -1 when a signal ended it, -2 when it
  // still runs.
  int Wait() {
    WaitUntil("the host's exit", [this] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    });
    return exit_code_;
  }

  std::string Output() const { return ReadAll(dir_ + "stdout"); }
  std::string Errors() const { return ReadAll(dir_ + "stderr"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int exit_code_ = -2;
};

// The summary's JSON line among the lines printed, or null.
Json SummaryIn(const std::string& output) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    Json parsed = Json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.value("event", "") == "summary") return parsed;
  }
  return Json();
}

Json StatusIn(const std::string& path) {
  const Json status = Json::parse(ReadAll(path), nullptr, false);
  return status.is_object() ? status : Json::object();
}

std::string RunIni(const std::string& dir) {
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  const std::string ini = dir + "run.ini";
  std::ofstream(ini) << RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt");
  return ini;
}

TEST(StopTest, ASignalTakesTheStopOfTheDurationsEnd) {
  const struct {
    const char* why;
    int signal;
    bool demo;
  } kCases[] = {
      {"demo, SIGTERM", SIGTERM, true},
      {"demo, SIGINT", SIGINT, true},
      {"run, SIGTERM", SIGTERM, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string dir = E2eScratch("stop_" + std::to_string(n++));
    const std::string status = dir + "status.json";
    std::vector<std::string> arguments = {"--status", status, "--record", dir + "rec"};
    if (c.demo) {
      arguments.insert(arguments.begin(), {"demo", "--duration", "0"});
    } else {
      arguments.insert(arguments.begin(), {"run", "--config", RunIni(dir)});
    }
    Child host(dir, arguments);
    ASSERT_GT(host.pid(), 0);
    ASSERT_TRUE(WaitUntil("the first status document",
                          [&] { return StatusIn(status).value("state", "") == "running"; }));
    EXPECT_EQ(StatusIn(status).value("pid", 0L), host.pid());
    host.Signal(c.signal);
    ASSERT_EQ(host.Wait(), 0) << host.Errors();

    const Json summary = SummaryIn(host.Output());
    ASSERT_TRUE(summary.is_object()) << host.Output();
    const Json last = StatusIn(status);
    EXPECT_EQ(last.value("state", ""), "stopped") << last.dump();
    EXPECT_EQ(last.value("healthy", true), false);
    EXPECT_EQ(last.value("pid", 0L), host.pid());
    // The recording was closed: read to its end.
    const ProgramRun diff = RunProgram(std::string("\"") + VANTOR_HOST_EXE + "\" diff \"" + dir +
                                       "rec\" \"" + dir + "rec\"");
    EXPECT_EQ(diff.exit_code, 0) << diff.output;
    if (c.demo) {
      ASSERT_TRUE(summary.contains("folder")) << summary.dump();
      EXPECT_FALSE(fs::exists(summary["folder"].get<std::string>())) << summary.dump();
    }
  }
}

// ThreadSanitizer runs a signal's handler only once the thread it stopped leaves its system
// call: a host blocked in a write never sees the second request, and its stop's bound ends it.
#if defined(__SANITIZE_THREAD__)
#define VANTOR_SIGNALS_WAIT_FOR_SYSCALLS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTOR_SIGNALS_WAIT_FOR_SYSCALLS 1
#endif
#endif

TEST(StopTest, ASecondSignalDuringTheStopEndsTheHostAtOnce) {
#if defined(VANTOR_SIGNALS_WAIT_FOR_SYSCALLS)
  GTEST_SKIP() << "under ThreadSanitizer a handler waits for the blocked write to return";
#endif
  const std::string dir = E2eScratch("stop_twice");
  // The log is a pipe the test fills, so that the stop's first line waits for ever: the stop
  // hangs until the second signal.
  const std::string log = dir + "host.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
  const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open(log.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  Child host(dir, {"run", "--config", RunIni(dir), "--log", log});
  ASSERT_GT(host.pid(), 0);
  std::string lines;
  ASSERT_TRUE(WaitUntil("the start's line", [&] {
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof(buf))) > 0;) lines.append(buf, n);
    return lines.find("the run loads the plug-in") != std::string::npos;
  })) << lines;
  const std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  host.Signal(SIGTERM);
  ASSERT_TRUE(WaitUntil("SIGTERM taken", [&] { return host.Taken(SIGTERM); }));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), vantor::host_os::kExitStopCut) << host.Errors();
  EXPECT_NE(host.Errors().find("a second request to stop"), std::string::npos) << host.Errors();
  close(filler);
  close(reader);
}

TEST(StopTest, SighupReopensTheLogUnderItsName) {
  const std::string dir = E2eScratch("stop_hup");
  const std::string log = dir + "host.log";
  Child host(dir, {"run", "--config", RunIni(dir), "--log", log});
  ASSERT_GT(host.pid(), 0);
  ASSERT_TRUE(WaitUntil("the start's line", [&] {
    return ReadAll(log).find("the run loads the plug-in") != std::string::npos;
  }));
  fs::rename(log, dir + "moved.log");
  host.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil("the log made anew", [&] {
    return ReadAll(log).find("the log was opened again") != std::string::npos;
  }));
  host.Signal(SIGTERM);
  ASSERT_EQ(host.Wait(), 0) << host.Errors();
  EXPECT_NE(ReadAll(log).find("the run ends with exit code 0"), std::string::npos);
  const std::string moved = ReadAll(dir + "moved.log");
  EXPECT_NE(moved.find("the run loads the plug-in"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("the log was opened again"), std::string::npos) << moved;
}

// systemd's side of a Type=notify service: the datagram socket NOTIFY_SOCKET names.
class NotifySocket {
 public:
  NotifySocket() {
    // An abstract name (a leading NUL, shown as @): nothing to remove afterwards.
    name_ = "@vantor-notify-" + std::to_string(getpid());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      close(fd_);
      fd_ = -1;
    }
    timeval bound{0, 200 * 1000};  // a read returns to the caller's wait, never blocks on
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // Reads what came since the last call; whether a notice holding line has come.
  bool Seen(const std::string& line) {
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n > 0) notices_.emplace_back(buf, static_cast<size_t>(n));
    for (const std::string& notice : notices_) {
      if (("\n" + notice + "\n").find("\n" + line + "\n") != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& notice : notices_) all += "[" + notice + "]";
    return all;
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::vector<std::string> notices_;
};

TEST(StopTest, UnderSystemdTheHostTellsItIsReadyAliveAndStopping) {
  const std::string dir = E2eScratch("stop_notify");
  NotifySocket systemd;
  ASSERT_TRUE(systemd.ok()) << strerror(errno);
  // What systemd gives a Type=notify service with WatchdogSec=1: the watchdog's variables
  // name the service's own process, so a shell sets WATCHDOG_PID to its pid and becomes the
  // host.
  setenv("NOTIFY_SOCKET", systemd.name().c_str(), 1);
  setenv("WATCHDOG_USEC", "1000000", 1);
  Child host(dir, {"run", "--config", RunIni(dir)},
             {"/bin/sh", "-c", "WATCHDOG_PID=$$ exec \"$0\" \"$@\""});
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");
  ASSERT_GT(host.pid(), 0);
  ASSERT_TRUE(WaitUntil("READY=1", [&] { return systemd.Seen("READY=1"); })) << systemd.All();
  EXPECT_TRUE(systemd.Seen("STATUS=running: the plug-in initialised, its loops started"));
  ASSERT_TRUE(WaitUntil("WATCHDOG=1", [&] { return systemd.Seen("WATCHDOG=1"); })) << systemd.All();
  EXPECT_FALSE(systemd.Seen("STOPPING=1"));
  host.Signal(SIGTERM);
  EXPECT_TRUE(WaitUntil("STOPPING=1", [&] { return systemd.Seen("STOPPING=1"); })) << systemd.All();
  EXPECT_EQ(host.Wait(), 0) << host.Errors();
}

}  // namespace
