// The staleness alarm end to end: vantor-host demo with the simulator pausing a file or
// leaving a corrupt version in place, the market status held in one phase; and the
// simulator's faults themselves, tick by tick under the OS layer's manual clock, and their
// options refused when bad.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "external/market_analyzer.h"
#include "platform/osal/os_clock.h"
#include "platform/sim/simulator.h"
#include "tests/e2e/host_runner.h"
#include "tests/scratch.h"
#include "tests/wait.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// ---- The simulator's faults, one tick at a time ----

// A simulator over a scratch folder whose seconds run on a manual clock.
class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() : scoped_(&clock_) {}

  void Make(const vantor::sim::Faults& faults) {
    dir_ = vantor::test::ScratchFolder("stale_faults");
    fs::remove_all(dir_);
    clock_.SetTicks(0);  // the simulator's start
    vantor::sim::Options options;
    options.dir = dir_;
    options.permille = 1000;  // every rewrite changes the file
    options.faults = faults;
    sim_ = std::make_unique<vantor::sim::Simulator>(ShippedTemplate(), options,
                                                    vantor::sim::SampleMarket("20261219"));
    std::string error;
    ASSERT_TRUE(sim_->WriteDay(&error)) << error;
  }
  // Moves the clock to the given second from the start and ticks once.
  void TickAt(double seconds) {
    clock_.SetTicks(static_cast<uint32_t>(seconds * 1000));
    std::string error;
    ASSERT_TRUE(sim_->Tick(&error)) << error;
  }
  std::string Bytes(const std::string& name) const { return ReadAll(dir_ + "/" + name + ".txt"); }
  // The analyzer's view of a file: its header's MktStatus, or "refused" and why.
  std::string Status(const std::string& name, std::string* refusal = nullptr) const {
    const std::string path = dir_ + "/" + name + ".txt";
    HqHandle h = HqInitEx(path.c_str(), VANTOR_TEMPLATE);
    if (h == nullptr) {
      if (refusal != nullptr) {
        char why[256] = {};
        const HqExtensions* ext = HqExtensionsEx();
        if (ext != nullptr && ext->InitWithReason != nullptr) {
          HqHandle again = ext->InitWithReason(path.c_str(), VANTOR_TEMPLATE, why, sizeof(why));
          if (again != nullptr) HqUninitEx(again);
        }
        *refusal = why;
      }
      return "refused";
    }
    IMarketAnalyzer* a = NewAnalyzeEx(h);
    a->Refresh();
    std::string status = a->GetHeaderField("MktStatus");
    status.erase(0, status.find_first_not_of(' '));  // right-aligned in its width
    FreeAnalyzeEx(a);
    HqUninitEx(h);
    return status;
  }

  ManualClock clock_;
  ScopedClock scoped_;
  std::string dir_;
  std::unique_ptr<vantor::sim::Simulator> sim_;
};

TEST_F(FaultsTest, APausedFileStandsStillForItsWindowWhileTheOtherMoves) {
  for (const char* paused : {"mktdt04", "trdses04"}) {
    SCOPED_TRACE(paused);
    const std::string other = std::string(paused) == "mktdt04" ? "trdses04" : "mktdt04";
    vantor::sim::Faults faults;
    faults.pause_file = paused;
    faults.pause_after_s = 3;
    faults.pause_for_s = 2;
    Make(faults);
    TickAt(2.9);  // before the window: rewritten
    const std::string before = Bytes(paused), other_before = Bytes(other);
    TickAt(3.0);  // the window's first moment: held
    EXPECT_EQ(Bytes(paused), before);
    EXPECT_NE(Bytes(other), other_before);
    TickAt(4.9);
    EXPECT_EQ(Bytes(paused), before);
    TickAt(5.0);  // the window is over: rewritten again, complete
    EXPECT_NE(Bytes(paused), before);
    EXPECT_NE(Status(paused), "refused");
  }
}

