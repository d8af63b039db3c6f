// The operator's log: its sentences, its file moved aside at each new day, how many days it
// keeps, the files it never renames and its lines on standard error.
#include "platform/host/operate/operator_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/osal/os_clock.h"
#include "tests/scoped_zone.h"
#include "tests/scratch.h"
#include "vantor_version.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// A line without its stamp (the local time and its UTC offset: 31 characters).
std::string Unstamped(const std::string& line) { return line.size() > 31 ? line.substr(31) : ""; }

// The files of a folder, by name.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The log's days and stamps come from the OS layer's clock, here a test's.
class OperatorLogTest : public ::testing::Test {
 protected:
  OperatorLogTest() : scoped_(&clock_) { clock_.SetLocalTime({2026, 12, 24, 10, 11, 12, 345}); }

  ManualClock clock_;
  ScopedClock scoped_;
};

TEST_F(OperatorLogTest, EachEventAnOperatorReadsIsASentence) {
  const Json market = {
      {"event", "push"},
      {"function", 112214},
      {"items", {{"8", Json::array({{{"action_in", "1"}, {"hkmarket_status", "107"}}})}}}};
  const Json summary = {{"event", "summary"},
                        {"seconds", 30.04},
                        {"counts", {{"112202/0", 1200}, {"112214/0", 34}}},
                        {"replies", 40},
                        {"problem_logs", 1}};
  Json demo = summary;
  demo["rewrites"] = 12;
  demo["lost"] = 0;
  demo["folder"] = "/tmp/day";
  demo["recording"] = {{"folder", "/r"}, {"versions", 1}};
  struct Case {
    Json event;
    const char* line;  // empty: none
  };
  const Case cases[] = {
      {{{"event", "log"}, {"level", 2}, {"text", "成功"}}, "info    plug-in report (2): 成功"},
      {{{"event", "log"}, {"level", 4}, {"text", "行情文件[x]失败"}},
       "warning plug-in warning (4): 行情文件[x]失败"},
      {{{"event", "log"}, {"level", 8}, {"text", "vantor.dll x"}},
       "error   plug-in error (8): vantor.dll x"},
      {{{"event", "log"}, {"level", 16}, {"text", "y"}}, "error   plug-in failure (16): y"},
      {{{"event", "log"}, {"level", 31}, {"text", "z"}}, "info    plug-in scan (31): z"},
      {{{"event", "log"}, {"level", 5}, {"text", "?"}}, "info    plug-in message (5): ?"},
      {{{"cmd", "init"}, {"result", 0}},
       "info    the plug-in is initialised (InitHQScan returned 0)"},
      {{{"cmd", "init"}, {"result", -1}},
       "info    the plug-in's initialisation failed (InitHQScan returned -1)"},
      {{{"cmd", "stop"}}, "info    the scan stopped (StopScan)"},
      {market, "info    the plug-in reports the market's phase: closing auction (MktStatus 107)"},
      {{{"error", "no plug-in loaded"}, {"line", "init"}},
       "error   a command failed: no plug-in loaded (the line: init)"},
      {summary,
       "info    summary: 1,234 pushes (112202/0 1,200, 112214/0 34), 40 replies, 1 problem "
       "line, ran 30.0 s"},
      {demo,
       "info    summary: 1,234 pushes (112202/0 1,200, 112214/0 34), 40 replies, 1 problem "
       "line, 12 rewrites, 0 prices lost, ran 30.0 s, files in /tmp/day, recorded into /r (1 "
       "version)"},
      // Neither a quote nor a reply gets a line of its own.
      {{{"event", "push"},
        {"function", 112202},
        {"items", {{"8", Json::array({{{"stock_code", "00700"}}})}}}},
       ""},
      {{{"cmd", "demand"}, {"function", 391}, {"result", "buffer"}}, ""},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.dump());
    const std::string path =
        vantor::test::ScratchFolder("operator_log_line_" + std::to_string(serial++)) + "run.log";
    {
      OperatorLog log;
      std::string error;
      ASSERT_TRUE(log.Open(path, 3, &error)) << error;
      log.Write(c.event);
    }
    const std::vector<std::string> lines = Lines(path);
    if (*c.line == '\0') {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Unstamped(lines[0]), c.line);
  }
}

