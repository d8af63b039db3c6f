// The staleness alarm: a real-time file without a new complete version for stale_seconds
// while the market trades (or within the trading hours) is raised once, and cleared when
// versions flow again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/generator.h"
#include "realtime/staleness.h"
#include "support/analyzer_extensions.h"
#include "tests/platform/analyzer/files.h"
#include "tests/realtime/pass_fixture.h"
#include "tests/support/config_value_cases.h"

namespace {

using Row = FakeAnalyzer::Row;

constexpr char kRaised[] = "[CDealMktdt::CheckStale]文件[";

// The alarm's lines so far, each after its level ("8 text"), leaving them recorded.
std::vector<std::string> StaleLines() {
  std::vector<std::string> out;
  for (const LogLine& l : Capture::Logs()) {
    std::string text = l.text.substr(strlen("vantor.dll..."));
    if (text.find("CheckStale") != std::string::npos) {
      out.push_back(std::to_string(l.level) + " " + text);
    }
  }
  return out;
}

std::string RaisedLine(const std::string& path, const std::string& since, int seconds,
                       const std::string& why) {
  return "8 " + std::string(kRaised) + path + "]自" + since + "起" + std::to_string(seconds) +
         "秒没有新的完整版本,原因: " + why;
}

std::string ClearedLine(const std::string& path, int seconds) {
  return "2 " + std::string(kRaised) + path + "]恢复更新,中断" + std::to_string(seconds) + "秒";
}

class StaleTest : public PassTest {
 protected:
  void Enable(const char* seconds, const char* hours = nullptr) {
    if (seconds != nullptr) config_.Set("HGTHQ", "stale_seconds", seconds);
    if (hours != nullptr) config_.Set("HGTHQ", "trading_hours", hours);
    mktdt_.ReadStaleSwitches();
  }
};

// A CDealMktdt of its own over two fake analyzers, both files prepared today: each case
// starts with nothing watched.
struct Stage {
  Stage(FakeConfig* config, ManualClock* clock) : clock_(clock) {
    mktdt.InitMktdt(config);
    mktdt.InitTrdses(config);
    for (RealtimeFile* f : {&mktdt.m_mktdt, &mktdt.m_trdses}) {
      memcpy(f->date, "20261219", 9);
      f->ready.store(true);
    }
    quotes.header = {{"TotNumTradeReports", "0"}, {"MktStatus", "102"}};
    session.header = {{"TotNumTradeReports", "1"}, {"MktStatus", "102"}};
    session.rows = {{{"type", "XX"}}};  // one row the pass walks and ignores
    mktdt.m_szGGTRealAnalyze = &quotes;
    mktdt.m_szGGTTrdsesAnalyze = &session;
  }
  ~Stage() {
    mktdt.m_szGGTRealAnalyze = nullptr;  // not the library's to free
    mktdt.m_szGGTTrdsesAnalyze = nullptr;
    mktdt.Release();
  }
  // One visit of a file as the plug-in makes it: the day check, then RealCall's pass.
  void Visit(bool of_quotes) {
    if (of_quotes) {
      if (mktdt.CheckMktdtDay() == 0) mktdt.MktdtRealCall();
    } else if (mktdt.CheckTrdsesDay() == 0) {
      mktdt.TrdsesRealCall();
    }
  }
  // A visit a second for so many seconds.
  void Run(int seconds, bool of_quotes) {
    for (int i = 0; i < seconds; ++i) {
      clock_->Advance(1000);
      Visit(of_quotes);
    }
  }

