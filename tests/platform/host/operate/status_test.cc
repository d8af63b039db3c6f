// The host's operator figures: the plug-in's alarm lines read back, the figures gathered from
// events, the status document field by field, the Prometheus text, /health's text, the
// atomic rewrite of the document, and the host's own analyzer view of the files.
#include "platform/host/operate/status.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "external/osal.h"
#include "platform/analyzer/layout.h"
#include "platform/host/operate/file_view.h"
#include "platform/sim/simulator.h"
#include "tests/scratch.h"
#include "tests/wait.h"

namespace {

// Every line built on this prefix starts alike, the unrelated one in RefusesOtherLines included,
// so the parser has to decide by what follows it.
const std::string kPrefix = "vantor.dll...";

// The time and the seconds are passed as text rather than numbers, so that a test can also build a
// malformed line, such as one with "10:15" for the time or "4x" for the seconds.
std::string RaisedLine(const std::string& path, const std::string& since, const std::string& n,
                       const std::string& why) {
  return kPrefix + "[CDealMktdt::CheckStale]文件[" + path + "]自" + since + "起" + n +
         "秒没有新的完整版本,原因: " + why;
}

// A cleared line carries neither a start time nor a reason, which is why the parsed cases expect
// both to be empty; its number is the length of the interruption.
std::string ClearedLine(const std::string& path, const std::string& n) {
  return kPrefix + "[CDealMktdt::CheckStale]文件[" + path + "]恢复更新,中断" + n + "秒";
}

// Each field is the last digits of its value, zero-padded to its width.
TEST(LocalStamp, EveryFieldInItsWidth) {
  // Values too long for their field keep their last digits: year 12345 gives 2345, month 123 gives
  // 23 and 1999 milliseconds give 999. A minus sign takes one of the places, so year -1 gives
  // -001, still four characters.
  const struct {
    OsDateTime t;
    const char* stamp;
  } cases[] = {
      {{2027, 1, 2, 9, 5, 7, 3}, "2027-01-02 09:05:07.003"},
      {{2027, 12, 31, 23, 59, 59, 999}, "2027-12-31 23:59:59.999"},
      {{0, 0, 0, 0, 0, 0, 0}, "0000-00-00 00:00:00.000"},
      {{12345, 123, 131, 124, 160, 161, 1999}, "2345-23-31 24:60:61.999"},
      {{-1, 1, 1, 0, 0, 0, 0}, "-001-01-01 00:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalStampOf(c.t), c.stamp);
}

TEST(AlarmLine, ReadsBothLinesAndEveryReason) {
  struct Case {
    std::string text;
    bool raised;
    std::string path, since;
    long seconds;
    std::string why;
  };
  // Two paths hold a "]" of their own, so the first "]" cannot be taken as the end of the path.
  // The third case's reason repeats the whole mark "]自", so the last one cannot be taken either:
  // the path ends at the first "]" that the fixed words follow.
  const Case cases[] = {
      {RaisedLine("/data/hgt/mktdt04.txt", "10:15:00", "45", "no new version"), true,
       "/data/hgt/mktdt04.txt", "10:15:00", 45, "no new version"},
      {RaisedLine("/data/hgt/trdses04.txt", "09:30:07", "120", "refused: CheckSum does not match"),
       true, "/data/hgt/trdses04.txt", "09:30:07", 120, "refused: CheckSum does not match"},
      // The preparation's reason may itself hold the line's marks.
      {RaisedLine("D:\\hq\\[G]\\mktdt04.txt", "23:59:59", "7",
                  "not ready: 文件[x]自00:00:00起1秒 no trailer line"),
       true, "D:\\hq\\[G]\\mktdt04.txt", "23:59:59", 7,
       "not ready: 文件[x]自00:00:00起1秒 no trailer line"},
      {ClearedLine("/data/hgt/mktdt04.txt", "61"), false, "/data/hgt/mktdt04.txt", "", 61, ""},
      {ClearedLine("/a]b/mktdt04.txt", "0"), false, "/a]b/mktdt04.txt", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new AlarmLine for each case keeps one case's since and why from showing up in the next,
    // which matters for the cleared lines, where both must come out empty.
    AlarmLine line;
    ASSERT_TRUE(ParseAlarmLine(c.text, &line));
    EXPECT_EQ(line.raised, c.raised);
    EXPECT_EQ(line.path, c.path);
    EXPECT_EQ(line.since, c.since);
    EXPECT_EQ(line.seconds, c.seconds);
    EXPECT_EQ(line.why, c.why);
  }
}

TEST(AlarmLine, RefusesOtherLines) {
  // Each line but the empty one starts as a real one does and then departs from the form: another
  // function's message, a time of two parts, a number with a letter in it, a cleared line without
  // its number, and one without the closing 秒. A partly matching line must be refused, not read as
  // far as it goes.
  const std::string others[] = {
      kPrefix + "[CDealMktdt::DealMD04RealCall]代码重复,只转第一条记录,代码:00700",
      RaisedLine("/m.txt", "10:15", "45", "no new version"),     // no seconds in the time
      RaisedLine("/m.txt", "10:15:00", "4x", "no new version"),  // N not a number
      kPrefix + "[CDealMktdt::CheckStale]文件[/m.txt]恢复更新,中断秒",
      kPrefix + "[CDealMktdt::CheckStale]文件[/m.txt]恢复更新,中断12",
      "",
  };
  for (const std::string& text : others) {
    AlarmLine line;
    EXPECT_FALSE(ParseAlarmLine(text, &line)) << text;
  }
}

// The event in the shape StatusTracker::Take is given for a plug-in log line. The category is the
// same in every test; the text decides which alarm is meant.
Json Log(int level, const std::string& text) {
  return {{"event", "log"}, {"level", level}, {"category", 3}, {"text", text}};
}

// The tracker counts pushes by the pair of function and kind, so those two are the parameters; the
// length is a constant that no figure here depends on.
Json Push(int function, int kind) {
  return {{"event", "push"}, {"kind", kind}, {"function", function}, {"length", 10}};
}

// An answered demand. Whether it counts as an error reply is decided by its rows: the error cases
// pass a row holding error_no, the good one a row of data.
Json Reply(int function, Json rows) {
  return {{"cmd", "demand"}, {"function", function}, {"result", "buffer"}, {"reply", rows}};
}

// The order matters: the snapshot lists the files as given here, and the tests reach mktdt04 as
// files[3].
const std::vector<std::pair<std::string, std::string>> kFiles = {{"reff04", "/d/reff041224.txt"},
                                                                 {"zxjc", "/d/zxjc1224.txt"},
                                                                 {"exra04", "/d/exra041224.txt"},
                                                                 {"mktdt04", "/d/mktdt04.txt"},
                                                                 {"trdses04", "/d/trdses04.txt"}};

TEST(StatusTracker, GathersPushesRepliesSweepsAndAlarms) {
  StatusTracker tracker;
  tracker.SetFiles(kFiles);
  StatusState s = tracker.Snapshot();
  EXPECT_EQ(s.last_sweep, "none");
  EXPECT_EQ(s.last_scan, "none");

  // Four pushes of three different function and kind pairs: the first pair comes twice, so the
  // expected counts are 2, 1 and 1.
  for (const Json& e : {Push(112202, 0), Push(112202, 0), Push(112211, 1), Push(620025, 2)}) {
    tracker.Take(e);
  }
  // Of the five demands taken from here on, the four with a reply make replies 4. Two of those are
  // errors that count, the -1 of 391 and the -2 of 392, so error_replies is 2.
  tracker.Take(Reply(391, {{{"stock_code", "00700"}}}));
  tracker.Take(Reply(391, {{{"error_no", -1}, {"error_info", "no such code"}}}));
  tracker.Take(Reply(392, {{{"error_no", -2}}}));
  tracker.Take(Reply(112211, {{{"error_no", -1}}}));  // an error, but not of 391 or 392
  // The result is a number and there is no reply, so this demand adds to neither count.
  tracker.Take({{"cmd", "demand"}, {"function", 391}, {"result", 0}, {"length", 0}});
  // RealCall answering 1 at once (nothing to send) is no sweep; 1 after rows is.
  tracker.RealCallAnswered(1);
  EXPECT_EQ(tracker.Snapshot().last_sweep, "none");
  // Answers of 0, 0 and then 1 make one completed sweep, and last_sweep then changes from "none"
  // to a time.
  tracker.RealCallAnswered(0);
  tracker.RealCallAnswered(0);
  tracker.RealCallAnswered(1);

  // The snapshot is held by value, so s still shows the state before the events until it is taken
  // again.
  s = tracker.Snapshot();
  const std::map<std::pair<int, int>, long> pushes = {
      {{112202, 0}, 2}, {{112211, 1}, 1}, {{620025, 2}, 1}};
  EXPECT_EQ(s.pushes, pushes);
  EXPECT_EQ(s.replies, 4);
  EXPECT_EQ(s.error_replies, 2);
  // The stamps come from the running clock, so only their form can be checked, not their value.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  EXPECT_TRUE(std::regex_match(s.last_sweep, stamp)) << s.last_sweep;
  EXPECT_TRUE(std::regex_match(s.last_scan, stamp)) << s.last_scan;

  // The alarm: raised, raised for a name that is none of the files', then cleared.
  tracker.Take(Log(8, RaisedLine("/d/mktdt04.txt", "10:15:00", "45", "no new version")));
  // This path ends in the same file name as a watched one but lies in another folder. Alarms are
  // matched by the full path, so it goes to other_alarms and leaves the alarm of /d/mktdt04.txt
  // with its own reason.
  tracker.Take(
      Log(8, RaisedLine("/old/mktdt04.txt", "09:00:00", "30", "refused: no trailer line")));
  std::string why;
  EXPECT_TRUE(tracker.AlarmRaised("/d/mktdt04.txt", &why));
  EXPECT_EQ(why, "no new version");
  EXPECT_FALSE(tracker.AlarmRaised("/d/trdses04.txt", &why));
  s = tracker.Snapshot();
  ASSERT_EQ(s.files.size(), 5u);
  EXPECT_TRUE(s.files[3].alarm.raised);
  EXPECT_EQ(s.files[3].alarm.since, "10:15:00");
  ASSERT_EQ(s.other_alarms.count("/old/mktdt04.txt"), 1u);
  EXPECT_EQ(s.other_alarms["/old/mktdt04.txt"].why, "refused: no trailer line");

  // A cleared line finds its alarm by path. For a watched file the raised flag drops while the
  // since time stays; an entry in other_alarms is removed altogether, so that map holds just the
  // alarms still raised.
  tracker.Take(Log(2, ClearedLine("/d/mktdt04.txt", "61")));
  tracker.Take(Log(2, ClearedLine("/old/mktdt04.txt", "5")));
  s = tracker.Snapshot();
  EXPECT_FALSE(s.files[3].alarm.raised);
  EXPECT_EQ(s.files[3].alarm.since, "10:15:00");  // the last episode's, kept
  EXPECT_TRUE(s.other_alarms.empty());
  EXPECT_FALSE(tracker.AlarmRaised("/d/mktdt04.txt", &why));
}

TEST(StatusTracker, KeepsTheCountsAcrossANewDaysNameButNotTheAlarm) {
  StatusTracker tracker;
  tracker.SetFiles({{"reff04", "/d/reff041224.txt"}});
  // The update is matched to the file by its key. Its path is a dummy that must not appear in the
  // snapshot.
  FileStatus update;
  update.key = "reff04";
  update.path = "ignored: the tracker keeps its own";
  update.versions = 3;
  tracker.UpdateFile(update);
  tracker.Take(Log(8, RaisedLine("/d/reff041224.txt", "10:00:00", "9", "no new version")));
  // The same key with a new path, as when the date in the file's name changes. The versions belong
  // to the key and stay at 3. The alarm belongs to the path the plug-in named, so it moves to
  // other_alarms, where a later cleared line naming the old path can still find it.
  tracker.SetFiles({{"reff04", "/d/reff041225.txt"}});
  const StatusState s = tracker.Snapshot();
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0].path, "/d/reff041225.txt");
  EXPECT_EQ(s.files[0].versions, 3);
  EXPECT_FALSE(s.files[0].alarm.raised);
  EXPECT_EQ(s.other_alarms.count("/d/reff041224.txt"), 1u);  // still raised, under its name
}

// A state with every field set to something of its own.
StatusState Fixture() {
  StatusState s;
  s.time = "2026-12-24 11:40:01.123";
  s.host_version = "1.4.0";
  s.plugin_version = "V1.0.3";
  s.uptime_s = 12.5;
  s.pid = 4242;
  s.metrics = "127.0.0.1:9100";
  // The reference file is not real-time, so the document gives its md_time and market_status as
  // null.
  FileStatus ref;
  ref.key = "reff04";
  ref.path = "/d/reff041224.txt";
  ref.last_version = "2026-12-24 08:00:00.000";
  ref.age_s = 13200;
  ref.versions = 1;
  FileStatus md;
  md.key = "mktdt04";
  // The quotes and the backslash are there to test escaping, both in the JSON document and in the
  // Prometheus labels.
  md.path = "/d/mk \"t\"\\04.txt";
  md.realtime = true;
  md.last_version = "2026-12-24 11:39:15.250";
  md.md_time = "20261224-11:39:15.000";
  md.market_status = "102";
  md.age_s = 46;
  md.versions = 812;
  md.refused = 3;
  md.last_refusal = "CheckSum does not match";
  md.alarm = {true, "11:39:15", "no new version"};
  FileStatus ses;
  // A real-time file without a version yet. The document gives "none" for the version, empty
  // strings for md_time and market_status, and null for the age, unlike the reference file's
  // nulls.
  ses.key = "trdses04";
  ses.path = "/d/trdses04.txt";
  ses.realtime = true;
  s.files = {ref, md, ses};
  s.pushes = {{{112202, 0}, 5000}, {{620025, 2}, 37}};
  s.replies = 120;
  s.error_replies = 2;
  s.last_sweep = "2026-12-24 11:40:00.900";
  return s;
}

TEST(StatusDocument, HoldsEveryFigureUnderItsName) {
  const Json expected = Json::parse(R"({
    "time": "2026-12-24 11:40:01.123",
    "host_version": "1.4.0",
    "plugin_version": "V1.0.3",
    "uptime_s": 12.5,
    "state": "running",
    "pid": 4242,
    "healthy": false,
    "metrics": "127.0.0.1:9100",
    "files": {
      "reff04": {"path": "/d/reff041224.txt", "last_version": "2026-12-24 08:00:00.000",
                 "md_time": null, "market_status": null, "age_s": 13200.0, "versions": 1,
                 "refused": 0, "last_refusal": null,
                 "alarm": {"raised": false, "since": null, "why": null}},
      "mktdt04": {"path": "/d/mk \"t\"\\04.txt", "last_version": "2026-12-24 11:39:15.250",
                  "md_time": "20261224-11:39:15.000", "market_status": "102", "age_s": 46.0,
                  "versions": 812, "refused": 3, "last_refusal": "CheckSum does not match",
                  "alarm": {"raised": true, "since": "11:39:15", "why": "no new version"}},
      "trdses04": {"path": "/d/trdses04.txt", "last_version": "none", "md_time": "",
                   "market_status": "", "age_s": null, "versions": 0, "refused": 0,
                   "last_refusal": null, "alarm": {"raised": false, "since": null, "why": null}}
    },
    "other_alarms": {},
    "pushes": [{"function": 112202, "kind": 0, "count": 5000},
               {"function": 620025, "kind": 2, "count": 37}],
    "replies": 120,
    "error_replies": 2,
    "last_sweep": "2026-12-24 11:40:00.900",
    "last_scan": "none"
  })");
  const Json document = StatusDocument(Fixture());
  // Field by field, so a failure names the field.
  for (const auto& [key, value] : expected.items()) {
    // With a default value, an absent key fails this comparison under its own name and the loop
    // goes on to the other fields.
    EXPECT_EQ(document.value(key, Json("(missing)")), value) << key;
  }
  // The loop visits the expected keys only; comparing the sizes catches a field the document has
  // beyond them.
  EXPECT_EQ(document.size(), expected.size()) << document.dump();

  // Healthy takes three things together: the state is running, no watched file has its alarm
  // raised, and other_alarms is empty. The steps below start from a healthy state and break one
  // condition at a time.
  StatusState healthy = Fixture();
  healthy.files[1].alarm.raised = false;
  EXPECT_EQ(StatusDocument(healthy)["healthy"], true);
  StatusState stopped = healthy;
  stopped.state = "stopped";  // a host that stopped is not healthy, alarm or none
  EXPECT_EQ(StatusDocument(stopped)["state"], "stopped");
  EXPECT_EQ(StatusDocument(stopped)["healthy"], false);
  // The copy in stopped was made before this line, so here the state is still running and the
  // other alarm alone makes the host unhealthy.
  healthy.other_alarms["/old/mktdt04.txt"] = {true, "09:00:00", "no new version"};
  EXPECT_EQ(StatusDocument(healthy)["healthy"], false);
}

TEST(PrometheusText, ExposesTheFiguresInTheTextFormat) {
  const std::string text = PrometheusText(Fixture());
  const std::string lines[] = {
      "# TYPE vantor_stale_alarm gauge",
      R"(vantor_stale_alarm{file="mktdt04",path="/d/mk \"t\"\\04.txt"} 1)",
      R"(vantor_stale_alarm{file="reff04",path="/d/reff041224.txt"} 0)",
      "# TYPE vantor_file_versions_total counter",
      R"(vantor_file_versions_total{file="mktdt04",path="/d/mk \"t\"\\04.txt"} 812)",
      R"(vantor_file_refused_total{file="mktdt04",path="/d/mk \"t\"\\04.txt"} 3)",
      R"(vantor_file_age_seconds{file="reff04",path="/d/reff041224.txt"} 13200.000)",
      R"(vantor_pushes_total{function="112202",kind="0"} 5000)",
      R"(vantor_pushes_total{function="620025",kind="2"} 37)",
      "vantor_replies_total 120",
      "vantor_error_replies_total 2",
      "vantor_uptime_seconds 12.500",
      R"(vantor_build_info{plugin_version="V1.0.3",host_version="1.4.0"} 1)",
  };
  // The newline on both sides makes each search match a whole line: "vantor_replies_total 120"
  // would not be found in a line ending in 1200. It also means that each of these lines has
  // another before it and ends in a newline.
  for (const std::string& line : lines) {
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\nin\n" << text;
  }
  // An unknown age or time is left out, never given as a made-up number.
  EXPECT_EQ(text.find(R"(vantor_file_age_seconds{file="trdses04")"), std::string::npos);
  // The fixture leaves last_scan at "none", so this sample must be missing. The leading newline
  // and the trailing blank keep the search from matching the HELP and TYPE lines, which may name
  // the metric all the same.
  EXPECT_EQ(text.find("\nvantor_last_scan_timestamp_seconds "), std::string::npos);
  EXPECT_NE(text.find("\nvantor_last_sweep_timestamp_seconds "), std::string::npos);
  // Every line is a comment or a sample: name, optional labels, a number.
  const std::regex sample(R"re([a-z_]+(\{([a-z_]+="([^"\\]|\\.)*",?)+\})? -?[0-9.]+)re");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    // The whole line has to match, so a blank line, NaN or a number with an exponent such as 1e+06
    // would fail: values must be written out as plain decimals.
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
  }
}