// The stamp's offset is the zone's at the moment the clock gives, summer time included.
TEST_F(OperatorLogTest, EveryStampCarriesTheZonesOffsetAtItsMoment) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX zone rules in TZ";
#endif
  struct Case {
    const char* zone;
    OsDateTime at;
    const char* stamp;
  };
  const Case cases[] = {
      {"UTC0", {2026, 12, 24, 10, 11, 12, 345}, "2026-12-24 10:11:12.345 +00:00 "},
      {"HKT-8", {2027, 1, 2, 9, 30, 0, 123}, "2027-01-02 09:30:00.123 +08:00 "},
      {"NST+3:30", {2027, 1, 2, 9, 30, 0, 0}, "2027-01-02 09:30:00.000 -03:30 "},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2027, 1, 15, 12, 0, 0, 0}, "2027-01-15 12:00:00.000 +01:00 "},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2027, 7, 15, 12, 0, 0, 0}, "2027-07-15 12:00:00.000 +02:00 "},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    ScopedZone zone(c.zone);
    clock_.SetLocalTime(c.at);
    const std::string path =
        vantor::test::ScratchFolder("operator_log_zone_" + std::to_string(serial++)) + "run.log";
    {
      OperatorLog log;
      std::string error;
      ASSERT_TRUE(log.Open(path, 0, &error)) << error;
      log.Warn("stamped");
    }
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(c.stamp) + "warning stamped");
  }
}

TEST_F(OperatorLogTest, TheFirstLineNamesTheProgramItsBuildAndTheFullConfiguration) {
  const std::string full = fs::absolute("conf/vantor.ini").lexically_normal().string();
  const std::string head = "vantor-host " + std::string(VANTOR_VERSION_TEXT) + " starts: ";
  struct Case {
    std::vector<std::string> arguments;
    std::string config;
    std::string line;
  };
  const Case cases[] = {
      {{"vantor-host", "run", "--config", "conf/vantor.ini", "--log", "run.log"},
       "conf/vantor.ini",
       head + "run --config " + full + " --log run.log"},
      {{"vantor-host", "demo", "--duration", "5"},
       "conf/vantor.ini",
       head + "demo --duration 5, with the configuration " + full},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OperatorLog::StartLine(c.arguments, c.config), c.line);
  }
}

