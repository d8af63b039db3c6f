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
#include "tests/platform/host/check/check_fixture.h"

namespace {

// The baseline: Ini() with no replacements over the files of WriteDay() gives no finding, so a
// finding in a later test comes from what that test changes.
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
    // "own" says that the file matched the layout of the key it is configured under; otherwise the
    // other layout's name stands here, as "zxjc" does when reff04 points at the zxjc file.
    EXPECT_EQ(f.layout, "own") << f.key;
    EXPECT_GT(f.records, 0) << f.key;
  }
  EXPECT_EQ(File(r, "reff04").today, dir_ + "reff041219.txt");
  EXPECT_EQ(File(r, "reff04").tomorrow, dir_ + "reff041220.txt");
  EXPECT_EQ(File(r, "reff04").records, 4);
  // This name has no date part, so tomorrow's path is today's, while MMDD in the reff04 name moves
  // from 1219 to 1220.
  EXPECT_EQ(File(r, "mktdt04").tomorrow, dir_ + "mktdt04.txt");
  EXPECT_EQ(File(r, "mktdt04").header_date, "20261219");
  EXPECT_EQ(File(r, "mktdt04").records, 4);
  EXPECT_EQ(File(r, "trdses04").records, 5);  // the quota and a status a security
  EXPECT_EQ(File(r, "trdses04").line, 12);
  EXPECT_EQ(File(r, "reff04").header_date, "");  // the reference files have no header
  // Every known key comes with its value and meaning.
  ASSERT_EQ(r.settings.size(), KnownKeys().size());
  // A known key missing from the configuration is still listed, so the size alone does not show
  // that it was written; a line above 0 does.
  for (const CheckSetting& s : r.settings) {
    ASSERT_NE(s.known, nullptr);
    EXPECT_GT(s.line, 0) << s.key;
  }
  const std::string table = All(r);
  EXPECT_NE(table.find("all good: exit 0"), std::string::npos) << table;
  EXPECT_NE(table.find(KnownKeys()[0].meaning), std::string::npos) << table;
}

TEST_F(CheckTest, TomorrowsNamesCrossTheYear) {
  // One minute before midnight on the last day of the year: tomorrow must change day, month and
  // year together. No files are written, so only dates and paths are checked, not the exit code.
  clock_.SetLocalTime({2026, 12, 31, 23, 59, 0, 0});
  const CheckReport r = Check(Ini({{"mktdt04.txt", "mktdt04YYYYMMDD.txt"}}));
  EXPECT_EQ(r.today, "20261231");
  EXPECT_EQ(r.tomorrow, "20270101");
  EXPECT_EQ(File(r, "zxjc").today, dir_ + "zxjc1231.txt");
  EXPECT_EQ(File(r, "zxjc").tomorrow, dir_ + "zxjc0101.txt");
  // YYYYMMDD carries the new year into the name (20270101), while MMDD above gives just 0101.
  EXPECT_EQ(File(r, "mktdt04").tomorrow, dir_ + "mktdt0420270101.txt");
  clock_.SetLocalTime({2028, 2, 28, 12, 0, 0, 0});
  EXPECT_EQ(Check(Ini()).tomorrow, "20280229");  // a leap year
}

TEST_F(CheckTest, FilesNotWrittenYetAreWarnings) {
  Write("reff04", "reff041219.txt");
  Write("zxjc", "zxjc1219.txt");
  Write("exra04", "exra041219.txt");
  // Each pair replaces a piece of the configuration text. The key is part of the piece because
  // dir_ stands in other paths too, and only trdses04 may move to a folder that does not exist.
  const CheckReport r = Check(Ini({{"trdses04=" + dir_, "trdses04=" + dir_ + "later/"}}));
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_EQ(r.worst, Severity::kWarning);
  EXPECT_FALSE(File(r, "mktdt04").found);
  EXPECT_EQ(File(r, "mktdt04").kind, "nothing");
  EXPECT_NE(About(r, "mktdt04").find("warning: not written yet: " + dir_ + "mktdt04.txt"),
            std::string::npos)
      << All(r);
  EXPECT_NE(About(r, "trdses04").find("does not exist either"), std::string::npos) << All(r);
  // One warning for each of the two absent files: the missing folder is told within the trdses04
  // warning and adds no finding of its own.
  EXPECT_EQ(r.Count(Severity::kWarning), 2);
}