TEST_F(FaultsTest, ACorruptVersionIsWrittenOnceAndLeftInPlaceUntilTheWindowEnds) {
  for (const char* corrupt : {"mktdt04", "trdses04"}) {
    SCOPED_TRACE(corrupt);
    vantor::sim::Faults faults;
    faults.corrupt_file = corrupt;
    faults.corrupt_after_s = 1;
    faults.corrupt_for_s = 3;
    Make(faults);
    TickAt(0.5);
    EXPECT_NE(Status(corrupt), "refused");
    TickAt(1.0);
    std::string reason;
    EXPECT_EQ(Status(corrupt, &reason), "refused");
    EXPECT_EQ(reason, "CheckSum does not match");
    // Left as it is: the same bad bytes, not a writer still at work.
    const std::string bad = Bytes(corrupt);
    TickAt(2.0);
    TickAt(3.9);
    EXPECT_EQ(Bytes(corrupt), bad);
    TickAt(4.0);
    EXPECT_NE(Status(corrupt), "refused");
  }
}

TEST_F(FaultsTest, AHeldStatusStaysInEveryHeaderThroughTheDaysPhases) {
  for (const char* held : {"102", "100"}) {
    SCOPED_TRACE(held);
    vantor::sim::Faults faults;
    faults.status_hold = held;
    Make(faults);
    // The first version too, before any tick.
    EXPECT_EQ(Status("mktdt04"), held);
    EXPECT_EQ(Status("trdses04"), held);
    // Twenty ticks pass through every phase of the simulated day.
    for (int tick = 1; tick <= 20; ++tick) {
      TickAt(tick * 0.4);
      ASSERT_EQ(Status("mktdt04"), held) << tick;
      ASSERT_EQ(Status("trdses04"), held) << tick;
    }
  }
  // Without the hold the phases move.
  Make(vantor::sim::Faults());
  std::vector<std::string> seen;
  for (int tick = 1; tick <= 20; ++tick) {
    TickAt(tick * 0.4);
    seen.push_back(Status("mktdt04"));
  }
  EXPECT_NE(std::count(seen.begin(), seen.end(), "102"), 20);
}

// ---- Bad options: refused before anything is written ----

using ToolRun = ProgramRun;

struct BadOption {
  const char* arguments;
  const char* message;
};

const BadOption kBadOptions[] = {
    {"--pause-after -5 --pause-for 3", "--pause-after: Value -5 not in range 0 to"},
    {"--pause-after 3 --pause-for -1", "--pause-for: Value -1 not in range 0 to"},
    {"--corrupt-after -2 --corrupt-for 3", "--corrupt-after: Value -2 not in range 0 to"},
    {"--corrupt-after 2 --corrupt-for -3", "--corrupt-for: Value -3 not in range 0 to"},
    {"--pause-after 3", "--pause-after requires --pause-for"},
    {"--corrupt-for 3", "--corrupt-for requires --corrupt-after"},
    {"--pause-after 1 --pause-for 1 --pause-file reff04", "--pause-file: reff04 not in"},
    {"--corrupt-after 1 --corrupt-for 1 --corrupt-file x", "--corrupt-file: x not in"},
    {"--status-hold 123456789", "--status-hold: '123456789' is not 1 to 8 printable"},
    {"--pause-after soon --pause-for 1", "--pause-after: Value soon not in range 0 to"},
};