  ManualClock* clock_;
  CDealMktdt mktdt;
  FakeAnalyzer quotes;
  FakeAnalyzer session;
};

TEST_F(StaleTest, OffUnlessStaleSecondsIsPositive) {
  config_.Set("HGTHQ", "trading_hours", "00:00-24:00");
  for (const char* seconds : {static_cast<const char*>(nullptr), "0", "-5"}) {
    SCOPED_TRACE(seconds == nullptr ? "absent" : seconds);
    if (seconds != nullptr) config_.Set("HGTHQ", "stale_seconds", seconds);
    Stage stage(&config_, &clock_);
    stage.quotes.newer_refreshes = 1;
    stage.session.newer_refreshes = 1;
    Capture::Clear();
    for (int i = 0; i < 600; ++i) {
      stage.Run(1, true);
      stage.Visit(false);
    }
    EXPECT_TRUE(StaleLines().empty());
    Capture::Clear();
  }
}

// Each file: raised once after N seconds without a new version, never again while it
// lasts, cleared with its length when a version comes; the next episode counts afresh.
TEST_F(StaleTest, RaisedOnceAndClearedWithItsLength) {
  config_.Set("HGTHQ", "stale_seconds", "30");
  for (const bool quotes : {true, false}) {
    const std::string path = quotes ? "mktdt04" : "trdses04";
    SCOPED_TRACE(path);
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    Stage stage(&config_, &clock_);
    FakeAnalyzer& analyzer = quotes ? stage.quotes : stage.session;
    Capture::Clear();
    analyzer.newer_refreshes = 1;  // a version, with MktStatus 102, at the first pass
    stage.Visit(quotes);
    stage.Run(30, quotes);  // the watch begins at the check after the status was read
    EXPECT_TRUE(StaleLines().empty());
    stage.Run(1, quotes);
    ASSERT_EQ(StaleLines(),
              (std::vector<std::string>{RaisedLine(path, "10:00:01", 30, "no new version")}));
    stage.Run(300, quotes);
    EXPECT_EQ(StaleLines().size(), 1u);
    analyzer.newer_refreshes = 1;
    stage.Run(1, quotes);
    EXPECT_EQ(StaleLines().back(), ClearedLine(path, 331));
    EXPECT_EQ(StaleLines().size(), 2u);
    Capture::Clear();
    stage.Run(29, quotes);
    EXPECT_TRUE(StaleLines().empty());
    stage.Run(1, quotes);
    EXPECT_EQ(StaleLines(),
              (std::vector<std::string>{RaisedLine(path, "10:05:32", 30, "no new version")}));
    Capture::Clear();
  }
}

// Only trading and the closing auction are watched; any other status raises nothing.
TEST_F(StaleTest, WatchedOnlyWhileTheMarketTrades) {
  const struct {
    const char* status;
    bool raised;
  } kCases[] = {{"102", true},  {"107", true},  {"  102 ", true}, {"0", false},  {"100", false},
                {"101", false}, {"103", false}, {"", false},      {"999", false}};
  config_.Set("HGTHQ", "stale_seconds", "10");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    Stage stage(&config_, &clock_);
    stage.quotes.header["MktStatus"] = c.status;
    stage.session.header["MktStatus"] = c.status;
    stage.quotes.newer_refreshes = 1;
    stage.session.newer_refreshes = 1;
    Capture::Clear();
    for (int i = 0; i < 60; ++i) {
      stage.Run(1, true);
      stage.Visit(false);
    }
    EXPECT_EQ(StaleLines().size(), c.raised ? 2u : 0u);
    Capture::Clear();
  }
}

// A file that never arrives has no status to read: the trading hours watch it, and it is
// raised with why its preparation fails.
TEST_F(StaleTest, WithinTheHoursAFileNeverReadyIsRaised) {
  const struct {
    OsDateTime start;
    const char* since;  // "": not raised
  } kCases[] = {
      {{2026, 12, 19, 10, 0, 0, 0}, "10:00:00"}, {{2026, 12, 19, 13, 0, 0, 0}, "13:00:00"},
      {{2026, 12, 19, 9, 29, 0, 0}, "09:30:00"}, {{2026, 12, 19, 8, 0, 0, 0}, ""},
      {{2026, 12, 19, 12, 0, 0, 0}, ""},         {{2026, 12, 19, 16, 10, 0, 0}, ""},
  };
  const std::string path = "/nonexistent/vantor/mktdt04.txt";
  config_.Set("HGTHQ", "mktdt04", path);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.since);
    CDealMktdt fresh;
    clock_.SetLocalTime(c.start);
    config_.Set("HGTHQ", "stale_seconds", "60");
    config_.Set("HGTHQ", "trading_hours", "09:30-12:00, 13:00-16:10");
    fresh.InitMktdt(&config_);  // fails: the file is not there
    Capture::Clear();
    for (int i = 0; i <= 180; ++i) {
      fresh.CheckMktdtDay();
      clock_.Advance(1000);
    }
    if (c.since[0] == '\0') {
      EXPECT_TRUE(StaleLines().empty());
    } else {
      EXPECT_EQ(StaleLines(), (std::vector<std::string>{RaisedLine(
                                  path, c.since, 60, "not ready: cannot open the file")}));
    }
    fresh.Release();
    Capture::Clear();
  }
}

