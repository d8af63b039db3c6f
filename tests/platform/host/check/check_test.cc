// vantor-host check on small fixture folders: the exchange's files written by the generator
// under the OS layer's clock set to a known day, read through the real analyzers.
#include "platform/host/check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/host/core/ini_config.h"
#include "platform/osal/os_clock.h"
#include "platform/sim/generator.h"
#include "tests/scoped_zone.h"
#include "tests/scratch.h"
#include "tests/support/config_value_cases.h"

namespace {

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetLocalTime({2026, 12, 19, 8, 0, 0, 0});
    ASSERT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &template_, nullptr));
    dir_ = vantor::test::ScratchFolder(
        std::string("check_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    market_.date = "20261219";
    market_.securities = vantor::gen::SampleSecurities();
    market_.securities.resize(4);
    options_.template_path = VANTOR_TEMPLATE;
    options_.check_plugin = false;
    options_.config_path = dir_ + "op.ini";
  }

  void Write(const std::string& layout, const std::string& name,
             vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    std::string bytes, error;
    ASSERT_TRUE(vantor::gen::WriteFile(template_, layout, market_, tear, &bytes, &error)) << error;
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  void WriteDay() {
    Write("reff04", "reff041219.txt");
    Write("zxjc", "zxjc1219.txt");
    Write("exra04", "exra041219.txt");
    Write("mktdt04", "mktdt04.txt");
    Write("trdses04", "trdses04.txt");
  }
  // The INI of a good day with changes: each (from, to) replaces a text of it.
  std::string Ini(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    std::string ini =
        "[exchange_enable]\nvantor.dll_G_enable=1\n"
        "[miscconfig]\nenable_quick=0\n"
        "[init_date]\ncheck_init_date=1\n"
        "[HGTHQ]\n"
        "reff04=" +
        dir_ +
        "reff04MMDD.txt\n"
        "zxjc=" +
        dir_ +
        "zxjcMMDD.txt\n"
        "exra04=" +
        dir_ +
        "exra04MMDD.txt\n"
        "mktdt04=" +
        dir_ +
        "mktdt04.txt\n"
        "trdses04=" +
        dir_ +
        "trdses04.txt\n"
        "stale_seconds=0\n"
        "trading_hours=09:30-12:00,13:00-16:10\n"
        "scan_on_change=0\n";
    for (const auto& [from, to] : changes) {
      const size_t at = ini.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) ini.replace(at, from.size(), to);
    }
    return ini;
  }
  CheckReport Check(const std::string& ini) {
    std::ofstream(options_.config_path, std::ios::binary) << ini;
    return RunCheck(options_);
  }
  static const CheckFile& File(const CheckReport& r, const std::string& key) {
    for (const CheckFile& f : r.files) {
      if (f.key == key) return f;
    }
    static const CheckFile none;
    ADD_FAILURE() << "no file " << key;
    return none;
  }
  // The findings about a subject, as "severity: message; hint" lines.
  static std::string About(const CheckReport& r, const std::string& subject) {
    std::string out;
    for (const CheckFinding& f : r.findings) {
      if (f.subject == subject) {
        out += std::string(SeverityName(f.severity)) + ": " + f.message + "; " + f.hint + "\n";
      }
    }
    return out;
  }
  static std::string All(const CheckReport& r) {
    std::ostringstream out;
    PrintCheckTable(r, out);
    return out.str();
  }

  ScopedZone zone_{kExchangeZone};  // the machine keeps the exchange's time
  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  vantor::analyzer::Template template_;
  vantor::gen::Market market_;
  std::string dir_;
  CheckOptions options_;
};