TEST(StaleOptionsTest, BadFaultOptionsAreRefusedBeforeAnythingIsWritten) {
  const std::string scratch = E2eScratch("stale_options");
  fs::remove_all(scratch);
  for (const BadOption& bad : kBadOptions) {
    const std::string folder = scratch + "never";
    const std::string sim = std::string("\"") + VANTOR_SIM_EXE + "\" --dir \"" + folder +
                            "\" --duration 1 " + bad.arguments;
    const std::string host = std::string("\"") + VANTOR_HOST_EXE + "\" demo --folder \"" + folder +
                             "\" --duration 1 " + bad.arguments + " --plugin \"" +
                             VANTOR_PLUGIN_LIB + "\"";
    for (const std::string& command : {sim, host}) {
      SCOPED_TRACE(command);
      const ToolRun run = RunProgram(command);
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.output.find(bad.message), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(folder));
    }
  }
  // The demo's own keys: a negative number of seconds, a value that would break the INI.
  for (const char* arguments : {"--stale-seconds -2", "--trading-hours \"a|b\""}) {
    SCOPED_TRACE(arguments);
    const ToolRun run =
        RunProgram(std::string("\"") + VANTOR_HOST_EXE + "\" demo --folder \"" + scratch +
                   "never\" --duration 1 " + arguments + " --plugin \"" + VANTOR_PLUGIN_LIB + "\"");
    EXPECT_GE(run.exit_code, 100) << run.output;
    EXPECT_FALSE(fs::exists(scratch + "never"));
  }
}

