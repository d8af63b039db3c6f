// Runs vantor-host in script mode as a separate process, as an operator would, and returns
// the JSON lines it printed.
#ifndef VANTOR_TESTS_E2E_HOST_RUNNER_H_
#define VANTOR_TESTS_E2E_HOST_RUNNER_H_

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct HostRun {
  int exit_code = -1;
  std::vector<Json> lines;

  // The result object of the n-th command named cmd (0-based), or null.
  Json Result(const std::string& cmd, int n = 0) const;
  // Log events, their texts without the "vantor.dll..." prefix.
  std::vector<std::string> LogTexts() const;
};

// Writes ini and commands into a scratch folder and runs the host there. on_line sees each
// JSON line as it arrives, while the host still runs. prefix goes before the host's
// command (a wrapper such as faketime).
HostRun RunHostScript(const std::string& ini, const std::string& commands,
                      const std::function<void(const Json&)>& on_line = nullptr,
                      const std::string& prefix = "");

// Runs the host with these arguments (the plug-in given too) and input as its standard input
// (a file; none when empty), reading its JSON lines.
HostRun RunHost(const std::string& arguments,
                const std::function<void(const Json&)>& on_line = nullptr,
                const std::string& prefix = "", const std::string& input = "");

// Pushes of a function number, in order.
std::vector<Json> PushesOf(const std::vector<Json>& lines, int function);

#endif  // VANTOR_TESTS_E2E_HOST_RUNNER_H_
