// Every push, reply and log line of a whole session, compared byte for byte with what the
// plug-in printed when the expectation was recorded: the sample day, and a hostile copy of it
// (blank, too long and repeated fields, a code twice, broken reference rows). A change to
// what the plug-in sends shows here first; when it is meant, record the expectation again
// with VANTOR_GOLDEN_UPDATE=1 and read the difference before committing it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/host_runner.h"

namespace {

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

// What the plug-in did in the session, a JSON line each: its pushes, its log lines and the
// results of the commands, without what varies from run to run or belongs to the host (the
// waits' and sleeps' own lines, event times, the host's own events such as its version, and
// the folder of the files).
std::string Normalised(const HostRun& run, const std::string& dir) {
  std::string out;
  for (Json line : run.lines) {
    const std::string cmd = line.value("cmd", "");
    const std::string event = line.value("event", "");
    // The scan thread's first lines may come before or after the start command's own line:
    // that line is checked apart, and the thread's lines keep their order among themselves.
    if (cmd == "wait" || cmd == "sleep" || cmd == "start") continue;
    if (cmd.empty() && event != "push" && event != "log") continue;
    line.erase("time");
    out += line.dump() + "\n";
  }
  const std::string quoted = Json(dir).dump();  // the folder as JSON writes it
  ReplaceAll(&out, quoted.substr(1, quoted.size() - 2), "@DIR@");
  return out;
}

struct Day {
  const char* name;
  const char* hostile_files[4];  // taken from golden/hostile instead of the sample day
};

class GoldenTest : public ::testing::TestWithParam<Day> {};

TEST_P(GoldenTest, TheSessionPrintsWhatItPrintedBefore) {
  const Day& day = GetParam();
  const std::string golden = VANTOR_GOLDEN_DIR;
  const std::string dir = E2eScratch(std::string("golden_") + day.name);
  CopySample(dir,
             {"mktdt04.txt", "trdses04.txt", "reff041219.txt", "zxjc1219.txt", "exra041219.txt"});
  for (const char* name : day.hostile_files) {
    if (name == nullptr) continue;
    std::filesystem::copy_file(golden + "/hostile/" + name, dir + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Literal names: no date placeholder, so the day of the run does not matter.
  const std::string ini = "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nreff04=" + dir +
                          "reff041219.txt\nzxjc=" + dir + "zxjc1219.txt\nexra04=" + dir +
                          "exra041219.txt\nmktdt04=" + dir + "mktdt04.txt\ntrdses04=" + dir +
                          "trdses04.txt\n";
  const std::string script = ReadAll(golden + "/" + day.name + ".script");
  ASSERT_FALSE(script.empty());
  HostRun run = RunHostScript(ini, script);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.WaitsCame(1));
  EXPECT_EQ(run.Result("start")["result"], 0);
  const std::string got = Normalised(run, dir);
  const std::string expected_path = golden + "/" + day.name + ".jsonl";
  if (getenv("VANTOR_GOLDEN_UPDATE") != nullptr) {
    std::ofstream(expected_path, std::ios::binary) << got;
    GTEST_SKIP() << "recorded " << expected_path;
  }
  const std::string expected = ReadAll(expected_path);
  if (got == expected) return;
  // The first line that differs, with its number, rather than two walls of text.
  std::istringstream a(got), b(expected);
  std::string line_got, line_expected;
  for (int n = 1;; ++n) {
    const bool more_got = static_cast<bool>(std::getline(a, line_got));
    const bool more_expected = static_cast<bool>(std::getline(b, line_expected));
    if (!more_got && !more_expected) break;
    if (!more_got || !more_expected || line_got != line_expected) {
      FAIL() << expected_path << " line " << n
             << "\n  expected: " << (more_expected ? line_expected : "(end)")
             << "\n  printed:  " << (more_got ? line_got : "(end)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Days, GoldenTest,
    ::testing::Values(Day{"sample_day", {}},
                      Day{"hostile_day",
                          {"mktdt04.txt", "trdses04.txt", "reff041219.txt", "zxjc1219.txt"}}),
    [](const ::testing::TestParamInfo<Day>& day) { return std::string(day.param.name); });

}  // namespace