// The demo writes the alarm's keys into its INI's [HGTHQ] when given, and neither otherwise.
TEST(StaleOptionsTest, TheDemoWritesTheAlarmsKeysOnlyWhenGiven) {
  const std::string scratch = E2eScratch("stale_ini");
  struct Case {
    const char* arguments;
    const char* keys;  // the lines expected in [HGTHQ], in order; "" for none
  };
  const Case cases[] = {
      {"", ""},
      {"--stale-seconds 3", "stale_seconds=3\n"},
      {"--stale-seconds 3 --trading-hours \"09:30-12:00, 13:00-16:10\"",
       "stale_seconds=3\ntrading_hours=09:30-12:00, 13:00-16:10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string folder = scratch + "day";
    fs::remove_all(folder);
    HostRun run = RunHost("demo --quiet --duration 1 --folder \"" + folder + "\" " + c.arguments);
    EXPECT_EQ(run.exit_code, 0);
    std::string ini = ReadAll(folder + "/vantor.ini");
    ini.erase(std::remove(ini.begin(), ini.end(), '\r'), ini.end());  // Windows writes CRLF
    const size_t section = ini.find("[HGTHQ]\n"), next = ini.find("[init_date]");
    ASSERT_NE(section, std::string::npos) << ini;
    ASSERT_NE(next, std::string::npos) << ini;
    const std::string hgthq = ini.substr(section, next - section);
    EXPECT_EQ(hgthq.substr(hgthq.size() - std::string(c.keys).size()), c.keys) << ini;
    EXPECT_EQ(ini.find("stale_seconds") == std::string::npos, std::string(c.keys).empty()) << ini;
    EXPECT_EQ(ini.find("trading_hours") == std::string::npos,
              std::string(c.keys).find("trading_hours") == std::string::npos)
        << ini;
  }
}

// ---- The alarm through the host ----

// The alarm's stale seconds, and the fault windows, scaled for the slow builds so that an
// ordinary gap between two versions never looks stale.
const int kStale = 2 * vantor::test::kSlowdown;

struct AlarmLines {
  std::vector<Json> raised;   // log events of raised alarms, of any file
  std::vector<Json> cleared;  // and of cleared ones
  int level8 = 0;             // log lines of level 8 of any kind
  bool any_check_stale = false;
};

AlarmLines AlarmsOf(const HostRun& run) {
  AlarmLines out;
  for (const Json& line : run.lines) {
    if (line.value("event", "") != "log") continue;
    const std::string text = line.value("text", "");
    if (line.value("level", 0) == 8) ++out.level8;
    if (text.find("CheckStale") == std::string::npos) continue;
    out.any_check_stale = true;
    if (text.find("没有新的完整版本") != std::string::npos) out.raised.push_back(line);
    if (text.find("恢复更新") != std::string::npos) out.cleared.push_back(line);
  }
  return out;
}

// What the host's status document and /health said while a file's alarm was raised and once
// it had cleared, taken on a thread of the test beside the run (the run's output is read on
// without a pause): each waits, bounded, for the document to show the change first.
class HealthWatch {
 public:
  HealthWatch(std::string status_path, std::string file)
      : status_path_(std::move(status_path)), file_(std::move(file)), threads_(&stop_) {
    threads_.Start([this] { Watch(); });
  }
  // The run's lines, as they arrive.
  void Take(const Json& line) {
    const std::string text = line.value("text", "");
    if (text.find("CheckStale") == std::string::npos) return;
    if (text.find("没有新的完整版本") != std::string::npos) raised_logged_.store(true);
    if (text.find("恢复更新") != std::string::npos) cleared_logged_.store(true);
  }
  // Once the run is over: what was seen, or why nothing was.
  void Join() { threads_.JoinAll(); }

  struct Seen {
    bool taken = false;
    std::string failure;  // why it was not taken
    Json doc;             // the status document
    int health = -1;      // /health's status code
    std::string body;
  };
  Seen during, after;

 private:
  Json Doc() const {
    const Json doc = Json::parse(ReadAll(status_path_), nullptr, false);
    return doc.is_discarded() ? Json() : doc;
  }
  bool Raised(const Json& doc) const {
    const Json* alarm = doc.is_object() && doc.contains("files") && doc["files"].contains(file_)
                            ? &doc["files"][file_]["alarm"]
                            : nullptr;
    return alarm != nullptr && alarm->is_object() && alarm->value("raised", false);
  }
  void Take(Seen* seen, const std::atomic<bool>& logged, bool raised, const char* what) {
    if (!vantor::test::WaitUntil(
            what, [&] { return logged.load() || stop_.load(); }, vantor::test::Bound(120)) ||
        !logged.load()) {
      seen->failure = std::string("the run ended before ") + what;
      return;
    }
    Json doc;
    ::testing::AssertionResult shown =
        vantor::test::WaitUntil("the status document to follow", [&] {
          doc = Doc();
          return doc.is_object() && Raised(doc) == raised &&
                 doc.value("healthy", raised) == !raised;
        });
    if (!shown) {
      seen->failure = std::string(shown.message()) + " after " + what + ": " + doc.dump();
      return;
    }
    seen->doc = doc;
    seen->health = HttpGet(doc.value("metrics", ""), "/health", &seen->body);
    seen->taken = true;
  }
  void Watch() {
    Take(&during, raised_logged_, true, "the raised line");
    Take(&after, cleared_logged_, false, "the cleared line");
  }

  const std::string status_path_;
  const std::string file_;
  std::atomic<bool> raised_logged_{false}, cleared_logged_{false}, stop_{false};
  vantor::test::TestThreads threads_;
};

// A demo run: the simulator's faults and INI keys given as arguments, long enough for the
// fault, the alarm and the recovery, with room to spare on a loaded machine.
HostRun RunDemo(const std::string& name, const std::string& arguments, int seconds,
                const std::function<void(const Json&)>& on_line = nullptr) {
  const std::string folder = E2eScratch(name) + "day";
  fs::remove_all(folder);
  return RunHost("demo --json --interval 200 --duration " + std::to_string(seconds) +
                     " --folder \"" + folder + "\" " + arguments,
                 on_line);
}

std::string Seconds(int s) { return std::to_string(s); }

// The "since" time of a raised line lies N seconds before the moment the line was printed.
void ExpectSinceMatches(const Json& raised) {
  const std::string text = raised["text"];
  static const std::regex kRaised(R"(\]自(\d\d):(\d\d):(\d\d)起(\d+)秒没有新的完整版本,原因: )");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, kRaised)) << text;
  const int since = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
  const int n = std::stoi(m[4]);
  EXPECT_GE(n, kStale) << text;
  const std::string at = raised.value("time", "");  // "YYYY-MM-DD HH:MM:SS.mmm"
  ASSERT_GE(at.size(), 19u) << raised.dump();
  const int printed = std::stoi(at.substr(11, 2)) * 3600 + std::stoi(at.substr(14, 2)) * 60 +
                      std::stoi(at.substr(17, 2));
  const int gap = ((printed - since - n) % 86400 + 86400) % 86400;
  EXPECT_TRUE(gap <= 2 || gap >= 86400 - 2) << text << " printed at " << at;
}