TEST_F(CheckTest, AGoodDayIsAllGood) {
  WriteDay();
  const CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 0) << All(r);
  EXPECT_TRUE(r.findings.empty()) << All(r);
  EXPECT_TRUE(r.config_read);
  EXPECT_EQ(r.today, "20261219");
  EXPECT_EQ(r.tomorrow, "20261220");
  EXPECT_TRUE(r.template_file.loads);
  EXPECT_EQ(r.template_file.layouts, 5);
  ASSERT_EQ(r.files.size(), 5u);
  for (const CheckFile& f : r.files) {
    EXPECT_TRUE(f.found) << f.key;
    EXPECT_TRUE(f.complete) << f.key << ": " << f.refusal;
    EXPECT_EQ(f.layout, "own") << f.key;
    EXPECT_GT(f.records, 0) << f.key;
  }
  EXPECT_EQ(File(r, "reff04").today, dir_ + "reff041219.txt");
  EXPECT_EQ(File(r, "reff04").tomorrow, dir_ + "reff041220.txt");
  EXPECT_EQ(File(r, "reff04").records, 4);
  EXPECT_EQ(File(r, "mktdt04").tomorrow, dir_ + "mktdt04.txt");
  EXPECT_EQ(File(r, "mktdt04").header_date, "20261219");
  EXPECT_EQ(File(r, "mktdt04").records, 4);
  EXPECT_EQ(File(r, "trdses04").records, 5);  // the quota and a status a security
  EXPECT_EQ(File(r, "trdses04").line, 12);
  EXPECT_EQ(File(r, "reff04").header_date, "");  // the reference files have no header
  // Every known key comes with its value and meaning.
  ASSERT_EQ(r.settings.size(), KnownKeys().size());
  for (const CheckSetting& s : r.settings) {
    ASSERT_NE(s.known, nullptr);
    EXPECT_GT(s.line, 0) << s.key;
  }
  const std::string table = All(r);
  EXPECT_NE(table.find("all good: exit 0"), std::string::npos) << table;
  EXPECT_NE(table.find(KnownKeys()[0].meaning), std::string::npos) << table;
}

TEST_F(CheckTest, TomorrowsNamesCrossTheYear) {
  clock_.SetLocalTime({2026, 12, 31, 23, 59, 0, 0});
  const CheckReport r = Check(Ini({{"mktdt04.txt", "mktdt04YYYYMMDD.txt"}}));
  EXPECT_EQ(r.today, "20261231");
  EXPECT_EQ(r.tomorrow, "20270101");
  EXPECT_EQ(File(r, "zxjc").today, dir_ + "zxjc1231.txt");
  EXPECT_EQ(File(r, "zxjc").tomorrow, dir_ + "zxjc0101.txt");
  EXPECT_EQ(File(r, "mktdt04").tomorrow, dir_ + "mktdt0420270101.txt");
  clock_.SetLocalTime({2028, 2, 28, 12, 0, 0, 0});
  EXPECT_EQ(Check(Ini()).tomorrow, "20280229");  // a leap year
}

TEST_F(CheckTest, FilesNotWrittenYetAreWarnings) {
  Write("reff04", "reff041219.txt");
  Write("zxjc", "zxjc1219.txt");
  Write("exra04", "exra041219.txt");
  const CheckReport r = Check(Ini({{"trdses04=" + dir_, "trdses04=" + dir_ + "later/"}}));
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_EQ(r.worst, Severity::kWarning);
  EXPECT_FALSE(File(r, "mktdt04").found);
  EXPECT_EQ(File(r, "mktdt04").kind, "nothing");
  EXPECT_NE(About(r, "mktdt04").find("warning: not written yet: " + dir_ + "mktdt04.txt"),
            std::string::npos)
      << All(r);
  EXPECT_NE(About(r, "trdses04").find("does not exist either"), std::string::npos) << All(r);
  EXPECT_EQ(r.Count(Severity::kWarning), 2);
}

TEST_F(CheckTest, AFileBeingWrittenIsAWarningWithTheAnalyzersReason) {
  WriteDay();
  Write("mktdt04", "mktdt04.txt", vantor::gen::Tear::kNoTrailer);
  Write("zxjc", "zxjc1219.txt", vantor::gen::Tear::kCutMidRecord);
  const CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  const CheckFile& m = File(r, "mktdt04");
  EXPECT_TRUE(m.found);
  EXPECT_TRUE(m.analyzed);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.refusal, "no trailer line");
  EXPECT_EQ(m.records, -1);
  EXPECT_NE(About(r, "mktdt04").find("warning: incomplete at the moment of the check"),
            std::string::npos)
      << All(r);
  EXPECT_EQ(File(r, "zxjc").refusal, "the last record is incomplete");
}

TEST_F(CheckTest, AnEarlierDaysQuotesAreAWarning) {
  WriteDay();
  market_.date = "20261218";
  Write("mktdt04", "mktdt04.txt");
  const CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_EQ(File(r, "mktdt04").header_date, "20261218");
  EXPECT_NE(About(r, "mktdt04").find("header date 20261218 is not today's (20261219)"),
            std::string::npos)
      << All(r);
  EXPECT_NE(About(r, "mktdt04").find("check_init_date=1"), std::string::npos) << All(r);
}