// FILE holds today's lines; the first line of a new day moves it to its dated name and starts
// FILE anew, and the dated files beyond the kept days (today's FILE among them) go.
TEST_F(OperatorLogTest, ANewDayMovesTheFileAsideAndKeepsTheNewestDays) {
  struct Case {
    const char* name;
    int keep;
    std::vector<std::string> old_days;
    std::vector<std::string> after_open;
    std::vector<std::string> after_midnight;
  };
  const Case cases[] = {
      {"run.log",
       3,
       {"run.2026-12-28.log", "run.2026-12-29.log", "run.2026-12-30.log"},
       {"run.2026-12-29.log", "run.2026-12-30.log", "run.log"},
       {"run.2026-12-30.log", "run.2026-12-31.log", "run.log"}},
      {"run",  // no extension
       2,
       {"run.2026-12-27", "run.2026-12-30"},
       {"run", "run.2026-12-30"},
       {"run", "run.2026-12-31"}},
      {"run.log",  // 0 keeps all; other names are not the log's
       0,
       {"run.2020-01-01.log", "run_2020-01-02.log", "other.2020-01-01.log", "run.log.1"},
       {"other.2020-01-01.log", "run.2020-01-01.log", "run.log", "run.log.1", "run_2020-01-02.log"},
       {"other.2020-01-01.log", "run.2020-01-01.log", "run.2026-12-31.log", "run.log", "run.log.1",
        "run_2020-01-02.log"}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " keep " + std::to_string(c.keep));
    const std::string dir =
        vantor::test::ScratchFolder("operator_log_new_day_" + std::to_string(serial++));
    const std::string path = dir + c.name;
    for (const std::string& old : c.old_days) std::ofstream(dir + old) << "old\n";
    clock_.SetLocalTime({2026, 12, 31, 23, 59, 59, 0});
    OperatorLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, c.keep, &error)) << error;
    log.Info("the year's last second");
    EXPECT_EQ(Names(dir), c.after_open);
    clock_.Advance(1000);
    EXPECT_EQ(Names(dir), c.after_open);  // not before a line of the new day
    log.Info("the new year");
    EXPECT_EQ(Names(dir), c.after_midnight);
    const std::vector<std::string> yesterday = Lines(OperatorLog::DatedName(path, "2026-12-31"));
    ASSERT_EQ(yesterday.size(), 1u);
    EXPECT_EQ(Unstamped(yesterday[0]), "info    the year's last second");
    const std::vector<std::string> today = Lines(path);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].substr(0, 10), "2027-01-01");
    EXPECT_EQ(Unstamped(today[0]), "info    the new year");
  }
}

#if defined(_WIN32)
// On Windows a reader that shares no delete (a viewer, a shipper) keeps FILE from being moved
// or removed: the day's lines are copied to the dated file and FILE is emptied, so that no line
// is lost and none is filed under two days.
TEST_F(OperatorLogTest, AFileHeldByAReaderIsCopiedAsideAndEmptied) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_held");
  const std::string path = dir + "run.log";
  clock_.SetLocalTime({2026, 12, 31, 23, 59, 59, 0});
  OperatorLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, 0, &error)) << error;
  log.Info("the year's last second");
  // The C runtime's "deny none" shares reading and writing, not deleting.
  const int reader = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO);
  ASSERT_GE(reader, 0);
  clock_.Advance(1000);
  log.Info("the new year");
  _close(reader);
  const std::vector<std::string> yesterday = Lines(OperatorLog::DatedName(path, "2026-12-31"));
  ASSERT_EQ(yesterday.size(), 1u);
  EXPECT_EQ(Unstamped(yesterday[0]), "info    the year's last second");
  const std::vector<std::string> today = Lines(path);
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(Unstamped(today[0]), "info    the new year");
}
#endif

