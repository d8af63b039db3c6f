// The command-line tools as a user runs them: vantor-gen, vantor-sim and vantor-host refuse a
// bad argument with a message and a non-zero exit before they write anything; the tools find
// their template beside themselves, make missing folders and default to today; the host's
// demo and latency runs leave no temporary folder behind.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/host_runner.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;

using ToolRun = ProgramRun;

// Runs exe with arguments in folder cwd (this process's when empty).
ToolRun RunTool(const std::string& exe, const std::string& arguments, const std::string& cwd = "") {
  // The program path is quoted so that blanks in it do not split it, while the arguments go to the
  // shell exactly as given: the caller quotes whatever the shell would otherwise split or
  // interpret.
  std::string command = "\"" + exe + "\" " + arguments;
#if defined(_WIN32)
  // The /d lets cd change the drive as well as the folder.
  if (!cwd.empty()) command = "cd /d \"" + cwd + "\" && " + command;
#else
  // The && keeps the tool from starting when cd fails, so it cannot write its files into the wrong
  // folder; the failure shows up as the exit code instead.
  if (!cwd.empty()) command = "cd \"" + cwd + "\" && " + command;
#endif
  return RunProgram(command);
}

// The plugin option goes last because the host's arguments begin with its subcommand (demo,
// latency, listen), which has to stay the first word.
std::string HostArguments(const std::string& arguments) {
  return arguments + " --plugin \"" + VANTOR_PLUGIN_LIB + "\"";
}

// One refusal a row; "@" stands for a folder that must not exist after it.
struct BadArgument {
  // Only gen and sim are compared by name; any other word runs vantor-host.
  const char* tool;  // gen, sim or host
  // Goes through the shell, so a value such as a|b, * or > needs quotes in its row, or it would
  // become a pipe, a pattern or a redirection.
  const char* arguments;
  // Searched for anywhere in the tool's output, so a row may stop early, as "not in {none,cut,"
  // does, and need not change when the rest of the list does.
  const char* message;
};

// The values sit at or just past an edge where there is one: 20230229 is no leap day, 20261300 has
// a month 13, 2026121 has seven digits, 123456789 is one character over eight, and 1001 is one
// over the top of its range. The rows with a nats address expect the complaint about the word, not
// one about the connection.
const BadArgument kBadArguments[] = {
    {"gen", "--all @ --date garbage", "--date: 'garbage' is not a day of the calendar"},
    {"gen", "--all @ --date 20230229", "--date: '20230229' is not a day of the calendar"},
    {"gen", "--all @ --date 20261232", "--date: '20261232' is not a day of the calendar"},
    {"gen", "--all @ --date 20261300", "--date: '20261300' is not a day of the calendar"},
    {"gen", "--all @ --date 2026121", "--date: '2026121' is not a day of the calendar"},
    {"gen", "--all @ --date 2026-12-1", "--date: '2026-12-1' is not a day of the calendar"},
    {"gen", "--all @ --time 24:00:00.000", "--time: '24:00:00.000' is not a time of day"},
    {"gen", "--all @ --time 9:30", "--time: '9:30' is not a time of day"},
    {"gen", "--all @ --status 123456789", "--status: '123456789' is not 1 to 8 printable"},
    {"gen", "--all @ --status \"a|b\"", "--status: 'a|b' is not 1 to 8 printable"},
    {"gen", "--all @ --count 0", "--count: Value 0 not in range 1 to 99999"},
    {"gen", "--all @ --count -5", "--count: Value -5 not in range 1 to 99999"},
    {"gen", "--all @ --move -1", "--move: Value -1 not in range 0 to 1000"},
    {"gen", "--all @ --seed -5", "--seed: '-5' is negative"},
    {"gen", "--all @ --tear sideways", "--tear: sideways not in {none,cut,"},
    {"gen", "--layout mktdt05 --out @/m.txt", "--layout: mktdt05 not in {mktdt04,"},
    {"gen", "--layout mktdt04", "--layout requires --out"},
    {"gen", "--out @/m.txt", "--out requires --layout"},
    {"gen", "--all @ --template @/none.xml", "--template: File does not exist"},
    {"gen", "", "vantor-gen: give --all FOLDER, or --layout NAME and --out FILE"},
    {"sim", "--dir @ --interval -5", "--interval: Value -5 not in range 1 to 3600000"},
    {"sim", "--dir @ --interval 0", "--interval: Value 0 not in range 1 to 3600000"},
    {"sim", "--dir @ --duration -5", "--duration: Value -5 not in range 0 to"},
    {"sim", "--dir @ --day-seconds -1", "--day-seconds: Value -1 not in range 0 to"},
    {"sim", "--dir @ --permille 1001", "--permille: Value 1001 not in range 0 to 1000"},
    {"sim", "--dir @ --seed -1", "--seed: '-1' is negative"},
    {"sim", "--dir @ --date garbage", "--date: 'garbage' is not a day of the calendar"},
    {"sim", "--dir @ --date 20260230", "--date: '20260230' is not a day of the calendar"},
    {"sim", "--dir @ --template @/none.xml", "--template: File does not exist"},
    {"sim", "--duration 0", "--dir is required"},
    {"host", "demo --folder @ --duration -5", "--duration: Value -5 not in range 0 to"},
    {"host", "demo --folder @ --interval -5", "--interval: Value -5 not in range 1 to 3600000"},
    {"host", "demo --folder @ --interval 0", "--interval: Value 0 not in range 1 to 3600000"},
    {"host", "latency --folder @ --rewrites 0", "--rewrites: Value 0 not in range 1 to 1000000"},
    {"host", "latency --folder @ --rewrites -5", "--rewrites: Value -5 not in range 1 to 1000000"},
    // A prefix that would make subjects no listener can take (or no subject at all).
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \"\"",
     "--publish-prefix: a word without '.', '*', '>', slashes, blanks or control characters"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \"desk 1\"",
     "--publish-prefix: a word without '.'"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix desk.1",
     "--publish-prefix: a word without '.'"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \"*\"",
     "--publish-prefix: a word without '.'"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \">\"",
     "--publish-prefix: a word without '.'"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \"desk\x01\"",
     "--publish-prefix: a word without '.'"},
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-stream \"Q\x1f\"",
     "--publish-stream: a word without '.'"},
    {"host", "listen nats://127.0.0.1:1 --prefix \"desk 1\"", "--prefix: a word without '.'"},
    {"host", "listen nats://127.0.0.1:1 --snapshot V.1", "--snapshot: a word without '.'"},