// The header's MDTime is read as the plug-in reads it: only blanks are trimmed, so a date
// led by a tab is not today's, and the plug-in holds such quotes back (check_init_date=1).
TEST_F(CheckTest, AHeaderDateIsTrimmedOfBlanksOnlyAsThePlugInTrimsIt) {
  WriteDay();
  market_.date = "\t20261219";  // MDTime "\t20261219-09:30:00.00", as wide as ever
  market_.time = "09:30:00.00";
  Write("mktdt04", "mktdt04.txt");
  const CheckReport r = Check(Ini());
  EXPECT_EQ(File(r, "mktdt04").header_date, "\t2026121") << All(r);
  EXPECT_NE(About(r, "mktdt04").find("is not today's (20261219)"), std::string::npos) << All(r);
}

TEST_F(CheckTest, APathThatIsADirectoryIsAnError) {
  WriteDay();
  std::filesystem::remove(dir_ + "exra041219.txt");
  std::filesystem::create_directory(dir_ + "exra041219.txt");
  const CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  EXPECT_EQ(File(r, "exra04").kind, "a directory");
  EXPECT_NE(About(r, "exra04").find("error: " + dir_ + "exra041219.txt is a directory"),
            std::string::npos)
      << All(r);
  // The configured path itself a folder, as when the name was left out.
  const CheckReport folder = Check(Ini({{"zxjcMMDD.txt", ""}}));
  EXPECT_EQ(folder.ExitCode(), 2);
  EXPECT_NE(About(folder, "zxjc").find("is a directory"), std::string::npos) << All(folder);
}

TEST_F(CheckTest, AFileUnderAnotherKeyIsAnError) {
  WriteDay();
  // reff04 set to the price steps' file: its name and its records are zxjc's.
  const CheckReport r = Check(Ini({{"reff04MMDD.txt", "zxjcMMDD.txt"}}));
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  const CheckFile& f = File(r, "reff04");
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.layout, "zxjc");
  EXPECT_EQ(f.foreign_type, "R0403");
  EXPECT_EQ(About(r, "reff04"), "error: " + dir_ +
                                    "zxjc1219.txt holds zxjc's records (R0403); is it configured "
                                    "under the wrong key? The plug-in will not read it\n");
  // A name that no layout of the template takes: the analyzer never will.
  const CheckReport misnamed = Check(Ini({{"mktdt04.txt", "mktdt4.txt"}}));
  EXPECT_EQ(misnamed.ExitCode(), 2);
  EXPECT_NE(About(misnamed, "mktdt04")
                .find("error: no layout of the template matches the file name mktdt4.txt; the "
                      "template reads mktdt04 from names like mktdt04*.txt"),
            std::string::npos)
      << All(misnamed);
}

TEST_F(CheckTest, SwitchesMustBeIntegers) {
  WriteDay();
  const CheckReport r = Check(Ini({{"enable_quick=0", "enable_quick=yes"},
                                   {"check_init_date=1", "check_init_date=1 ; strict"},
                                   {"vantor.dll_G_enable=1", "vantor.dll_G_enable=2"}}));
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  EXPECT_EQ(About(r, "[miscconfig] enable_quick"),
            "error: [miscconfig] enable_quick = 'yes' is not an integer; write 0 or 1; the "
            "plug-in takes it as absent (0)\n");
  EXPECT_NE(About(r, "[init_date] check_init_date").find("a comment goes on a line of its own"),
            std::string::npos)
      << All(r);
  EXPECT_EQ(About(r, "[exchange_enable] vantor.dll_G_enable"),
            "warning: [exchange_enable] vantor.dll_G_enable = 2: a switch is 0 or 1; the "
            "plug-in takes any integer other than 0 as on\n");
  EXPECT_EQ(r.Count(Severity::kError), 2);
  std::ostringstream findings;  // as a start of `run` would show them
  PrintCheckFindings(r, findings);
  EXPECT_NE(findings.str().find("error    " + options_.config_path +
                                " line 4: [miscconfig] enable_quick = 'yes' is not an integer"),
            std::string::npos)
      << findings.str();
  EXPECT_NE(findings.str().find("\n2 errors, 1 warning: exit 2\n"), std::string::npos)
      << findings.str();
  // Empty is no integer either.
  EXPECT_EQ(Check(Ini({{"enable_quick=0", "enable_quick="}})).ExitCode(), 2);
}