// A host started again finds FILE as the last one left it: the same day's is appended to, an
// earlier day's moved to that day's name first (by its first line's date), onto a dated file of
// that day already there when one is.
TEST_F(OperatorLogTest, AHostStartedAgainMovesAnEarlierDaysFileFirst) {
  struct Case {
    const char* what;
    OsDateTime restart;
    bool dated_already;
    std::vector<std::string> in_file;
    std::vector<std::string> in_dated;
  };
  const Case cases[] = {
      {"the same day", {2026, 12, 24, 18, 0, 0, 0}, false, {"before", "after"}, {}},
      {"after midnight", {2026, 12, 25, 8, 0, 0, 0}, false, {"after"}, {"before"}},
      {"days later, onto a dated file",
       {2027, 1, 4, 8, 0, 0, 0},
       true,
       {"after"},
       {"earlier", "before"}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        vantor::test::ScratchFolder("operator_log_restart_" + std::to_string(serial++)) + "run.log";
    const std::string dated = OperatorLog::DatedName(path, "2026-12-24");
    if (c.dated_already) std::ofstream(dated) << "2026-12-24 01:00:00.000 +00:00 info    earlier\n";
    clock_.SetLocalTime({2026, 12, 24, 10, 0, 0, 0});
    {
      OperatorLog log;
      std::string error;
      ASSERT_TRUE(log.Open(path, 7, &error)) << error;
      log.Info("before");
    }
    clock_.SetLocalTime(c.restart);
    {
      OperatorLog log;
      std::string error;
      ASSERT_TRUE(log.Open(path, 7, &error)) << error;
      log.Info("after");
    }
    std::vector<std::string> in_file, in_dated;
    for (const std::string& line : Lines(path)) in_file.push_back(Unstamped(line).substr(8));
    for (const std::string& line : Lines(dated)) in_dated.push_back(Unstamped(line).substr(8));
    EXPECT_EQ(in_file, c.in_file);
    EXPECT_EQ(in_dated, c.in_dated);
  }
}

// SIGHUP's reopen after an outside rotator moved the file: the next line goes to a new FILE.
// (Windows moves no file its writer holds open, and has no SIGHUP.)
TEST_F(OperatorLogTest, ReopenMakesTheFileAnewOnceItWasMovedAway) {
#if defined(_WIN32)
  GTEST_SKIP() << "an open file is not moved";
#endif
  const std::string dir = vantor::test::ScratchFolder("operator_log_reopen");
  const std::string path = dir + "run.log";
  OperatorLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, 7, &error)) << error;
  log.Info("first");
  fs::rename(path, dir + "run.log.1");
  ASSERT_TRUE(log.Reopen(&error)) << error;
  log.Info("second");
  ASSERT_EQ(Lines(dir + "run.log.1").size(), 1u);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Unstamped(lines[0]), "info    second");
}

TEST_F(OperatorLogTest, AnUnwritablePathIsAnError) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_unwritable");
  std::ofstream(dir + "file") << "a file, not a folder\n";
  OperatorLog log;
  std::string error;
  EXPECT_FALSE(log.Open(dir + "file/run.log", 3, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(log.is_open());
  log.Info("dropped");  // nothing to write to, and no crash
}

#if !defined(_WIN32)
// A FIFO (or a device) is written as it is across midnight: never renamed, no dated file.
TEST_F(OperatorLogTest, AFifoIsWrittenAsItIsAndNeverRenamed) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_fifo");
  const std::string path = dir + "run.log";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer opens
  ASSERT_GE(reader, 0);
  clock_.SetLocalTime({2026, 12, 31, 23, 59, 59, 500});
  {
    OperatorLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, 1, &error)) << error;
    log.Info("before");
    clock_.Advance(1000);
    log.Info("after");
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(reader, buf, sizeof(buf))) > 0;) got.append(buf, n);
  close(reader);
  EXPECT_NE(got.find("info    before\n"), std::string::npos) << got;
  EXPECT_NE(got.find("info    after\n"), std::string::npos) << got;
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"run.log"});
}

// "-": the lines on standard error, each led by its syslog priority for journald; no file.
TEST_F(OperatorLogTest, ADashWritesStandardErrorWithPriorities) {
  const std::string dir = vantor::test::ScratchFolder("operator_log_stderr");
  const std::string caught = dir + "stderr.txt";
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  close(file);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  {
    OperatorLog log;
    std::string error;
    EXPECT_TRUE(log.Open("-", 3, &error)) << error;
    log.Error("e");
    log.Warn("w");
    log.Info("i");
    log.Write({{"event", "log"}, {"level", 16}, {"text", "f"}});
    EXPECT_TRUE(log.Reopen(&error)) << error;
  }
  fs::current_path(before);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const std::vector<std::string> lines = Lines(caught);
  ASSERT_EQ(lines.size(), 4u);
  const char* expected[] = {"<3>", "error   e", "<4>", "warning w",
                            "<6>", "info    i", "<3>", "error   plug-in failure (16): f"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 3), expected[2 * i]);
    EXPECT_EQ(lines[i].substr(3, 10), "2026-12-24");
    EXPECT_EQ(Unstamped(lines[i].substr(3)), expected[2 * i + 1]);
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"stderr.txt"});
}
#endif

}  // namespace