#if !defined(_WIN32)  // a line break inside quotes: the POSIX shell's, not cmd's
    {"host", "demo --folder @ --publish nats://127.0.0.1:1 --publish-prefix \"desk\n1\"",
     "--publish-prefix: a word without '.'"},
#endif
};

TEST(ToolArgumentsTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  const std::string scratch = E2eScratch("tools_bad");
  // Joined without a slash, so the scratch path has to end in one. The test itself never creates
  // this folder: if it exists after a run, the tool made it.
  const std::string out = scratch + "out";
  for (const BadArgument& row : kBadArguments) {
    std::string arguments = row.arguments;
    // Each search starts again at the front, so the path put in must not hold an '@' itself.
    for (size_t at; (at = arguments.find('@')) != std::string::npos;) {
      // The quotes go round the folder only: @/none.xml becomes "<out>"/none.xml, which is still
      // read as one argument.
      arguments.replace(at, 1, "\"" + out + "\"");
    }
    const std::string tool = row.tool;
    const ToolRun run = tool == "gen"   ? RunTool(VANTOR_GEN_EXE, arguments)
                        : tool == "sim" ? RunTool(VANTOR_SIM_EXE, arguments)
                                        : RunTool(VANTOR_HOST_EXE, HostArguments(arguments));
    // All rows share the same checks, so the trace tells which row failed; it shows the arguments
    // with the '@' still in place.
    SCOPED_TRACE(tool + " " + row.arguments);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out));
    std::error_code ec;
    // Clears what a failing row left, so that the next row's check of the folder judges its own
    // run only. The error code keeps a failed removal from throwing and ending the loop.
    fs::remove_all(out, ec);
  }
}

TEST(ToolArgumentsTest, GenFindsTheTemplateBesideItselfWhereverItRuns) {
  const std::string scratch = E2eScratch("tools_beside");
  // A copy of vantor-gen in a folder of its own, run from another folder.
  const fs::path bin = fs::path(scratch) / "bin";
  // Differs from the copy's folder, so a template that is found can only have been looked up by
  // the program's place, not by the current folder.
  const fs::path work = fs::path(scratch) / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  // Taking the file name from the built program keeps its extension, such as .exe on Windows.
  const fs::path gen = bin / fs::path(VANTOR_GEN_EXE).filename();
  fs::copy_file(VANTOR_GEN_EXE, gen);

  // Without a template beside the copy it names the one it looked for.
  ToolRun run = RunTool(gen.string(), "--layout mktdt04 --out m.txt", work.string());
  EXPECT_NE(run.exit_code, 0);
  // Only the tail of the path is compared, joined with the platform's own separator, so the
  // spelling of the leading folders does not matter.
  const std::string beside = (fs::path("e2e_tools_beside") / "bin" / "HGTTemplate.xml").string();
  EXPECT_NE(run.output.find(beside), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(work / "m.txt"));

  fs::copy_file(VANTOR_TEMPLATE, bin / "HGTTemplate.xml");
  // The same command as before: the template now beside the copy is the only difference, so it
  // accounts for the success.
  run = RunTool(gen.string(), "--layout mktdt04 --out m.txt", work.string());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test; an unreadable or different file gives npos.
  EXPECT_EQ(ReadAll((work / "m.txt").string()).rfind("HEADER|", 0), 0u);
}