// The quotes and the trading session, each paused (a case each, so that the two runs go side by
// side): one raised line for that file alone, then one cleared line.
class PausedFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PausedFileTest, APausedFileInTradingRaisesOnceAndClearsOnResume) {
  const int after = 2 * kStale, pause = 3 * kStale;
  const std::string file = GetParam();
  const std::string status = E2eScratch("stale_status_" + file) + "status.json";
  HealthWatch health(status, file);
  HostRun run = RunDemo("stale_pause_" + file,
                        "--status-hold 102 --stale-seconds " + Seconds(kStale) + " --pause-file " +
                            file + " --pause-after " + Seconds(after) + " --pause-for " +
                            Seconds(pause) + " --status \"" + status + "\" --metrics 127.0.0.1:0",
                        after + pause + 4 * kStale, [&](const Json& line) { health.Take(line); });
  health.Join();
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.exit_code, 0) << run.lines.back().dump();
  const AlarmLines alarms = AlarmsOf(run);
  ASSERT_EQ(alarms.raised.size(), 1u);
  const std::string raised = alarms.raised[0]["text"];
  EXPECT_EQ(alarms.raised[0]["level"], 8);
  EXPECT_EQ(raised.rfind("vantor.dll...[CDealMktdt::CheckStale]文件[", 0), 0u) << raised;
  EXPECT_NE(raised.find("/" + file + ".txt]自"), std::string::npos) << raised;
  EXPECT_NE(raised.find("秒没有新的完整版本,原因: no new version"), std::string::npos) << raised;
  ExpectSinceMatches(alarms.raised[0]);
  ASSERT_EQ(alarms.cleared.size(), 1u);
  const std::string cleared = alarms.cleared[0]["text"];
  EXPECT_EQ(alarms.cleared[0]["level"], 2);
  const std::regex cleared_line("^vantor\\.dll\\.\\.\\.\\[CDealMktdt::CheckStale\\]文件\\[.*/" +
                                file + "\\.txt\\]恢复更新,中断(\\d+)秒$");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cleared, m, cleared_line)) << cleared;
  // The interruption lasted about the pause (a rewrite interval more or less; in the slow
  // builds on a loaded machine the last version before the pause may be seen seconds late).
  EXPECT_GE(std::stoi(m[1]), pause - vantor::test::kSlowdown) << cleared;
  EXPECT_LE(std::stoi(m[1]), pause + kStale + 2) << cleared;
  // Raised before it cleared.
  EXPECT_LT(std::find(run.lines.begin(), run.lines.end(), alarms.raised[0]),
            std::find(run.lines.begin(), run.lines.end(), alarms.cleared[0]));

  // The status document and /health said so while it lasted, and no more once it cleared.
  ASSERT_TRUE(health.during.taken) << health.during.failure;
  const Json& alarm = health.during.doc["files"][file]["alarm"];
  const std::string since = raised.substr(raised.find("]自") + 4, 8);
  EXPECT_EQ(alarm.value("since", ""), since) << alarm.dump();
  EXPECT_EQ(alarm.value("why", ""), "no new version") << alarm.dump();
  EXPECT_EQ(health.during.health, 503) << health.during.body;
  const std::string path = health.during.doc["files"][file].value("path", "");
  EXPECT_NE(health.during.body.find("stale: " + path + " has had no new complete version since " +
                                    since + ": no new version"),
            std::string::npos)
      << health.during.body;
  ASSERT_TRUE(health.after.taken) << health.after.failure;
  EXPECT_EQ(health.after.health, 200) << health.after.body;
  EXPECT_EQ(health.after.body.rfind("ok", 0), 0u) << health.after.body;
}

