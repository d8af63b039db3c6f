// `vantor-host run` and `demo` as an operator starts them, without a terminal: the exit code
// of a host that cannot start, JSON lines stamped with the time, and the log.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/host/operate/operator_log.h"
#include "tests/e2e/host_runner.h"

namespace {

const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");

std::string LogDay() {
  time_t now = time(nullptr);
  char buf[16];
  strftime(buf, sizeof(buf), "%Y-%m-%d", localtime(&now));
  return buf;
}

TEST(RunTest, AHostThatCannotStartPrintsNothingAndExitsTwo) {
  const std::string dir = E2eScratch("run_cannot_start");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  const std::string ini = dir + "run.ini";
  std::ofstream(ini) << RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt");
  std::ofstream(dir + "file") << "a file, not a folder\n";
  const std::string plugin = std::string(" --plugin \"") + VANTOR_PLUGIN_LIB + "\"";
  const std::string missing = " --plugin \"" + dir + "nope.so\"";
  const struct {
    const char* why;
    std::string arguments;
  } kCases[] = {
      {"demo, no plug-in", "demo --duration 1" + missing},
      {"run, no plug-in", "run --duration 1 --config \"" + ini + "\"" + missing},
      {"run, no configuration", "run --duration 1 --config \"" + dir + "none.ini\"" + plugin},
      {"run, a log that cannot be opened",
       "run --duration 1 --config \"" + ini + "\" --log \"" + dir + "file/run.log\"" + plugin},
  };
  for (const auto& c : kCases) {
    // The host's own path, so that the plug-in is only the one given.
    HostRun run = RunHost(c.arguments, nullptr, "", "", VANTOR_HOST_EXE);
    EXPECT_EQ(run.exit_code, 2) << c.why;
    EXPECT_TRUE(run.lines.empty()) << c.why;
  }
}

TEST(RunTest, TheStatusDocumentsFolderIsMadeOrTheHostDoesNotStart) {
  const std::string dir = E2eScratch("run_status_folder");
  std::ofstream(dir + "file") << "a file, not a folder\n";
  const std::string plugin = std::string(" --plugin \"") + VANTOR_PLUGIN_LIB + "\"";
  const struct {
    const char* why;
    std::string status;
    int exit_code;
    const char* said;  // on standard error; empty: nothing
  } kCases[] = {
      {"a missing folder, made", dir + "new/sub/status.json", 0, ""},
      {"a file on the way", dir + "file/sub/status.json", 2,
       "vantor-host: --status: cannot make the folder "},
      {"a file in the folder's place", dir + "file/status.json", 2, "vantor-host: --status: "},
  };
  for (const auto& c : kCases) {
    const ProgramRun run =
        RunProgram(std::string("\"") + VANTOR_HOST_EXE + "\" demo --duration 1 --quiet" + plugin +
                   " --status \"" + c.status + "\"");
    EXPECT_EQ(run.exit_code, c.exit_code) << c.why << ": " << run.output;
    if (c.exit_code == 0) {
      EXPECT_NE(ReadAll(c.status).find("\"files\""), std::string::npos) << c.why;
    } else {
      EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << c.why << ": " << run.output;
    }
  }
}

TEST(RunTest, JsonAndQuietExcludeEachOther) {
  const std::string dir = E2eScratch("run_json_quiet");
  for (const std::string& command : {"run --config \"" + dir + "none.ini\"",
                                     std::string("demo --duration 1"), "replay \"" + dir + "\""}) {
    const ProgramRun run =
        RunProgram(std::string("\"") + VANTOR_HOST_EXE + "\" " + command + " --json --quiet");
    EXPECT_EQ(run.exit_code, static_cast<int>(CLI::ExitCodes::ExcludesError)) << command;
    EXPECT_NE(run.output.find("--json excludes --quiet"), std::string::npos)
        << command << ": " << run.output;
  }
}

TEST(RunTest, WithoutATerminalRunPrintsTheSummaryOrStampedEventsAndLogs) {
  const std::string dir = E2eScratch("run_output");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  const std::string ini = dir + "run.ini";
  std::ofstream(ini) << RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt");

  // No view: every line is JSON (RunHost fails on any other), one summary line, stamped.
  const std::string first_day = LogDay();
  HostRun run = RunHost("run --duration 2 --config \"" + ini + "\" --log \"" + dir + "run.log\"");
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  const Json& summary = run.lines[0];
  EXPECT_EQ(summary.value("event", ""), "summary");
  EXPECT_FALSE(summary.contains("folder"));  // no demo folder in a run
  EXPECT_TRUE(std::regex_match(summary.value("time", ""), kTime)) << summary.dump();
  EXPECT_GT(summary["counts"].value("112202/0", 0), 0) << summary.dump();

  // The log, and the day moved aside when the run passed midnight (the host's clock is the
  // system's).
  std::stringstream log;
  for (const std::string& file :
       {OperatorLog::DatedName(dir + "run.log", first_day), dir + "run.log"}) {
    std::ifstream in(file);
    if (in) log << in.rdbuf();
  }
  // The first line names the program and its command line, then the plug-in is loaded (the
  // descriptor limit's fate said), initialised, and the run ends.
  EXPECT_NE(log.str().find(" info    vantor-host "), std::string::npos) << log.str();
  EXPECT_LT(log.str().find(" info    vantor-host "), log.str().find("\n")) << log.str();
  const std::string full_ini = std::filesystem::absolute(ini).lexically_normal().string();
  EXPECT_NE(log.str().find(" starts: run --duration 2 --config " + full_ini + " --log "),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find(" with the configuration " + ini + " (descriptors: "), std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find(" info    the plug-in is initialised (InitHQScan returned 0)"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find(" info    the run ends with exit code 0"), std::string::npos)
      << log.str();

  // --json: every event, each stamped.
  run = RunHost("run --duration 2 --json --config \"" + ini + "\"");
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_GT(run.lines.size(), 36u);
  for (const Json& line : run.lines) {
    EXPECT_TRUE(std::regex_match(line.value("time", ""), kTime)) << line.dump();
  }
  EXPECT_EQ(run.lines.back().value("event", ""), "summary");
}

}  // namespace