TEST_F(CheckTest, StaleSecondsIsANumberOfSecondsNotASwitch) {
  WriteDay();
  const struct {
    const char* value;
    const char* about;  // "": nothing said
  } kCases[] = {
      {"30", ""},
      {"-5",
       "warning: [HGTHQ] stale_seconds = -5 is negative; the plug-in takes a negative number as 0 "
       "(off)\n"},
      {"soon",
       "error: [HGTHQ] stale_seconds = 'soon' is not an integer; write a number of seconds, 0 for "
       "off; the plug-in takes it as absent (0)\n"},
  };
  for (const auto& c : kCases) {
    const CheckReport r =
        Check(Ini({{"stale_seconds=0", std::string("stale_seconds=") + c.value}}));
    EXPECT_EQ(About(r, "[HGTHQ] stale_seconds"), c.about) << c.value;
  }
}

TEST_F(CheckTest, ValuesThatCarryACommentAreWarnings) {
  WriteDay();
  const CheckReport r = Check(Ini({{"mktdt04.txt", "mktdt04.txt ; the quotes"}}));
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_NE(About(r, "[HGTHQ] mktdt04")
                .find("warning: [HGTHQ] mktdt04 = '" + dir_ +
                      "mktdt04.txt ; the quotes' looks like it ends "
                      "in a comment"),
            std::string::npos)
      << All(r);
  // The plug-in looks for the file of that whole name: not written yet.
  EXPECT_EQ(File(r, "mktdt04").today, dir_ + "mktdt04.txt ; the quotes");
  EXPECT_FALSE(File(r, "mktdt04").found);
}

TEST_F(CheckTest, CommentsAreToldFromNames) {
  std::string before;
  EXPECT_TRUE(LooksLikeComment("1 ; on", &before));
  EXPECT_EQ(before, "1");
  EXPECT_TRUE(LooksLikeComment("/d/mktdt04.txt # the quotes", &before));
  EXPECT_EQ(before, "/d/mktdt04.txt");
  EXPECT_FALSE(LooksLikeComment("1;on", &before));  // no blank: one odd value (no integer)
  EXPECT_TRUE(LooksLikeComment("; all of it", &before));
  EXPECT_EQ(before, "");
  EXPECT_TRUE(LooksLikeComment("1\t;on"));
  EXPECT_FALSE(LooksLikeComment("/data#2/mktdt04.txt"));
  EXPECT_FALSE(LooksLikeComment("C:\\hq\\mktdt04.txt"));
  EXPECT_FALSE(LooksLikeComment(""));
}

// Every value of the cases' table as the preflight tells it: refused ones are errors naming the
// section, the key, the value and why; the odd ones warnings; the good ones nothing.
TEST_F(CheckTest, EachValueIsToldByThePlugInsReadingOfIt) {
  WriteDay();
  for (const ValueCase& c : ConfigValueCases()) {
    const std::string key = KeyOfKind(c.kind);
    const std::string line =
        c.kind == ValueKind::kHours ? "trading_hours=09:30-12:00,13:00-16:10" : key + "=0";
    const CheckReport r = Check(Ini({{line + "\n", key + "=" + c.text + "\n"}}));
    const std::string told = About(r, "[HGTHQ] " + key);
    SCOPED_TRACE(key + "=" + c.text + "\n" + All(r));
    switch (c.verdict) {
      case ValueVerdict::kGood:
        EXPECT_EQ(told, "");
        EXPECT_EQ(r.ExitCode(), 0);
        break;
      case ValueVerdict::kOdd:
        EXPECT_EQ(told.rfind("warning: [HGTHQ] " + key + " = ", 0), 0u);
        EXPECT_NE(told.find(c.why), std::string::npos);
        EXPECT_EQ(r.ExitCode(), 1);
        break;
      case ValueVerdict::kBad:
        EXPECT_EQ(told.rfind("error: [HGTHQ] " + key + " = '" + TrimIniSpace(c.text) + "'", 0), 0u);
        EXPECT_NE(told.find(c.why), std::string::npos);
        EXPECT_EQ(r.ExitCode(), 2);
        break;
    }
  }
}