INSTANTIATE_TEST_SUITE_P(StaleE2eTest, PausedFileTest, ::testing::Values("mktdt04", "trdses04"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

TEST(StaleE2eTest, APauseWhileTheMarketIsClosedRaisesNothing) {
  const int after = 2 * kStale, pause = 3 * kStale;
  HostRun run = RunDemo("stale_closed",
                        "--status-hold 100 --stale-seconds " + Seconds(kStale) + " --pause-after " +
                            Seconds(after) + " --pause-for " + Seconds(pause),
                        after + pause + 2 * kStale);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.exit_code, 0) << run.lines.back().dump();
  const AlarmLines alarms = AlarmsOf(run);
  EXPECT_FALSE(alarms.any_check_stale);
  EXPECT_EQ(alarms.level8, 0);
}

TEST(StaleE2eTest, ACorruptVersionLeftInPlaceRaisesWithTheAnalyzersReason) {
  const int after = 2 * kStale, left = 3 * kStale;
  const std::string status = E2eScratch("stale_status_corrupt") + "status.json";
  HealthWatch health(status, "mktdt04");
  HostRun run = RunDemo("stale_corrupt",
                        "--status-hold 102 --stale-seconds " + Seconds(kStale) +
                            " --corrupt-after " + Seconds(after) + " --corrupt-for " +
                            Seconds(left) + " --status \"" + status + "\" --metrics 127.0.0.1:0",
                        after + left + 4 * kStale, [&](const Json& line) { health.Take(line); });
  health.Join();
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.exit_code, 0) << run.lines.back().dump();
  const AlarmLines alarms = AlarmsOf(run);
  std::string told;
  for (const Json& line : alarms.raised) told += line.dump() + "\n";
  for (const Json& line : alarms.cleared) told += line.dump() + "\n";
  ASSERT_EQ(alarms.raised.size(), 1u) << told;
  const std::string raised = alarms.raised[0]["text"];
  EXPECT_NE(raised.find("mktdt04.txt]自"), std::string::npos) << raised;
  EXPECT_NE(raised.find(",原因: refused: CheckSum does not match"), std::string::npos) << raised;
  ExpectSinceMatches(alarms.raised[0]);
  EXPECT_EQ(alarms.cleared.size(), 1u);
  // The reason reaches the status document and /health as well.
  ASSERT_TRUE(health.during.taken) << health.during.failure;
  const Json& mktdt = health.during.doc["files"]["mktdt04"];
  EXPECT_EQ(mktdt["alarm"].value("why", ""), "refused: CheckSum does not match") << mktdt.dump();
  EXPECT_EQ(health.during.health, 503) << health.during.body;
  EXPECT_NE(health.during.body.find(": refused: CheckSum does not match"), std::string::npos)
      << health.during.body;
  ASSERT_TRUE(health.after.taken) << health.after.failure;
  EXPECT_EQ(health.after.health, 200) << health.after.body;
}

TEST(StaleE2eTest, WithoutTheKeyAPauseInTradingRaisesNothing) {
  const int after = 2 * kStale, pause = 3 * kStale;
  HostRun run = RunDemo(
      "stale_absent",
      "--status-hold 102 --pause-after " + Seconds(after) + " --pause-for " + Seconds(pause),
      after + pause + 2 * kStale);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.exit_code, 0) << run.lines.back().dump();
  const AlarmLines alarms = AlarmsOf(run);
  EXPECT_FALSE(alarms.any_check_stale);
  EXPECT_EQ(alarms.level8, 0);
  // The quotes flowed before and after the pause as ever.
  EXPECT_FALSE(PushesOf(run.lines, 112202).empty());
  EXPECT_FALSE(PushesOf(run.lines, 620025).empty());
}

}  // namespace
