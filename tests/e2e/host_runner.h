// Runs vantor-host in script mode as a separate process, as an operator would, and returns
// the JSON lines it printed.
#ifndef VANTOR_TESTS_E2E_HOST_RUNNER_H_
#define VANTOR_TESTS_E2E_HOST_RUNNER_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"

using Json = nlohmann::ordered_json;

struct HostRun {
  int exit_code = -1;
  std::vector<Json> lines;

  // The result object of the n-th command named cmd (0-based), or null.
  Json Result(const std::string& cmd, int n = 0) const;
  // Log events, their texts without the "vantor.dll..." prefix.
  std::vector<std::string> LogTexts() const;
  // Success when the script's every `wait` came (and there were as many as expected);
  // otherwise what each one waited for in vain.
  ::testing::AssertionResult WaitsCame(int expected) const;
};

// The script line `wait MS CONDITION` (docs/host.md) with a bound of seconds generous for a
// plain build and scaled for this one.
std::string WaitLine(const std::string& condition, int seconds = 20);

// Writes ini and commands into a scratch folder and runs the host there. on_line sees each
// JSON line as it arrives, while the host still runs. prefix goes before the host's
// command (a wrapper such as faketime).
// host_exe runs another copy of the host (beside its own template and plug-in).
HostRun RunHostScript(const std::string& ini, const std::string& commands,
                      const std::function<void(const Json&)>& on_line = nullptr,
                      const std::string& prefix = "", const std::string& host_exe = "");

// Runs the host with these arguments (the plug-in given too) and input as its standard input
// (a file; none when empty), reading its JSON lines.
HostRun RunHost(const std::string& arguments,
                const std::function<void(const Json&)>& on_line = nullptr,
                const std::string& prefix = "", const std::string& input = "",
                const std::string& host_exe = "");

// Pushes of a function number, in order.
std::vector<Json> PushesOf(const std::vector<Json>& lines, int function);

// A new empty folder for one test, its path ending in a separator.
std::string E2eScratch(const std::string& name);
// Copies files of the sample day into dir, under the same names.
void CopySample(const std::string& dir, std::initializer_list<const char*> names);
// Replaces path with bytes at once, as the exchange's writer does (write aside, rename).
void SaveAtomically(const std::string& path, const std::string& bytes);
// An INI with the plug-in enabled and the two real-time files configured.
std::string RealtimeIni(const std::string& mktdt, const std::string& trdses);
// The market of the sample day in data/ (its date and time, securities, closing-auction
// limits and volatility record), to write rewrites of it.
vantor::gen::Market SampleDayMarket();
// The shipped template.
const vantor::analyzer::Template& ShippedTemplate();
// Today's local date as "YYYYMMDD" and as "MMDD", as the host will see it (safe from several
// threads). Asked within the day's last 45 seconds, they wait for the next day, so that a test
// that names its files by the date and runs for less than that never straddles midnight.
std::string TodayYyyymmdd();
std::string TodayMmdd();
// What a program printed (its errors too, when asked) and its exit code.
struct ProgramRun {
  int exit_code = -1;
  std::string output;  // carriage returns dropped
};
// Runs command_line through the shell and takes all it prints.
ProgramRun RunProgram(const std::string& command_line, bool with_errors = true);

// A file's bytes ("" when it cannot be read).
std::string ReadAll(const std::string& path);
// n lines of text.
std::string Repeat(const std::string& line, int n);
// GET path from address "IPV4:PORT" over HTTP/1.0: the status code (-1 when there is no
// answer), and the body.
int HttpGet(const std::string& address, const std::string& path, std::string* body);

#endif  // VANTOR_TESTS_E2E_HOST_RUNNER_H_