TEST_F(CheckTest, AFileBeingWrittenIsAWarningWithTheAnalyzersReason) {
  WriteDay();
  // The two files are written again over the complete ones from WriteDay(), each torn in its own
  // way. Both count as warnings, not errors, since a file can be caught halfway through its
  // writing.
  Write("mktdt04", "mktdt04.txt", vantor::gen::Tear::kNoTrailer);
  Write("zxjc", "zxjc1219.txt", vantor::gen::Tear::kCutMidRecord);
  const CheckReport r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  const CheckFile& m = File(r, "mktdt04");
  EXPECT_TRUE(m.found);
  EXPECT_TRUE(m.analyzed);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.refusal, "no trailer line");
  // -1 stands for no count, because an incomplete file gives no records to count; 0 would read as
  // a complete file without any. The JSON document shows it as null.
  EXPECT_EQ(m.records, -1);
  EXPECT_NE(About(r, "mktdt04").find("warning: incomplete at the moment of the check"),
            std::string::npos)
      << All(r);
  EXPECT_EQ(File(r, "zxjc").refusal, "the last record is incomplete");
}

TEST_F(CheckTest, AnEarlierDaysQuotesAreAWarning) {
  WriteDay();
  // Set after WriteDay(), so that of the day's files only the mktdt04 written next carries the
  // earlier date. That file is complete, which leaves its date as the one thing to warn about.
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
  // The time gives up one digit of its fraction to make room for the tab: 1 + 8 + 1 + 11
  // characters are 21, as in 20261219-09:30:00.000.
  market_.time = "09:30:00.00";
  Write("mktdt04", "mktdt04.txt");
  const CheckReport r = Check(Ini());
  // The date is the first eight characters of the field: the tab and seven digits, so the final 9
  // falls off. Trimming the tab as well would change this value.
  EXPECT_EQ(File(r, "mktdt04").header_date, "\t2026121") << All(r);
  EXPECT_NE(About(r, "mktdt04").find("is not today's (20261219)"), std::string::npos) << All(r);
}

TEST_F(CheckTest, APathThatIsADirectoryIsAnError) {
  WriteDay();
  // The file has to go first, since create_directory cannot make a folder where a regular file
  // stands.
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
  // The exra04 path is still a directory and gives exit code 2 by itself, so it is the finding
  // about zxjc below that proves this case.
  EXPECT_EQ(folder.ExitCode(), 2);
  EXPECT_NE(About(folder, "zxjc").find("is a directory"), std::string::npos) << All(folder);
}

TEST_F(CheckTest, AFileUnderAnotherKeyIsAnError) {
  WriteDay();
  // reff04 set to the price steps' file: its name and its records are zxjc's.
  const CheckReport r = Check(Ini({{"reff04MMDD.txt", "zxjcMMDD.txt"}}));
  EXPECT_EQ(r.ExitCode(), 2) << All(r);
  const CheckFile& f = File(r, "reff04");
  // The file is whole by the layout that its name matches. The error comes from comparing that
  // layout with the key, so completeness alone does not make a file right.
  EXPECT_TRUE(f.complete);
  EXPECT_EQ(f.layout, "zxjc");
  EXPECT_EQ(f.foreign_type, "R0403");
  // The whole text is compared, not searched, so a second finding about reff04 would fail here.
  EXPECT_EQ(About(r, "reff04"), "error: " + dir_ +
                                    "zxjc1219.txt holds zxjc's records (R0403); is it configured "
                                    "under the wrong key? The plug-in will not read it\n");
  // A name that no layout of the template takes: the analyzer never will.
  const CheckReport misnamed = Check(Ini({{"mktdt04.txt", "mktdt4.txt"}}));
  // A missing file may still arrive and is a warning; a name that no layout matches stays unread
  // whatever arrives, hence exit code 2.
  EXPECT_EQ(misnamed.ExitCode(), 2);
  EXPECT_NE(About(misnamed, "mktdt04")
                .find("error: no layout of the template matches the file name mktdt4.txt; the "
                      "template reads mktdt04 from names like mktdt04*.txt"),
            std::string::npos)
      << All(misnamed);
}