TEST(ToolArgumentsTest, GenMakesMissingFoldersAndWritesTodayByDefault) {
  const std::string scratch = E2eScratch("tools_gen");
  // The day is read before the first run and after the last, so the day the tools used is one of
  // the two.
  const std::string before = TodayYyyymmdd();
  ToolRun run = RunTool(VANTOR_GEN_EXE, "--sample --all \"" + scratch + "a/b/c\"");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  run = RunTool(VANTOR_GEN_EXE, "--layout trdses04 --out \"" + scratch + "x/y/trdses04.txt\"");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string after = TodayYyyymmdd();

  // The run straddled midnight when the two differ: either day is right.
  std::string today = before;
  // The file name carries month and day only: 20260131 gives reff040131.txt. If the file is
  // missing on an ordinary day, both days are equal and the loop below reports it.
  if (!fs::exists(scratch + "a/b/c/reff04" + today.substr(4) + ".txt")) today = after;
  for (const std::string name : {"mktdt04.txt", "trdses04.txt", "reff04", "zxjc", "exra04"}) {
    // A name with a dot is complete; the others get the month and day, so zxjc becomes
    // zxjc0131.txt.
    const std::string file =
        name.find('.') != std::string::npos ? name : name + today.substr(4) + ".txt";
    EXPECT_TRUE(fs::exists(scratch + "a/b/c/" + file)) << file;
  }
  // The header's MDTime is today's.
  const std::string header = ReadAll(scratch + "a/b/c/mktdt04.txt").substr(0, 100);
  // The bar and the dash pin the day to the start of a field and to its full length, as in
  // |20260131-.
  EXPECT_NE(header.find("|" + today + "-"), std::string::npos) << header;
  EXPECT_TRUE(fs::exists(scratch + "x/y/trdses04.txt"));
}

// Two missing levels, s and t, are asked for, and even a duration of 0 has to leave both real-time
// files.
TEST(ToolArgumentsTest, SimMakesItsMissingFolder) {
  const std::string scratch = E2eScratch("tools_sim");
  const ToolRun run = RunTool(VANTOR_SIM_EXE, "--dir \"" + scratch + "s/t\" --duration 0");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(fs::exists(scratch + "s/t/mktdt04.txt"));
  EXPECT_TRUE(fs::exists(scratch + "s/t/trdses04.txt"));
}

// Points the temporary folder of the processes this one starts somewhere else, for a scope.
class TempFolderOfChildren {
 public:
  // Children inherit the environment when they start, so the object must be alive at each run it
  // is meant to affect.
  explicit TempFolderOfChildren(const std::string& dir) {
    for (const char* name : kNames) {
      const char* old = getenv(name);
      // Copied before Set changes the variable, since the pointer from getenv may not outlive
      // that. A variable that was not set is saved as an empty string.
      saved_.push_back(old == nullptr ? std::string() : old);
      Set(name, dir);
    }
  }
  ~TempFolderOfChildren() {
    for (size_t i = 0; i < saved_.size(); ++i) Set(kNames[i], saved_[i]);
  }
  // A copy would restore the variables a second time, at the end of its own life.
  TempFolderOfChildren(const TempFolderOfChildren&) = delete;
  TempFolderOfChildren& operator=(const TempFolderOfChildren&) = delete;

 private:
#if defined(_WIN32)
  static constexpr const char* kNames[] = {"TMP", "TEMP"};
  // With an empty value _putenv_s removes the variable, so an unset one is restored as unset here
  // too.
  static void Set(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
  static constexpr const char* kNames[] = {"TMPDIR"};
  static void Set(const char* name, const std::string& value) {
    // Empty stands for "was not set", so the variable is removed rather than left set to nothing.
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
#endif
  // Old values in the order of kNames; the destructor pairs the two by index.
  std::vector<std::string> saved_;
};

// Lists one level only, in no particular order, and throws when the folder does not exist.
std::vector<fs::path> Entries(const std::string& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
  return out;
}

TEST(ToolArgumentsTest, DemoAndLatencyRemoveTheirTemporaryFolderUnlessKept) {
  const std::string scratch = E2eScratch("tools_demo");
  const std::string tmp = scratch + "tmp";
  // Has to exist before the first run, and starts empty, so whatever is found in it later was left
  // by a run.
  fs::create_directories(tmp);
  TempFolderOfChildren redirect(tmp);

  ToolRun run = RunTool(VANTOR_HOST_EXE, HostArguments("demo --duration 1 --quiet"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\"summary\""), std::string::npos) << run.output;
  EXPECT_TRUE(Entries(tmp).empty());

  run = RunTool(VANTOR_HOST_EXE, HostArguments("latency --rewrites 1"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(Entries(tmp).empty());

  // --keep keeps the day's files; so does a folder of the user's own.
  run = RunTool(VANTOR_HOST_EXE, HostArguments("demo --duration 1 --quiet --keep"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Exactly one entry also shows that the earlier runs left nothing. The size is asserted because
  // kept[0] is read next.
  const std::vector<fs::path> kept = Entries(tmp);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(fs::exists(kept[0] / "mktdt04.txt"));

  const std::string given = scratch + "given";
  run = RunTool(VANTOR_HOST_EXE,
                HostArguments("demo --duration 1 --quiet --folder \"" + given + "\""));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(fs::exists(given + "/mktdt04.txt"));
  // The one entry is still the folder kept by the run before: with a folder given, the host adds
  // none here.
  EXPECT_EQ(Entries(tmp).size(), 1u);
}

}  // namespace