// Publishing's figures only with --publish; a publisher disconnected leaves the host healthy.
TEST(StatusDocument, ShowsPublishingOnlyWhenEnabled) {
  StatusState s = Fixture();
  // The fixture's only alarm is lowered first, so that the health checks below depend on the
  // publisher alone.
  s.files[1].alarm.raised = false;
  EXPECT_FALSE(StatusDocument(s).contains("publish"));
  EXPECT_EQ(PrometheusText(s).find("vantor_publish"), std::string::npos);
  // The publisher is enabled but disconnected, with 2 reconnects, 900 messages published and 7
  // dropped. The closing -1 is the age of the last message; a negative age means unknown. Neither
  // the enabled flag nor the age appears in the document.
  s.publish = {true, "nats://127.0.0.1:4222", false, 2, 900, 7, "2026-12-24 11:40:01.123", -1};
  const Json doc = StatusDocument(s);
  EXPECT_EQ(doc["publish"], Json::parse(R"({"url":"nats://127.0.0.1:4222","connected":false,
      "reconnects":2,"published":900,"dropped":7,"last_publish":"2026-12-24 11:40:01.123"})"));
  EXPECT_TRUE(doc["healthy"].get<bool>());
  std::string health;
  EXPECT_TRUE(HealthText(s, &health));
  // The TYPE line of the last-message metric is expected even while its sample is left out; once
  // the age is 0.25 the sample appears as 0.250.
  std::string text = PrometheusText(s);
  for (const char* line : {"vantor_publish_connected 0", "vantor_publish_reconnects_total 2",
                           "vantor_publish_messages_total 900", "vantor_publish_dropped_total 7",
                           "# TYPE vantor_publish_last_seconds gauge"}) {
    EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("\nvantor_publish_last_seconds "), std::string::npos);  // none sent yet
  s.publish.last_age_s = 0.25;
  EXPECT_NE(PrometheusText(s).find("\nvantor_publish_last_seconds 0.250\n"), std::string::npos);
}