TEST_F(StaleTest, MalformedHoursAreToldOnceAndIgnored) {
  for (const char* hours : {"9:30-12:00", "09:30-12:00,", "12:00-09:30", "09:60-10:00", "09:30",
                            "09:30-12:00;13:00-16:10", "24:01-24:30", "abc"}) {
    SCOPED_TRACE(hours);
    Capture::Clear();
    Enable("10", hours);
    Enable("10", hours);  // read again: not told again
    EXPECT_EQ(
        LevelledLogs(),
        (std::vector<std::string>{std::string("4 [CDealMktdt::CheckStale]配置项trading_hours[") +
                                  hours + "]格式有误(应为HH:MM-HH:MM,...),不按交易时段检查"}));
    // Treated as absent: a file that is not ready raises nothing at any hour.
    mktdt_.m_szGGTRealAnalyze = nullptr;
    Capture::Clear();
    for (int i = 0; i < 30; ++i) {
      mktdt_.CheckMktdtDay();
      clock_.Advance(1000);
    }
    EXPECT_TRUE(StaleLines().empty());
  }
}

TEST(TradingHoursTest, ParsesRangesOfTheDay) {
  const struct {
    const char* text;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // empty with ok false: malformed
    bool ok;
  } kCases[] = {
      {"", {}, true},
      {"  ", {}, true},
      {"09:30-12:00,13:00-16:10", {{34200, 43200}, {46800, 58200}}, true},
      {" 00:00-24:00 ", {{0, 86400}}, true},
      {"09:30-09:30", {}, false},
      {"09:30-12:00,,13:00-14:00", {}, false},
      {"09:30-12:00 13:00-14:00", {}, false},
  };
  for (const auto& c : kCases) {
    uint64_t ranges[StaleWatch::kMaxRanges];
    const int n = ParseTradingHours(c.text, ranges, StaleWatch::kMaxRanges);
    if (!c.ok) {
      EXPECT_EQ(n, -1) << c.text;
      continue;
    }
    ASSERT_EQ(n, static_cast<int>(c.ranges.size())) << c.text;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ranges[i] >> 32, c.ranges[i].first) << c.text;
      EXPECT_EQ(ranges[i] & 0xFFFFFFFFu, c.ranges[i].second) << c.text;
    }
  }
  std::string many;
  for (int i = 0; i <= StaleWatch::kMaxRanges; ++i)
    many += (i ? "," : "") + std::string("10:00-11:00");
  uint64_t ranges[StaleWatch::kMaxRanges];
  EXPECT_EQ(ParseTradingHours(many.c_str(), ranges, StaleWatch::kMaxRanges), -1);
}

// The plug-in refuses (tells, and watches by status only) exactly the trading hours the
// preflight calls errors: the cases' table, read through the plug-in's own reading of its keys.
TEST_F(StaleTest, TheTradingHoursRefusedAreTheTablesBadOnes) {
  for (const ValueCase& c : ConfigValueCases()) {
    if (c.kind != ValueKind::kHours) continue;
    Capture::Clear();
    Enable("30", c.text);
    const std::vector<std::string> lines = StaleLines();
    const bool told = lines.size() == 1 && lines[0].find("格式有误") != std::string::npos;
    EXPECT_EQ(told, c.verdict == ValueVerdict::kBad) << c.text;
    EXPECT_EQ(lines.size(), told ? 1u : 0u) << c.text;
  }
}