// stale_seconds on without trading_hours watches by status only: a warning saying what is then
// not flagged. With hours, or off, nothing.
TEST_F(CheckTest, TheAlarmWithoutTradingHoursIsAWarning) {
  WriteDay();
  const struct {
    const char* seconds;
    const char* hours;
    bool warned;
  } kCases[] = {{"30", "", true},
                {"30", "09:30-12:00", false},
                {"0", "", false},
                {"-5", "", false},
                {"x", "", false}};
  for (const auto& c : kCases) {
    const CheckReport r = Check(
        Ini({{"stale_seconds=0", std::string("stale_seconds=") + c.seconds},
             {"trading_hours=09:30-12:00,13:00-16:10", std::string("trading_hours=") + c.hours}}));
    const std::string told = About(r, "[HGTHQ] stale_seconds");
    EXPECT_EQ(told.find("without trading_hours") != std::string::npos, c.warned)
        << c.seconds << " " << c.hours << "\n"
        << All(r);
    if (c.warned) {
      EXPECT_EQ(told,
                "warning: [HGTHQ] stale_seconds = 30 without trading_hours: a real-time file is "
                "watched only while its MktStatus says trading (102) or closing auction (107), so "
                "a feed that stops outside them (before the open, MktStatus 101, or a file that "
                "never arrives) is not flagged; set [HGTHQ] trading_hours to the exchange's "
                "hours in local time, e.g. 09:30-12:00,13:00-16:10\n");
      EXPECT_EQ(r.ExitCode(), 1);
    }
  }
}

#if !defined(_WIN32)
// The machine's zone against the exchange's UTC+08:00 (POSIX zone strings: no zone database).
TEST_F(CheckTest, AClockNotAtTheExchangesTimeIsAWarning) {
  WriteDay();
  const struct {
    const char* zone;
    const char* told;
  } kCases[] = {
      {"CST-8", ""},
      {"HKT-8", ""},
      {"EST5",
       "warning: the machine's clock is at UTC-05:00, the exchange's at UTC+08:00: the "
       "dated file names and trading_hours follow the local time; set the machine's time "
       "zone to UTC+08:00 (Asia/Hong_Kong, Asia/Shanghai)\n"},
      {"UTC0",
       "warning: the machine's clock is at UTC+00:00, the exchange's at UTC+08:00: the "
       "dated file names and trading_hours follow the local time; set the machine's time "
       "zone to UTC+08:00 (Asia/Hong_Kong, Asia/Shanghai)\n"},
  };
  for (const auto& c : kCases) {
    ScopedZone zone(c.zone);
    const CheckReport r = Check(Ini());
    EXPECT_EQ(About(r, "time zone"), c.told) << c.zone;
    EXPECT_EQ(r.ExitCode(), c.told[0] == '\0' ? 0 : 1) << c.zone;
  }
}
#endif

