/*
 * Runs the host as a child process through popen and hands its output and exit code to the
 * end-to-end tests. RunHostScript writes an INI and a command file and passes them to RunHost,
 * which parses each line printed as JSON, while RunProgram keeps the output as plain text. Both
 * send the command through ForTheShell and the closing status through ExitCodeOf. The methods of
 * HostRun then search the collected lines. The other functions prepare what a run needs, such as
 * folders, sample files, INI text, market data and a date that won't change during the test.
 */
#include "tests/e2e/host_runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host/os/files.h"
#include "platform/osal/calendar.h"
#include "tests/scratch.h"
#include "tests/wait.h"

#if defined(_WIN32)
#include <process.h>
// The Windows runtime has these under names with an underscore, and the mapping lets the code
// below use one spelling.
#define getpid _getpid
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

// n counts from 0 among the lines of that command: 1 skips the first match and returns the second.
// It goes down only on a match, because the test of cmd comes first. With too few matches the
// result is a null Json.
Json HostRun::Result(const std::string& cmd, int n) const {
  for (const Json& line : lines) {
    if (line.contains("cmd") && line["cmd"] == cmd && n-- == 0) return line;
  }
  return Json();
}

std::vector<std::string> HostRun::LogTexts() const {
  std::vector<std::string> texts;
  const std::string prefix = "vantor.dll...";
  for (const Json& line : lines) {
    if (line.value("event", "") != "log") continue;
    std::string text = line["text"];
    // rfind from position 0 can match only at the start. A text without the prefix fails the test
    // but is still returned, uncut.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    texts.push_back(text.substr(text.rfind(prefix, 0) == 0 ? prefix.size() : 0));
  }
  return texts;
}

::testing::AssertionResult HostRun::WaitsCame(int expected) const {
  // The count is compared as well as the outcome, since a script that ended early would otherwise
  // pass with no wait in vain. Waits in vain are reported first, all of them together.
  int waits = 0;
  std::string in_vain;
  for (const Json& line : lines) {
    if (line.value("cmd", "") != "wait") continue;
    ++waits;
    if (line.value("came", false)) continue;
    in_vain += "\n  waited " + std::to_string(line.value("ms", 0)) + " ms for " +
               line.value("for", std::string("?"));
    if (line.contains("seen")) in_vain += " (" + std::to_string(line.value("seen", 0)) + " came)";
    in_vain += ", in vain";
  }
  if (!in_vain.empty()) return ::testing::AssertionFailure() << in_vain;
  if (waits != expected) {
    return ::testing::AssertionFailure() << waits << " waits ran of " << expected;
  }
  return ::testing::AssertionSuccess();
}

// The newline is part of the result, so these lines can be joined directly into a script.
std::string WaitLine(const std::string& condition, int seconds) {
  return "wait " + std::to_string(vantor::test::Bound(seconds).count()) + " " + condition + "\n";
}

std::vector<Json> PushesOf(const std::vector<Json>& lines, int function) {
  std::vector<Json> out;
  for (const Json& line : lines) {
    if (line.value("event", "") == "push" && line.value("function", 0) == function) {
      out.push_back(line);
    }
  }
  return out;
}