// On real files through the real analyzer: a newer content that is refused and stands
// raises the file with the analyzer's reason; an adopted one clears it.
// A version that lands on the scan thread between a check's reading of the clock and its
// look at the file's base leaves the base a little ahead of the check's now: that is no time
// at all since the version, never an alarm (it was once 4294967 seconds, raised and cleared).
namespace racing {
uint32_t ticks = 100000;
StaleWatch* watch = nullptr;
bool land_version = false;
uint32_t Ticks() {
  const uint32_t now = ticks;
  if (land_version) {
    land_version = false;
    ticks += 5;
    watch->NewVersion(0);  // stamped 5 ms after the check's now
  }
  return now;
}
void LocalTime(OsDateTime* out) { *out = {2026, 12, 19, 10, 0, 0, 0}; }
}  // namespace racing

TEST(StaleWatchTest, AVersionLandingWhileACheckRunsRaisesNothing) {
  Capture::Install();
  StaleClock clock;
  clock.ticks = racing::Ticks;
  clock.local_time = racing::LocalTime;
  StaleWatch watch(clock);
  racing::watch = &watch;
  watch.Configure(20, "");
  watch.SetPhase(0, "102");
  Capture::Clear();
  watch.Check(0);  // the watched period begins
  for (int i = 0; i < 5; ++i) {
    racing::ticks += 1000;
    watch.NewVersion(0);
    racing::land_version = true;
    watch.Check(0);
  }
  EXPECT_TRUE(StaleLines().empty()) << StaleLines()[0];
  racing::ticks += 20005;  // and without versions the alarm still comes, counted right
  watch.Check(0);
  ASSERT_EQ(StaleLines().size(), 1u);
  EXPECT_NE(StaleLines()[0].find("起20秒没有新的完整版本"), std::string::npos) << StaleLines()[0];
}

TEST(StaleFileTest, ARefusedVersionStandingIsRaisedWithItsReason) {
  Capture::Install();
  ManualClock clock;
  ScopedClock scoped(&clock);
  clock.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
  const std::string dir = ScratchDir();
  vantor::gen::Market market;
  market.securities = vantor::gen::SampleSecurities();
  market.securities.resize(2);
  static const vantor::analyzer::Template t = ShippedTemplate();
  auto write = [&](vantor::gen::Tear tear) {
    std::string bytes, error;
    ASSERT_TRUE(vantor::gen::WriteFile(t, "mktdt04", market, tear, &bytes, &error)) << error;
    WriteAtomically(dir + "mktdt04.txt", bytes);
  };
  write(vantor::gen::Tear::kNone);
  FakeConfig config;
  config.Set("HGTHQ", "mktdt04", dir + "mktdt04.txt");
  config.Set("HGTHQ", "stale_seconds", "20");
  CDealMktdt mktdt;
  ASSERT_EQ(mktdt.InitMktdt(&config), 0);
  auto visit = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock.Advance(1000);
      if (mktdt.CheckMktdtDay() == 0) mktdt.MktdtRealCall();
    }
  };
  visit(1);  // the first pass reads the status: trading
  Capture::Clear();
  market.time = "09:31:00.000";
  write(vantor::gen::Tear::kBadChecksum);
  visit(30);
  const HqExtensions* ext = MarketExtensions();
  ASSERT_TRUE(Offers(ext, &HqExtensions::LastRefusal));
  HqRefusal refusal;
  ASSERT_EQ(ext->LastRefusal(mktdt.m_mktdt.handle, &refusal), 0);
  const std::string path = dir + "mktdt04.txt";
  EXPECT_EQ(StaleLines(), (std::vector<std::string>{RaisedLine(
                              path, "10:00:02", 20, std::string("refused: ") + refusal.reason)}));
  write(vantor::gen::Tear::kNone);
  visit(1);
  EXPECT_EQ(StaleLines().back(), ClearedLine(path, 30));
  mktdt.Release();
  Capture::Clear();
}

}  // namespace