TEST_F(CheckTest, AnAbsentOrBrokenConfigurationIsAnError) {
  options_.config_path = dir_ + "none.ini";
  // RunCheck is called directly, as there is no configuration text to hand to Check(): the path
  // must lead to nothing.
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
  // The replaced piece includes the line's newline, so the key is gone altogether and not merely
  // left with an empty value.
  const CheckReport r = Check(Ini({{"zxjc=" + dir_ + "zxjcMMDD.txt\n", ""}}));
  EXPECT_EQ(r.ExitCode(), 1) << All(r);
  EXPECT_EQ(About(r, "zxjc"),
            "warning: not configured: the plug-in will not publish it; give its path as [HGTHQ] "
            "zxjc\n");
  // The file keeps its entry in the report even without a configured path; only its path is empty.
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

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // check reads it. It breaks off inside an element: the template is found but does not load.
  std::ofstream(dir_ + "HGTTemplate.xml") << "<hqtemplate version=\"1\"><file";
  r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_TRUE(r.template_file.found);
  EXPECT_FALSE(r.template_file.loads);

  // The good template comes back before the plug-in is looked at, so that the exit codes of 2
  // below can come only from the plug-in.
  options_.template_path = VANTOR_TEMPLATE;
  options_.check_plugin = true;
  options_.plugin_path = dir_ + "libvantor.so";
  r = Check(Ini());
  EXPECT_EQ(r.ExitCode(), 2);
  EXPECT_EQ(r.plugin.error, "not found");
  // Plain text under the library's name separates the two flags: the file is found, but loading it
  // fails.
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
  // The misspelt key is the error and the bad checksum the warning, one of each, so the order of
  // the findings can be tested. It also leaves enable_quick itself unwritten.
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
  // The files form an array in a fixed order of keys, reff04 at 0 and mktdt04 at 3; a change to
  // that order breaks these indexes.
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
  // The flag is needed because a loop that never meets enable_quik would otherwise pass without
  // checking anything.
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
  // RunCheckCommand reads the configuration from its path, so the text has to be there first;
  // binary mode keeps its line ends as they are.
  std::ofstream(options_.config_path, std::ios::binary) << Ini();
  std::ostringstream table, json, keys, usage;
  // The two flags choose the output: neither gives the table, the first the JSON document, the
  // second the list of known keys.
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
  // Without a configuration or a request for the keys, the command explains its use and answers 2,
  // the same code as for errors.
  EXPECT_EQ(RunCheckCommand(CheckOptions{}, false, false, usage), 2);
  EXPECT_NE(usage.str().find("--config"), std::string::npos);
}

TEST_F(CheckTest, TheExampleConfigurationPassesApartFromItsPaths) {
  // VANTOR_SOURCE_DIR must be a string literal, since the compiler joins it to the literal beside
  // it.
  options_.config_path = VANTOR_SOURCE_DIR "/config/vantor.ini";
  const CheckReport r = RunCheck(options_);
  EXPECT_TRUE(r.config_read);
  // The exit code is not tested, as files that are absent from the example's folder make it 1.
  EXPECT_EQ(r.Count(Severity::kError), 0) << All(r);
  for (const CheckFinding& f : r.findings) {
    // Only that its files are not there (yet): its folder is one to change.
    EXPECT_NE(f.message.find("not written yet: /data/hgt/"), std::string::npos) << f.message;
  }
  // Every known key is in it, and nothing else.
  ASSERT_EQ(r.settings.size(), KnownKeys().size()) << All(r);
  // Unknown keys would raise the number of settings, and a known key left out would be listed
  // without a line. The equal size and the lines above 0 together show an exact match.
  for (const CheckSetting& s : r.settings) EXPECT_GT(s.line, 0) << s.section << " " << s.key;
}

// ExitCode() follows worst alone: no finding is added here, yet the code goes from 0 to 1 to 2.
// Code that adds a finding must therefore raise worst too.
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