// A shared host configuration holds other plug-ins' sections and keys: warnings. A name one
// edit (or a case) away from one of ours, or one of ours in the wrong section, is a slip: an
// error naming the one meant.
TEST_F(CheckTest, ForeignNamesAreWarningsAndSlipsOfOursAreErrors) {
  WriteDay();
  const CheckReport r = Check(Ini({{"[exchange_enable]\nvantor.dll_G_enable=1",
                                    "[exchange_enable]\nvantor.dll_G_enabled=1"},
                                   {"[miscconfig]", "[misconfig]"},
                                   {"[init_date]\ncheck_init_date=1\n",
                                    "[init_date]\ncheck_init_date=1\nmktdt04=/x.txt\nflavour=1\n"},
                                   {"trdses04=", "TRDSES04=x\ntrdses04="},
                                   {"scan_on_change=0\n", "scan_on_change=0\nstale_secodns=5\n"}}) +
                              "[logging]\nfile=/var/log/v.log\n[quotes]\nmktdt04=/q.txt\n"
                              "[OTHERHQ]\nport=9000\n[HGTHQQ]\nx=1\n[init_dat]\ny=1\n");
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  const struct {
    const char* subject;
    const char* finding;
  } kCases[] = {
      {"[exchange_enable] vantor.dll_G_enabled",
       "error: unknown key vantor.dll_G_enabled in [exchange_enable]; did you mean "
       "vantor.dll_G_enable?\n"},
      {"[misconfig]", "error: unknown section [misconfig]; did you mean [miscconfig]?\n"},
      {"[HGTHQQ]", "error: unknown section [HGTHQQ]; did you mean [HGTHQ]?\n"},
      {"[init_dat]", "error: unknown section [init_dat]; did you mean [init_date]?\n"},
      {"[init_date] mktdt04",
       "error: unknown key mktdt04 in [init_date]; mktdt04 belongs in [HGTHQ]\n"},
      {"[HGTHQ] TRDSES04",
       "error: unknown key TRDSES04 in [HGTHQ]; did you mean trdses04? (names are "
       "case-sensitive)\n"},
      {"[HGTHQ] stale_secodns",  // two neighbours exchanged
       "error: unknown key stale_secodns in [HGTHQ]; did you mean stale_seconds?\n"},
      {"[init_date] flavour",
       "warning: unknown key flavour in [init_date]; the plug-in does not read it (vantor-host "
       "check --keys lists what it reads)\n"},
      {"[logging]",
       "warning: unknown section [logging]; the plug-in reads no key of it: another plug-in's "
       "section is fine (vantor-host check --keys lists those it reads)\n"},
      {"[OTHERHQ]",
       "warning: unknown section [OTHERHQ]; the plug-in reads no key of it: another plug-in's "
       "section is fine (vantor-host check --keys lists those it reads)\n"},
      {"[quotes]",
       "warning: unknown section [quotes]; did you mean [HGTHQ]? (its keys are that "
       "section's)\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(About(r, c.subject), c.finding) << c.subject;
  // The finding names the line; the table shows it after the file's name.
  for (const CheckFinding& f : r.findings) {
    if (f.subject == "[misconfig]") {
      EXPECT_EQ(f.line, 3);
    }
  }
  EXPECT_NE(All(r).find(options_.config_path + " line 3: unknown section [misconfig]"),
            std::string::npos)
      << All(r);
  // A misspelt section hides its keys: enable_quick is then absent.
  bool listed = false;
  for (const CheckSetting& s : r.settings) {
    if (s.key == "enable_quick" && s.known != nullptr) {
      EXPECT_EQ(s.line, 0);
    }
    if (s.section == "misconfig" && s.key == "enable_quick") listed = s.known == nullptr;
  }
  EXPECT_TRUE(listed);
}

// The 1-based line of the first line of text that starts with start.
int LineOf(const std::string& text, const std::string& start) {
  const size_t at = text.find("\n" + start);
  return at == std::string::npos
             ? 0
             : 2 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

TEST_F(CheckTest, AFloodOfUnknownNamesIsToldInAFewLines) {
  WriteDay();
  std::string loose, keys, sections;
  for (int i = 0; i < 12; ++i) loose += "stray" + std::to_string(i) + "=1\n";
  for (int i = 0; i < 15; ++i) keys += "extra" + std::to_string(i) + "=x ; note\n";
  for (int i = 0; i < 1000; ++i) sections += "[junk" + std::to_string(i) + "]\nk=1\n";
  const std::string ini =
      loose + Ini({{"scan_on_change=0\n", "scan_on_change=0\n" + keys}}) + sections;
  const CheckReport r = Check(ini);
  EXPECT_EQ(r.ExitCode(), 2);
  int sections_told = 0, keys_told = 0, loose_told = 0, comments = 0;
  for (const CheckFinding& f : r.findings) {
    sections_told += f.message.rfind("unknown section [", 0) == 0;
    keys_told += f.message.rfind("unknown key ", 0) == 0;
    loose_told += f.subject.find("(before any section)") != std::string::npos;
    comments += f.message.find("looks like it ends in a comment") != std::string::npos;
  }
  EXPECT_EQ(sections_told, 10);
  EXPECT_EQ(keys_told, 10);
  EXPECT_EQ(loose_told, 10);
  EXPECT_EQ(comments, 10);  // the values of the keys not told are not looked at either
  EXPECT_EQ(About(r, "config"),
            "error: ... and 2 more keys before any section, from line 11 on; vantor-host check "
            "--keys lists the names the plug-in reads\n"
            "warning: ... and 990 more unknown sections, from line " +
                std::to_string(LineOf(ini, "[junk10]")) +
                " on; vantor-host check --keys lists the names the plug-in reads\n"
                "warning: ... and 5 more unknown keys, from line " +
                std::to_string(LineOf(ini, "extra10=")) +
                " on; vantor-host check --keys lists the names the plug-in reads\n");
  // The settings list the first unknown names and count the others.
  size_t unknown = 0;
  for (const CheckSetting& s : r.settings) unknown += s.known == nullptr;
  EXPECT_EQ(unknown, 30u);
  EXPECT_EQ(r.unknown_not_listed, 12 + 15 + 1000 - 30);
  EXPECT_EQ(CheckJson(r)["unknown_not_listed"], 997);
  const std::string table = All(r);
  EXPECT_NE(table.find("997 more"), std::string::npos) << table;
  EXPECT_LT(std::count(table.begin(), table.end(), '\n'), 120) << table;
}

TEST_F(CheckTest, AConfigurationWithControlBytesOrInUtf16IsAnError) {
  using namespace std::string_literals;
  WriteDay();
  std::string wide = "\xFF\xFE";
  for (char c : Ini()) wide += std::string{c, '\0'};
  const struct {
    std::string ini;
    std::string says;
  } kCases[] = {
      {Ini({{"vantor.dll_G_enable=1", "vantor.dll_G_enable=1\0garbage"s}}),
       " line 2: the value of [exchange_enable] vantor.dll_G_enable holds a NUL byte (0x00) at "
       "column 22"},
      {Ini({{"mktdt04.txt", "mktdt04.txt\0.bak"s}}),
       " line 11: the value of [HGTHQ] mktdt04 holds a NUL byte (0x00)"},
      {wide, ": the file is UTF-16 (little-endian) text, which the host does not read; save it"},
  };
  for (const auto& c : kCases) {
    const CheckReport r = Check(c.ini);
    EXPECT_EQ(r.ExitCode(), 2);
    EXPECT_FALSE(r.config_read);
    EXPECT_NE(About(r, "config").find(options_.config_path + c.says), std::string::npos) << All(r);
  }
}

TEST_F(CheckTest, KeysBeforeAnySectionAreErrors) {
  WriteDay();
  const CheckReport r = Check("enable_quick=1\n" + Ini());
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  EXPECT_EQ(About(r, "enable_quick (before any section)"),
            "error: key enable_quick stands before any section: the plug-in never reads it; put "
            "it under [miscconfig]\n");
}

TEST_F(CheckTest, AnAbsentOrBrokenConfigurationIsAnError) {
  options_.config_path = dir_ + "none.ini";
  CheckReport r = RunCheck(options_);
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_FALSE(r.config_read);
  EXPECT_NE(About(r, "config").find("cannot open " + dir_ + "none.ini"), std::string::npos);
  options_.config_path = dir_ + "op.ini";
  r = Check("\xEF\xBB\xBF[HGTHQ]\nmktdt04\n");
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_NE(About(r, "config").find(dir_ + "op.ini line 2: '=' character not found"),
            std::string::npos)
      << All(r);
  // With a byte-order mark, a good file is good.
  WriteDay();
  EXPECT_EQ(Check("\xEF\xBB\xBF" + Ini()).ExitCode(), 0);
}

TEST_F(CheckTest, AMissingKeyIsAWarning) {
  WriteDay();
  const CheckReport r = Check(Ini({{"zxjc=" + dir_ + "zxjcMMDD.txt\n", ""}}));
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_EQ(About(r, "zxjc"),
            "warning: not configured: the plug-in will not publish it; give its path as [HGTHQ] "
            "zxjc\n");
  EXPECT_EQ(File(r, "zxjc").today, "");
}

TEST_F(CheckTest, AMissingTemplateOrPlugInIsAnError) {
  WriteDay();
  options_.template_path = dir_ + "HGTTemplate.xml";
  CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_FALSE(r.template_file.found);
  EXPECT_NE(About(r, "template").find("error: the template " + dir_ + "HGTTemplate.xml: not found"),
            std::string::npos)
      << All(r);
  for (const CheckFile& f : r.files) EXPECT_FALSE(f.analyzed) << f.key;  // nothing to read by

  std::ofstream(dir_ + "HGTTemplate.xml") << "<hqtemplate version=\"1\"><file";
  r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_TRUE(r.template_file.found);
  EXPECT_FALSE(r.template_file.loads);

  options_.template_path = VANTOR_TEMPLATE;
  options_.check_plugin = true;
  options_.plugin_path = dir_ + "libvantor.so";
  r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_EQ(r.plugin.error, "not found");
  std::ofstream(dir_ + "libvantor.so") << "not a library";
  r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_TRUE(r.plugin.found);
  EXPECT_FALSE(r.plugin.loads);
  EXPECT_NE(About(r, "plugin").find("cannot load"), std::string::npos) << All(r);
}

TEST_F(CheckTest, TheJsonDocumentHoldsTheReport) {
  WriteDay();
  Write("mktdt04", "mktdt04.txt", vantor::gen::Tear::kBadChecksum);
  const CheckReport r = Check(Ini({{"enable_quick=0", "enable_quik=0"}}));
  const nlohmann::ordered_json doc = CheckJson(r);
  EXPECT_EQ(doc["exit_code"], 2);
  EXPECT_EQ(doc["result"], "errors");
  EXPECT_EQ(doc["errors"], 1);
  EXPECT_EQ(doc["warnings"], 1);
  EXPECT_EQ(doc["today"], "20261219");
  EXPECT_EQ(doc["template"]["loads"], true);
  EXPECT_EQ(doc["plugin"]["checked"], false);
  ASSERT_EQ(doc["files"].size(), 5u);
  const auto& m = doc["files"][3];
  EXPECT_EQ(m["key"], "mktdt04");
  EXPECT_EQ(m["found"], true);
  EXPECT_EQ(m["complete"], false);
  EXPECT_EQ(m["refusal"], "CheckSum does not match");
  EXPECT_TRUE(m["records"].is_null());
  EXPECT_EQ(doc["files"][0]["records"], 4);
  EXPECT_EQ(doc["files"][0]["layout"], "own");
  EXPECT_EQ(doc["files"][0]["tomorrow"], dir_ + "reff041220.txt");
  ASSERT_EQ(doc["findings"].size(), 2u);
  EXPECT_EQ(doc["findings"][0]["severity"], "error");  // errors first
  EXPECT_EQ(doc["findings"][0]["subject"], "[miscconfig] enable_quik");
  EXPECT_EQ(doc["findings"][0]["line"], 4);
  EXPECT_EQ(doc["findings"][0]["hint"], "did you mean enable_quick?");
  EXPECT_EQ(doc["findings"][1]["severity"], "warning");
  bool unknown_listed = false;
  for (const auto& s : doc["settings"]) {
    if (s["key"] == "enable_quik") unknown_listed = s["known"] == false && s["value"] == "0";
    if (s["key"] == "enable_quick") {
      EXPECT_TRUE(s["value"].is_null());
    }
  }
  EXPECT_TRUE(unknown_listed);
}

TEST_F(CheckTest, TheCommandPrintsAndAnswersTheExitCode) {
  WriteDay();
  std::ofstream(options_.config_path, std::ios::binary) << Ini();
  std::ostringstream table, json, keys, usage;
  EXPECT_EQ(RunCheckCommand(options_, false, false, table), 0);
  EXPECT_NE(table.str().find("file      found  complete  header date  records  layout"),
            std::string::npos)
      << table.str();
  EXPECT_EQ(RunCheckCommand(options_, true, false, json), 0);
  const auto doc = nlohmann::ordered_json::parse(json.str());
  EXPECT_EQ(doc["exit_code"], 0);
  EXPECT_EQ(RunCheckCommand(CheckOptions{}, false, true, keys), 0);
  for (const KnownKey& k : KnownKeys()) {
    EXPECT_NE(keys.str().find(k.meaning), std::string::npos) << k.key;
  }
  EXPECT_EQ(RunCheckCommand(CheckOptions{}, false, false, usage), 2);
  EXPECT_NE(usage.str().find("--config"), std::string::npos);
}

TEST_F(CheckTest, TheExampleConfigurationPassesApartFromItsPaths) {
  options_.config_path = VANTOR_SOURCE_DIR "/config/vantor.ini";
  const CheckReport r = RunCheck(options_);
  EXPECT_TRUE(r.config_read);
  EXPECT_EQ(r.Count(Severity::kError), 0) << All(r);
  for (const CheckFinding& f : r.findings) {
    // Only that its files are not there (yet): its folder is one to change.
    EXPECT_NE(f.message.find("not written yet: /data/hgt/"), std::string::npos) << f.message;
  }
  // Every known key is in it, and nothing else.
  ASSERT_EQ(r.settings.size(), KnownKeys().size()) << All(r);
  for (const CheckSetting& s : r.settings) EXPECT_GT(s.line, 0) << s.section << " " << s.key;
}

TEST(SeverityTest, TheExitCodeIsTheWorstSeverity) {
  CheckReport r;
  EXPECT_EQ(r.ExitCode(), 0);
  r.worst = Severity::kWarning;
  EXPECT_EQ(r.ExitCode(), 1);
  r.worst = Severity::kError;
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_STREQ(SeverityName(Severity::kOk), "ok");
  EXPECT_STREQ(SeverityName(Severity::kWarning), "warning");
  EXPECT_STREQ(SeverityName(Severity::kError), "error");
}

}  // namespace
