// vantor-host check as an operator runs it: the built host and plug-in, over a folder of
// today's files written by the generator, good and with one mistake of each kind.
#include <stdio.h>
#include <time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/generator.h"
#include "tests/e2e/host_runner.h"
#include "tests/scoped_zone.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#else
#define popen _popen
#define pclose _pclose
#endif

namespace {

using CheckRun = ProgramRun;

// Runs `host check ARGUMENTS` and takes all it prints.
CheckRun RunCheck(const std::string& arguments, const std::string& host = VANTOR_HOST_EXE) {
  // With false, RunProgram adds no redirection of standard error, so the output holds standard
  // output alone and CheckJson can parse all of it as one document.
  return RunProgram("\"" + host + "\" check " + arguments, false);
}

// Each test gets a folder of its own, named after the test, and one Market that all its files are
// generated from. The usual order is WriteDay, then Ini, then a run of the host on the path Ini
// returns. The files must be there before the host starts.
class CheckE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // File names are appended to dir_ as they are, here and in Ini, so it has to end with a
    // separator.
    dir_ = E2eScratch(std::string("check_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The date is taken once and kept, so the file names and the contents agree even if the test
    // runs past midnight. TodayYyyymmdd may sleep here first when the day is nearly over.
    market_.date = TodayYyyymmdd();
    market_.securities = vantor::gen::SampleSecurities();
  }
  // layout picks the template's file layout and name is the file in dir_. An existing file is
  // overwritten, which is how a test damages one file and later puts it right again. tear chooses
  // the damage, and the default is none.
  void Write(const std::string& layout, const std::string& name,
             vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    std::string bytes, error;
    // An ASSERT returns from this function only: the test is marked as failed, but the caller goes
    // on with its next line.
    ASSERT_TRUE(vantor::gen::WriteFile(ShippedTemplate(), layout, market_, tear, &bytes, &error))
        << error;
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before any host is started.
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  void WriteDay() {
    // The month and day of the date: 20261219 gives 1219, and the first file is then
    // reff041219.txt. The INI writes these names with MMDD in that place.
    const std::string mmdd = market_.date.substr(4);
    Write("reff04", "reff04" + mmdd + ".txt");
    Write("zxjc", "zxjc" + mmdd + ".txt");
    Write("exra04", "exra04" + mmdd + ".txt");
    // These two names carry no date, and the INI gives them literally as well.
    Write("mktdt04", "mktdt04.txt");
    Write("trdses04", "trdses04.txt");
  }
  // Writes a correct configuration, with the first occurrence of from replaced by to, and returns
  // its path. An empty from leaves the text as it is, while an empty to deletes the match. Each
  // call starts again from the correct text and overwrites the same op.ini.
  std::string Ini(const std::string& from = "", const std::string& to = "") {
    std::string ini =
        "\xEF\xBB\xBF; as an editor on Windows saves it\r\n"
        "[exchange_enable]\r\nvantor.dll_G_enable=1\r\n"
        "[miscconfig]\r\nenable_quick=0\r\n"
        "[init_date]\r\ncheck_init_date=1\r\n"
        "[HGTHQ]\r\n"
        "reff04=" +
        dir_ +
        "reff04MMDD.txt\r\n"
        "zxjc=" +
        dir_ +
        "zxjcMMDD.txt\r\n"
        "exra04=" +
        dir_ +
        "exra04MMDD.txt\r\n"
        "mktdt04=" +
        dir_ +
        "mktdt04.txt\r\n"
        "trdses04=" +
        dir_ + "trdses04.txt\r\n";
    if (!from.empty()) {
      const size_t at = ini.find(from);
      // Without this check, a from that no longer occurs would leave a correct INI and the case
      // would test nothing. It is an EXPECT because an ASSERT can't be used in a function that
      // returns a value.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) ini.replace(at, from.size(), to);
    }
    std::ofstream(dir_ + "op.ini", std::ios::binary) << ini;
    return dir_ + "op.ini";
  }
  CheckRun Check(const std::string& ini, const std::string& more = "") {
    // VANTOR_PLUGIN_LIB is joined to its neighbours as a string literal, so the build has to
    // define it with its quotes.
    return RunCheck("--config \"" + ini + "\" --plugin \"" VANTOR_PLUGIN_LIB "\" " + more);
  }
  Json CheckJson(const std::string& ini, int* exit_code) {
    const CheckRun run = Check(ini, "--json");
    *exit_code = run.exit_code;
    // With false as the last argument, bad JSON gives a discarded value instead of an exception,
    // and the next line can show what was printed.
    Json doc = Json::parse(run.output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.output;
    return doc;
  }

  // Being a member, it is built before SetUp runs, so the zone is already set when today's date is
  // taken.
  ScopedZone zone_{kExchangeZone};  // the machine keeps the exchange's time
  std::string dir_;
  vantor::gen::Market market_;
};

TEST_F(CheckE2eTest, AGoodFolderIsAllGood) {
  WriteDay();
  const std::string ini = Ini();
  CheckRun run = Check(ini);
  // Both conditions are needed: a run that fails on the same day is a real failure, and a good run
  // is checked even if midnight has passed. Only a failure after the date changed is skipped,
  // since the files then carry the day before.
  if (run.exit_code != 0 && TodayYyyymmdd() != market_.date) GTEST_SKIP() << "midnight passed";
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("plug-in   loads, exports its ten functions"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("template  loads, 5 file layouts"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("all good: exit 0"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("mktdt04   yes    yes       " + market_.date + "     36"),
            std::string::npos)
      << run.output;

  int code = -1;
  const Json doc = CheckJson(ini, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(doc["exit_code"], 0);
  EXPECT_EQ(doc["plugin"]["loads"], true);
  EXPECT_EQ(doc["today"], market_.date);
  for (const Json& f : doc["files"]) {
    EXPECT_EQ(f["complete"], true) << f.dump();
    EXPECT_EQ(f["layout"], "own") << f.dump();
  }
  // The known keys, with their meanings.
  run = RunCheck("--keys");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("[exchange_enable]  vantor.dll_G_enable  integer 0-1"),
            std::string::npos)
      << run.output;
}

// One mistake a case: the exit code and the finding it makes.
struct Mistake {
  const char* name;
  std::string from, to;  // in the INI
  int exit_code;
  // Compared whole with the finding's subject.
  const char* subject;
  // Looked for as a part of the message and the hint joined by "; ", so it may stand in either.
  const char* says;
};

TEST_F(CheckE2eTest, EachKindOfMistakeIsFoundWithItsSeverity) {
  // Exit code 2 goes with errors and 1 with warnings. In the directory case, deleting zxjcMMDD.txt
  // leaves the bare folder as the path. The NUL case gives the length 29, which is 21 characters
  // up to the 1, the NUL and 7 of garbage. Without the length, the string would end at the NUL.
  const std::vector<Mistake> cases = {
      {"an unknown key", "mktdt04=", "mktdt4=", 2, "[HGTHQ] mktdt4", "did you mean mktdt04?"},
      {"an unknown section", "[miscconfig]", "[misc_config]", 2, "[misc_config]",
       "did you mean [miscconfig]?"},
      {"no integer", "enable_quick=0", "enable_quick=off", 2, "[miscconfig] enable_quick",
       "is not an integer"},
      {"no trading hours", "[HGTHQ]\r\n",
       "[HGTHQ]\r\nstale_seconds=30\r\ntrading_hours=09:30~12:00\r\n", 2, "[HGTHQ] trading_hours",
       "'09:30~12:00': after 09:30 comes '~'"},
      {"the alarm without hours", "[HGTHQ]\r\n", "[HGTHQ]\r\nstale_seconds=30\r\n", 1,
       "[HGTHQ] stale_seconds", "(before the open, MktStatus 101, or a file that never arrives)"},
      {"another plug-in's section", "[miscconfig]", "[OTHERHQ]\r\nport=9000\r\n[miscconfig]", 1,
       "[OTHERHQ]", "another plug-in's section is fine"},
      {"another plug-in's key", "enable_quick=0", "enable_quick=0\r\nlog_level=3", 1,
       "[miscconfig] log_level", "the plug-in does not read it"},
      {"a directory", "zxjcMMDD.txt", "", 2, "zxjc", "is a directory"},
      {"a comment", "trdses04.txt", "trdses04.txt   # the session", 1, "[HGTHQ] trdses04",
       "looks like it ends in a comment"},
      {"not written yet", "exra04MMDD.txt", "exra04MMDD_later.txt", 1, "exra04", "not written yet"},
      {"another key's file", "reff04MMDD.txt", "exra04MMDD.txt", 2, "reff04",
       "holds exra04's records (Q0402)"},
      {"a NUL in a value", "vantor.dll_G_enable=1",
       std::string("vantor.dll_G_enable=1\0garbage", 29), 2, "config",
       "line 3: the value of [exchange_enable] vantor.dll_G_enable holds a NUL byte (0x00)"},
  };
  // The files stay correct through the whole loop. Only the INI changes from case to case, and
  // since Ini starts afresh, the mistakes don't add up.
  WriteDay();
  for (const Mistake& m : cases) {
    SCOPED_TRACE(m.name);
    int code = -1;
    const Json doc = CheckJson(Ini(m.from, m.to), &code);
    EXPECT_EQ(code, m.exit_code) << doc.dump(1);
    bool found = false;
    for (const Json& f : doc["findings"]) {
      // The hint may be null, and get would throw on that, so a missing one counts as empty text.
      const std::string text = f["message"].get<std::string>() + "; " +
                               (f["hint"].is_null() ? "" : f["hint"].get<std::string>());
      if (f["subject"] == m.subject && text.find(m.says) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << doc["findings"].dump(1);
  }
  // A file being written: a warning with the analyzer's reason.
  Write("mktdt04", "mktdt04.txt", vantor::gen::Tear::kBadBodyLength);
  int code = -1;
  Json doc = CheckJson(Ini(), &code);
  EXPECT_EQ(code, 1) << doc.dump(1);
  // Index 3 is mktdt04, the fourth file in the order reff04, zxjc, exra04, mktdt04, trdses04.
  EXPECT_EQ(doc["files"][3]["refusal"], "BodyLength does not match the body");
  // Puts the good file back, so that the next run has only the missing plug-in to complain of.
  Write("mktdt04", "mktdt04.txt");

  // The plug-in missing, or a library that is not one.
  CheckRun run = RunCheck("--config \"" + Ini() + "\" --plugin \"" + dir_ + "none.so\"");
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("plugin: the plug-in " + dir_ + "none.so: not found"),
            std::string::npos)
      << run.output;
  // A parse error names the file and the line.
  std::ofstream(dir_ + "broken.ini", std::ios::binary) << "[HGTHQ]\nmktdt04\n";
  run = Check(dir_ + "broken.ini");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find(dir_ + "broken.ini line 2: '=' character not found"), std::string::npos)
      << run.output;
}

TEST_F(CheckE2eTest, RunRefusesAConfigurationWithANulInAValue) {
  WriteDay();
  // Read up to the NUL, the switch would be on and the plug-in would start.
  const std::string ini =
      Ini("vantor.dll_G_enable=1", std::string("vantor.dll_G_enable=1\0garbage", 29));
  const ProgramRun run = RunProgram("\"" VANTOR_HOST_EXE "\" run --config \"" + ini +
                                    "\" --plugin \"" VANTOR_PLUGIN_LIB "\" --duration 1");
  EXPECT_EQ(run.exit_code, 2) << run.output;
  // Column 22 is the NUL itself: vantor.dll_G_enable takes 19 characters, the equals sign is the
  // 20th and the 1 the 21st.
  EXPECT_NE(run.output.find(ini + " line 3: the value of [exchange_enable] vantor.dll_G_enable "
                                  "holds a NUL byte (0x00) at column 22"),
            std::string::npos)
      << run.output;
}

// run starts beside another plug-in's section (a warning, logged) and refuses a misspelt one of
// its own (an error, on standard error), as check tells them.
TEST_F(CheckE2eTest, RunStartsOnWarningsAndRefusesErrors) {
  WriteDay();
  const struct {
    const char* to;
    int exit_code;
    const char* says;  // on standard error; "" for nothing of the section
  } kCases[] = {
      {"[OTHERHQ]\r\nport=9000\r\n[miscconfig]", 0, ""},
      {"[misc_config]", 2,
       "vantor-host: error: [misc_config]: unknown section [misc_config] (did you mean "
       "[miscconfig]?)"},
  };
  for (const auto& c : kCases) {
    // Both cases replace the same header. The first puts a foreign section in front and keeps
    // [miscconfig], the second renames it.
    const std::string ini = Ini("[miscconfig]", c.to);
    const ProgramRun run = RunProgram("\"" VANTOR_HOST_EXE "\" run --quiet --config \"" + ini +
                                      "\" --plugin \"" VANTOR_PLUGIN_LIB "\" --duration 1");
    EXPECT_EQ(run.exit_code, c.exit_code) << c.to << "\n" << run.output;
    if (c.says[0] == '\0') {
      // The warning is for the log, so the section's name must not turn up in what a quiet run
      // prints.
      EXPECT_EQ(run.output.find("OTHERHQ"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
  }
}

TEST_F(CheckE2eTest, TheTemplateIsLookedForBesideTheHost) {
  WriteDay();
  // A copy of the host in a folder of its own, without the template.
  const std::string host = dir_ + std::filesystem::path(VANTOR_HOST_EXE).filename().string();
  std::filesystem::copy_file(VANTOR_HOST_EXE, host);
  CheckRun run = RunCheck("--config \"" + Ini() + "\" --plugin \"" VANTOR_PLUGIN_LIB "\"", host);
  EXPECT_EQ(run.exit_code, 2) << run.output;
  // The folder of the copy, with the separator of the platform.
  const std::string beside =
      (std::filesystem::path(host).parent_path() / "HGTTemplate.xml").make_preferred().string();
  EXPECT_NE(run.output.find("template: the template " + beside + ": not found"), std::string::npos)
      << beside << "\n"
      << run.output;
  // The template is the one thing that changes between the two runs, so the step from exit code 2
  // to 0 shows that the copy found it in its own folder.
  std::filesystem::copy_file(VANTOR_TEMPLATE, dir_ + "HGTTemplate.xml");
  run = RunCheck("--config \"" + Ini() + "\" --plugin \"" VANTOR_PLUGIN_LIB "\"", host);
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
