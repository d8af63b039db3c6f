// vantor-host check on the configuration's names and values: each value read as the plug-in
// reads it, the alarm's keys, the machine's zone, and the names that are not the plug-in's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/host/check/check.h"
#include "platform/host/core/ini_config.h"
#include "tests/platform/host/check/check_fixture.h"
#include "tests/support/config_value_cases.h"

namespace {

// Checks what the preflight says about the INI's names and values, and how severe it finds each
// slip. Apart from the direct calls of LooksLikeComment, the tests write a good day, spoil some
// INI text, run Check and compare the findings by subject. Because the files themselves are good,
// the exit code follows from the spoilt text: 2 with an error, 1 with warnings alone, 0 with
// neither. Messages are often compared in full, so a change of wording in the check has to be made
// here too.
TEST_F(CheckTest, SwitchesMustBeIntegers) {
  WriteDay();
  // Two errors and one warning: 'yes' and '1 ; strict' are not integers, the second because the
  // text after the blank belongs to the value, while 2 is an integer but an odd switch.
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
  // The value 30 draws no finding here because Ini keeps its trading_hours line; without hours the
  // same value is a warning, as TheAlarmWithoutTradingHoursIsAWarning shows.
  for (const auto& c : kCases) {
    const CheckReport r =
        Check(Ini({{"stale_seconds=0", std::string("stale_seconds=") + c.value}}));
    EXPECT_EQ(About(r, "[HGTHQ] stale_seconds"), c.about) << c.value;
  }
}

TEST_F(CheckTest, ValuesThatCarryACommentAreWarnings) {
  WriteDay();
  // The edit lengthens the value of mktdt04 itself, so the path the check works with ends in ';
  // the quotes'.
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
  // WriteDay did write mktdt04.txt, but that is not the name looked for. The file counted as not
  // found does not lift the exit code above the 1 asserted earlier.
  EXPECT_FALSE(File(r, "mktdt04").found);
}

TEST_F(CheckTest, CommentsAreToldFromNames) {
  std::string before;
  // A ';' or '#' counts as the start of a comment when a blank or tab stands before it or when it
  // opens the value. The second argument, which may be left out, receives the text ahead of the
  // mark without the blank between: '1 ; on' gives '1'.
  EXPECT_TRUE(LooksLikeComment("1 ; on", &before));
  EXPECT_EQ(before, "1");
  EXPECT_TRUE(LooksLikeComment("/d/mktdt04.txt # the quotes", &before));
  EXPECT_EQ(before, "/d/mktdt04.txt");
  EXPECT_FALSE(LooksLikeComment("1;on", &before));  // no blank: one odd value (no integer)
  EXPECT_TRUE(LooksLikeComment("; all of it", &before));
  EXPECT_EQ(before, "");
  EXPECT_TRUE(LooksLikeComment("1\t;on"));
  // Here the '#' follows a letter, so it is part of a folder's name and the path must pass without
  // a warning.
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
    // The text to be replaced must stand in Ini exactly. Hours have their own default; a key of
    // another kind has to appear there as key=0, so a new kind in the table needs such a line
    // under [HGTHQ].
    const std::string line =
        c.kind == ValueKind::kHours ? "trading_hours=09:30-12:00,13:00-16:10" : key + "=0";
    // Hours refused with the alarm on, which reads them (off, they are a warning: below).
    std::vector<std::pair<std::string, std::string>> changes = {
        {line + "\n", key + "=" + c.text + "\n"}};
    if (c.kind == ValueKind::kHours && c.verdict == ValueVerdict::kBad)
      changes.push_back({"stale_seconds=0\n", "stale_seconds=30\n"});
    // Each case starts again from a fresh Ini, so one value's finding cannot carry over to the
    // next.
    const CheckReport r = Check(Ini(changes));
    const std::string told = About(r, "[HGTHQ] " + key);
    SCOPED_TRACE(key + "=" + c.text + "\n" + All(r));
    switch (c.verdict) {
      case ValueVerdict::kGood:
        EXPECT_EQ(told, "");
        // Exit 0 covers the whole report: a good value must not cause a finding under some other
        // subject either.
        EXPECT_EQ(r.ExitCode(), 0);
        break;
      case ValueVerdict::kOdd:
        // rfind with position 0 tests for a prefix: it gives 0 if the text starts so and npos
        // otherwise, without searching further on.
        EXPECT_EQ(told.rfind("warning: [HGTHQ] " + key + " = ", 0), 0u);
        EXPECT_NE(told.find(c.why), std::string::npos);
        EXPECT_EQ(r.ExitCode(), 1);
        break;
      case ValueVerdict::kBad:
        // The message quotes the value with its outer blanks removed, so the case's text is
        // trimmed the same way before comparing.
        EXPECT_EQ(told.rfind("error: [HGTHQ] " + key + " = '" + TrimIniSpace(c.text) + "'", 0), 0u);
        EXPECT_NE(told.find(c.why), std::string::npos);
        EXPECT_EQ(r.ExitCode(), 2);
        break;
    }
  }
}