TEST(HealthText, OkWithoutAlarmsOtherwiseEachAlarmsFileAndReason) {
  StatusState s = Fixture();
  std::string text;
  EXPECT_FALSE(HealthText(s, &text));
  EXPECT_NE(text.find("/d/mk \"t\"\\04.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("no new version"), std::string::npos) << text;
  EXPECT_NE(text.find("11:39:15"), std::string::npos) << text;
  s.files[1].alarm.raised = false;
  EXPECT_TRUE(HealthText(s, &text));
  // The same string held the alarm text a moment ago, so an exact match also shows that HealthText
  // replaces what it is given and does not append.
  EXPECT_EQ(text, "ok\n");
}

TEST(WriteStatusFile, AReaderNeverSeesAHalfWrittenDocument) {
  const std::string path = vantor::test::ScratchFolder("status_write") + "status.json";
  StatusState s = Fixture();
  std::string error;
  // Written once before the writers start, so that the reader's very first open already finds a
  // document.
  ASSERT_TRUE(WriteStatusFile(path, StatusDocument(s), &error)) << error;
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  // Declared after the state, the flag and the counter that the writers use by reference, so it is
  // destroyed before them when an ASSERT leaves the test early.
  vantor::test::TestThreads threads(&stop);
  // Two writers of one path, as two hosts given one --status, each with documents of very
  // different sizes, so that a torn one (or two mixed) could not pass for whole.
  for (int writer = 0; writer < 2; ++writer) {
    // The writer's number is captured by value because the loop variable changes and ends while
    // the thread still runs; everything else is shared by reference.
    threads.Start([&, writer] {
      for (int i = writer; !stop.load(); ++i) {
        // Each round works on its own copy, so both threads only read the shared state and need no
        // lock for it.
        StatusState big = s;
        // Adds 0 to 2400 entries in steps of 400: i = 6 adds 2400 and i = 7 none, so a large
        // document is followed at once by a small one. The two writers start at i = 0 and i = 1.
        for (int k = 0; k < (i % 7) * 400; ++k) big.pushes[{k, i % 3}] = k;
        std::string why;
        // A failed write is not a test failure here; successes are counted so that the reader
        // knows the file was really being replaced.
        if (WriteStatusFile(path, StatusDocument(big), &why)) ++writes;
      }
    });
  }
  int reads = 0, whole = 0;
  // At least 200 reads, then on until 50 writes have succeeded, but never more than 2000, so a
  // slow writer cannot keep the test running forever.
  for (; reads < 2000 && (reads < 200 || writes.load() < 50); ++reads) {
    std::ifstream in(path, std::ios::binary);
#if defined(_WIN32)
    // Windows refuses an open for the moment the old file is being replaced (its name stands
    // for a file pending deletion); a reader tries again. What it opens must be whole.
    if (!in) continue;
#else
    ASSERT_TRUE(in) << "read " << reads << ": the document must always be there";
#endif
    ++whole;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // accept checks the syntax without throwing. A document cut short lacks its closing brace, and
    // one with another's remains behind it has extra text, so both are refused.
    ASSERT_TRUE(Json::accept(text))
        << "read " << reads << " saw a torn document of " << text.size() << " bytes";
  }
  threads.JoinAll();
  EXPECT_GT(writes.load(), 0);
#if defined(_WIN32)
  // With two writers replacing it back to back on a loaded machine, most opens may be refused
  // (a third of them were taken, once): a reader still gets the document often enough.
  EXPECT_GE(whole, reads / 20) << "of " << reads << " reads";
#else
  // Each read must have opened the file: replacing the document may never leave a moment without
  // one.
  EXPECT_EQ(whole, reads);
#endif
}

TEST(WriteStatusFile, ErrorsGiveTheSystemsReasonAndLeaveNothingAside) {
  const std::string folder = vantor::test::ScratchFolder("status_errors");
  std::ofstream(folder + "plain") << "a file";
  std::filesystem::create_directory(folder + "dir");
  struct Case {
    const char* name;
    std::string path;
    const char* reason;  // as POSIX systems give it
  };
  // The first two paths fail because the folder cannot be used, the third because the target
  // itself is a directory. The system's reason must reach the caller in each case.
  const Case cases[] = {
      {"a missing folder", folder + "missing/status.json", "No such file or directory"},
      {"a file for its folder", folder + "plain/status.json", "Not a directory"},
      {"a directory in the way", folder + "dir", "Is a directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteStatusFile(c.path, Json::object(), &error)) << c.name;
#if defined(_WIN32)
    EXPECT_NE(error.find("(Windows error "), std::string::npos) << c.name << ": " << error;
#else
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
#endif
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted before comparing. Just the two entries
  // the test made may remain; a temporary file left by a failed write would show up here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "plain"})) << "a copy aside was left";
}

// Cuts the file to its first half in place: its last record (and the trailer) incomplete.
void Tear(const std::string& path) {
  // The whole content is read and the reader closed before the file is opened again, since
  // truncating it first would lose the bytes to be kept.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Of 1000 bytes the first 503 stay. A file of six bytes or fewer would be written back whole, so
  // this is meant for real data files.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2 + 3);
}

TEST(FileView, CountsNewVersionsAndRefusalsAsTheHostsAnalyzerSeesThem) {
  vantor::analyzer::Template tmpl;
  ASSERT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &tmpl, nullptr));
  const std::string dir = vantor::test::ScratchFolder("file_watch");
  vantor::sim::Options options;
  options.dir = dir;
  OsDateTime now;
  OsGetLocalTime(&now);
  // The date is formed once and used both to build the sample market and to check md_time, so the
  // two agree even if midnight passes during the test.
  char today[16];
  snprintf(today, sizeof(today), "%04d%02d%02d", now.year, now.month, now.day);
  vantor::sim::Simulator sim(tmpl, options, vantor::sim::SampleMarket(today));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error)) << error;
  std::string reff04;
  // The reference file's name has more in it than its key, so it is found by its prefix; the two
  // real-time files have fixed names.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("reff04", 0) == 0) reff04 = entry.path().string();
  }
  ASSERT_FALSE(reff04.empty());
  const std::string mktdt04 = dir + "mktdt04.txt", trdses04 = dir + "trdses04.txt";
  Tear(trdses04);  // no complete version yet
  // One FileView serves the whole test because it remembers, between calls, what it last saw of
  // each file. The counts it returns are running totals.
  FileView watch(VANTOR_TEMPLATE, tmpl);

  FileStatus md = watch.Look("mktdt04", mktdt04);
  EXPECT_EQ(md.versions, 1);
  EXPECT_EQ(md.refused, 0);
  EXPECT_NE(md.last_version, "none");
  EXPECT_EQ(md.md_time.substr(0, 8), today);
  EXPECT_FALSE(md.market_status.empty());
  EXPECT_GE(md.age_s, 0);
  EXPECT_EQ(watch.Look("mktdt04", mktdt04).versions, 1) << "nothing new, nothing counted";

  FileStatus ses = watch.Look("trdses04", trdses04);
  EXPECT_EQ(ses.versions, 0);
  EXPECT_EQ(ses.refused, 1);
  EXPECT_FALSE(ses.last_refusal.empty());
  EXPECT_EQ(watch.Look("trdses04", trdses04).refused, 1) << "the same torn file, counted once";

  // For mktdt04 this is the second good version. For trdses04 it is the first, and the earlier
  // refusal stays in its count.
  ASSERT_TRUE(sim.Tick(&error)) << error;  // both real-time files rewritten whole
  EXPECT_EQ(watch.Look("mktdt04", mktdt04).versions, 2);
  ses = watch.Look("trdses04", trdses04);
  EXPECT_EQ(ses.versions, 1);
  EXPECT_EQ(ses.refused, 1);

  Tear(mktdt04);  // a bad version over a good one: refused, the good one stays
  // Looking again and again is harmless, since a torn file that has not changed is counted once:
  // the count reaches 1 and stays there.
  ASSERT_TRUE(vantor::test::WaitUntil("the torn mktdt04 refused",
                                      [&] { return watch.Look("mktdt04", mktdt04).refused == 1; }));
  md = watch.Look("mktdt04", mktdt04);
  EXPECT_EQ(md.versions, 2);
  EXPECT_FALSE(md.last_refusal.empty());

  FileStatus ref = watch.Look("reff04", reff04);
  EXPECT_EQ(ref.versions, 1);
  EXPECT_TRUE(ref.md_time.empty());
  EXPECT_EQ(watch.Look("reff04", reff04).versions, 1);
  // Tearing the reference file adds a refusal and leaves the version count at 1, as with the
  // real-time file above.
  Tear(reff04);
  ref = watch.Look("reff04", reff04);
  EXPECT_EQ(ref.versions, 1);
  EXPECT_EQ(ref.refused, 1);
  EXPECT_FALSE(ref.last_refusal.empty());

  // A file that was never there is neither a version nor a refusal, and its negative age stands
  // for unknown.
  const FileStatus missing = watch.Look("zxjc", dir + "zxjc_absent.txt");
  EXPECT_EQ(missing.versions, 0);
  EXPECT_EQ(missing.refused, 0);
  EXPECT_LT(missing.age_s, 0);
}

}  // namespace