namespace {

// command as popen's shell takes it: cmd.exe /c strips one outer pair of quotes.
std::string ForTheShell(const std::string& command) {
#if defined(_WIN32)
  return "\"" + command + "\"";
#else
  return command;
#endif
}

// The exit code in pclose's status.
int ExitCodeOf(int status) {
#if defined(_WIN32)
  return status;
#else
  // A child ended by a signal has no exit code and gives -1, which no expected code equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

// on_line is called for each line while the host is still running, so a test can act in the middle
// of a session. prefix goes before the command unquoted, and input is a file that becomes the
// host's standard input.
HostRun RunHost(const std::string& arguments, const std::function<void(const Json&)>& on_line,
                const std::string& prefix, const std::string& input, const std::string& host_exe) {
  std::string command =
      prefix + "\"" + (host_exe.empty() ? VANTOR_HOST_EXE : host_exe) + "\" " + arguments;
  // The plug-in is added only for the built host. A caller that names its own host_exe passes
  // whatever arguments that one needs.
  if (host_exe.empty()) command += std::string(" --plugin \"") + VANTOR_PLUGIN_LIB + "\"";
  if (!input.empty()) command += " < \"" + input + "\"";
  command = ForTheShell(command);
  HostRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string line;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Json parsed = Json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
    if (!parsed.is_discarded()) {
      // The callback has to come before the push, which moves parsed away.
      if (on_line) on_line(parsed);
      run.lines.push_back(std::move(parsed));
    }
    line.clear();
  }
  // pclose waits for the child to end, so after RunHost returns the host no longer uses its files.
  int status = pclose(pipe);
  run.exit_code = ExitCodeOf(status);
  return run;
}

HostRun RunHostScript(const std::string& ini, const std::string& commands,
                      const std::function<void(const Json&)>& on_line, const std::string& prefix,
                      const std::string& host_exe) {
  // The serial number separates several runs within one process.
  static std::atomic<int> serial{0};
  // Test executables run side by side: the process number keeps their files apart.
  std::string base = ::testing::TempDir() + "vantor_e2e_" + std::to_string(getpid()) + "_" +
                     std::to_string(serial++);
  std::string ini_path = base + ".ini";
  std::string cmd_path = base + ".cmd";
  std::ofstream(ini_path, std::ios::binary) << ini;
  std::ofstream(cmd_path, std::ios::binary) << commands;
  HostRun run =
      RunHost("script --config \"" + ini_path + "\"", on_line, prefix, cmd_path, host_exe);
  remove(ini_path.c_str());
  remove(cmd_path.c_str());
  return run;
}

std::string E2eScratch(const std::string& name) {
  return vantor::test::ScratchFolder("e2e_" + name);
}

// copy_file without options throws if the target exists, so the names must not be in dir yet.
void CopySample(const std::string& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::filesystem::copy_file(std::string(VANTOR_DATA_DIR) + "/" + name, dir + name);
  }
}

void SaveAtomically(const std::string& path, const std::string& bytes) {
  std::string error;
  EXPECT_TRUE(vantor::host_os::ReplaceFile(path, bytes, &error)) << error;
}

std::string RealtimeIni(const std::string& mktdt, const std::string& trdses) {
  return "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nmktdt04=" + mktdt +
         "\ntrdses04=" + trdses + "\n";
}

vantor::gen::Market SampleDayMarket() {
  vantor::gen::Market market;
  // A fixed day, whose 1219 is the one in the sample file names such as reff041219.txt.
  market.date = "20261219";
  market.time = "16:02:30.000";
  market.securities = vantor::gen::SampleSecurities();
  market.closing_auction = true;
  market.volatility_control = true;
  return market;
}

const vantor::analyzer::Template& ShippedTemplate() {
  // Loaded on the first call and shared by the whole process. A failed load is therefore reported
  // only in the test that called first.
  static const vantor::analyzer::Template t = [] {
    vantor::analyzer::Template out;
    EXPECT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &out, nullptr));
    return out;
  }();
  return t;
}

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

namespace {

struct tm LocalNow() {
  struct tm local = {};
  LocalFieldsOf(time(nullptr), &local);
  return local;
}

// A test that names its files by today's date takes it at least this long before midnight.
constexpr int kDayLeftS = 45;

}  // namespace

// With 45 seconds or less left, it sleeps until the date changes: at 23:59:15 exactly 45 remain
// and it waits, at 23:59:14 it returns at once.
std::string TodayYyyymmdd() {
  struct tm local = LocalNow();
  // Within the day's last seconds, the next day is waited for: the few seconds of a test
  // that names its files by the date, then starts the host, never straddle midnight.
  while (86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) <= kDayLeftS) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    local = LocalNow();
  }
  char buf[16];
  strftime(buf, sizeof(buf), "%Y%m%d", &local);
  return buf;
}

std::string TodayMmdd() { return TodayYyyymmdd().substr(4); }

// Binary mode keeps the line ends as they are. A file that can't be opened gives an empty string,
// so callers have to check for that.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ProgramRun RunProgram(const std::string& command_line, bool with_errors) {
  // The redirection is added before ForTheShell, so it stays inside the outer quotes and applies
  // to the program.
  std::string command = command_line + (with_errors ? " 2>&1" : "");
  command = ForTheShell(command);
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  for (int c; (c = fgetc(pipe)) != EOF;) {
    // Every carriage return is dropped, so the same expected text matches on Windows too.
    if (c != '\r') run.output.push_back(static_cast<char>(c));
  }
  const int status = pclose(pipe);
  run.exit_code = ExitCodeOf(status);
  return run;
}