// Hours the plug-in cannot read matter only with the alarm on: off, it never reads them, and
// the host starts on the warning.
TEST_F(CheckTest, UnreadableHoursAreAnErrorOnlyWithTheAlarmOn) {
  WriteDay();
  const struct {
    const char* seconds;
    Severity severity;
    int exit_code;
  } kCases[] = {{"stale_seconds=30\n", Severity::kError, 2},
                {"stale_seconds=0\n", Severity::kWarning, 1},
                {"", Severity::kWarning, 1}};
  for (const auto& c : kCases) {
    // The replaced texts include their line ends, so the empty case removes the stale_seconds line
    // altogether, and an absent key must behave like 0. The hours are made unreadable by a ';'
    // where the ',' between the two spans belongs.
    const CheckReport r = Check(Ini(
        {{"stale_seconds=0\n", c.seconds},
         {"trading_hours=09:30-12:00,13:00-16:10\n", "trading_hours=09:30-12:00;13:00-16:10\n"}}));
    SCOPED_TRACE(std::string(c.seconds) + All(r));
    const std::string told = About(r, "[HGTHQ] trading_hours");
    // The finding has the same opening in all three cases; the severity word in front is what the
    // alarm changes.
    EXPECT_EQ(told.rfind(std::string(SeverityName(c.severity)) + ": [HGTHQ] trading_hours = ", 0),
              0u);
    EXPECT_EQ(r.ExitCode(), c.exit_code);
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
    // An empty hours text leaves 'trading_hours=' in the file, a key without a value, which has to
    // count as no hours at all.
    const CheckReport r = Check(
        Ini({{"stale_seconds=0", std::string("stale_seconds=") + c.seconds},
             {"trading_hours=09:30-12:00,13:00-16:10", std::string("trading_hours=") + c.hours}}));
    const std::string told = About(r, "[HGTHQ] stale_seconds");
    // Looks for the phrase rather than for an empty result, because -5 and x draw findings of
    // their own under this subject. Both are taken as 0, so the alarm is off and the missing hours
    // do not matter.
    EXPECT_EQ(told.find("without trading_hours") != std::string::npos, c.warned)
        << c.seconds << " " << c.hours << "\n"
        << All(r);
    // The exit code is checked for the warned case alone; in the others it depends on the value,
    // such as x, which is an error in itself.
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
    // POSIX zone strings count hours west of UTC, so the sign is reversed: CST-8 is UTC+08:00 and
    // EST5 is UTC-05:00. The letters do not matter to the check, as CST-8 and HKT-8 both pass.
    // This object replaces the fixture's zone for one pass of the loop.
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
  // The slips cover a letter too many (enabled, HGTHQQ), a letter missing (misconfig, init_dat),
  // two letters exchanged, wrong case, and a known key in the wrong section. The correct trdses04
  // line is kept below TRDSES04, so the day's file is still named. [quotes] resembles no known
  // section, but its key mktdt04 gives away which one was meant, hence a warning with a
  // suggestion.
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
  // Comparing the whole text also proves that a subject has one finding and no second one beside
  // it.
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
  // The newline in front ties the match to the start of a line. The count stops before that
  // newline, so 2 is added, one for it and one for counting from 1: in 'a' newline 'b', a search
  // for 'b' counts 0 and gives 2.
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
    // Each comparison adds 0 or 1. Loose keys are worded 'key ... stands before any section', so
    // they are not counted among the unknown keys, and the closing summaries start with '...' and
    // so match none of the prefixes.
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
  // Each junk section holds one key, so there are 1027 unknown keys in all; 30 are listed, and the
  // other 997 must appear as a number in the report, the JSON and the table.
  EXPECT_EQ(r.unknown_not_listed, 12 + 15 + 1000 - 30);
  EXPECT_EQ(CheckJson(r)["unknown_not_listed"], 997);
  const std::string table = All(r);
  EXPECT_NE(table.find("997 more"), std::string::npos) << table;
  // The INI has over 2000 lines, so this bound fails if the table goes back to a row for each
  // unknown name.
  EXPECT_LT(std::count(table.begin(), table.end(), '\n'), 120) << table;
}

TEST_F(CheckTest, AConfigurationWithControlBytesOrInUtf16IsAnError) {
  using namespace std::string_literals;
  WriteDay();
  std::string wide = "\xFF\xFE";
  // FF FE is the little-endian byte-order mark; a zero byte after each ASCII character makes the
  // rest valid UTF-16.
  for (char c : Ini()) wide += std::string{c, '\0'};
  // The s suffix makes a std::string of the full length; a plain literal would end at the NUL and
  // the rest would be lost. Column 22 counts from the start of the line: 19 characters of key, the
  // '=', the '1', then the NUL.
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
    // One such byte makes the whole file refused, not just the value that holds it, so the report
    // must say the configuration was not read.
    EXPECT_FALSE(r.config_read);
    EXPECT_NE(About(r, "config").find(options_.config_path + c.says), std::string::npos) << All(r);
  }
}

TEST_F(CheckTest, KeysBeforeAnySectionAreErrors) {
  WriteDay();
  // Ini still has enable_quick under [miscconfig], so the finding concerns the stray line alone.
  // As the name is a known one, the hint can say which section it belongs to.
  const CheckReport r = Check("enable_quick=1\n" + Ini());
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  EXPECT_EQ(About(r, "enable_quick (before any section)"),
            "error: key enable_quick stands before any section: the plug-in never reads it; put "
            "it under [miscconfig]\n");
}

}  // namespace
