// Preparation, day roll-over and release of the real-time files, on files written by the
// generator and read through the real analyzers (the template lies beside this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/analyzer/file_io.h"
#include "platform/sdk/sdk_control.h"
#include "platform/sim/generator.h"
#include "support/analyzer_extensions.h"
#include "tests/midnight_clock.h"
#include "tests/platform/analyzer/files.h"
#include "tests/realtime/pass_fixture.h"
#include "tests/wait.h"

namespace {

class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture::Install();
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    dir_ = ScratchDir();
    market_.date = "20261219";
    market_.securities = vantor::gen::SampleSecurities();
    market_.securities.resize(3);
    market_.closing_auction = true;
    config_.Set("HGTHQ", "mktdt04", dir_ + "mktdt04.txt");
    config_.Set("HGTHQ", "trdses04", dir_ + "trdses04.txt");
    baseline_ = vantor::sdk::LiveObjects();
  }
  void TearDown() override {
    mktdt_.Release();
    vantor::sdk::SetCreationFilter(nullptr);
    EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_);
    Capture::Clear();
  }

  void Write(const std::string& layout, const std::string& path,
             vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    static const vantor::analyzer::Template t = ShippedTemplate();
    std::string bytes, error;
    ASSERT_TRUE(vantor::gen::WriteFile(t, layout, market_, tear, &bytes, &error)) << error;
    WriteAtomically(path, bytes);
  }
  void WriteBoth() {
    Write("mktdt04", dir_ + "mktdt04.txt");
    Write("trdses04", dir_ + "trdses04.txt");
  }
  std::vector<std::string> Logs() {
    std::vector<std::string> out;
    for (const LogLine& l : Capture::Logs()) out.push_back(l.text.substr(strlen("vantor.dll...")));
    Capture::Clear();
    return out;
  }
  static bool Has(const std::vector<std::string>& logs, const std::string& text) {
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }

  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  std::string dir_;
  vantor::gen::Market market_;
  FakeConfig config_;
  CDealMktdt mktdt_;
  int baseline_ = 0;
};

TEST_F(PrepareTest, BothFilesPrepareAndTheQuotesPassRuns) {
  WriteBoth();
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  ASSERT_EQ(mktdt_.InitTrdses(&config_), 0);
  EXPECT_TRUE(mktdt_.IsMktdtReady());
  EXPECT_TRUE(mktdt_.IsTrdsesReady());
  auto logs = Logs();
  EXPECT_TRUE(Has(logs, "读取港股通行情文件路径成功！[" + dir_ + "mktdt04.txt]"));
  EXPECT_TRUE(Has(logs, "读取港股通交易盘实时文件路径成功！[" + dir_ + "trdses04.txt]"));
  // The 391 index: three MD401 rows, then their three MD405 rows.
  EXPECT_EQ(mktdt_.Get391IndexByStk("00700"), 1);
  EXPECT_EQ(mktdt_.Get391IndexByStk("03690"), 3);
  EXPECT_EQ(mktdt_.Get391IndexByStk("0070"), -1);
  EXPECT_EQ(mktdt_.Get391IndexByStk(""), -1);
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);  // same day: nothing to do
  EXPECT_TRUE(Logs().empty());
  std::vector<int> results;
  for (int i = 0; i < 7; ++i) results.push_back(mktdt_.MktdtRealCall());
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(mktdt_.TrdsesRealCall(), 0);
  EXPECT_EQ(Capture::Pushes().size(), 1u + 6u + 1u + 3u);  // status, rows, quota, statuses
}

TEST_F(PrepareTest, MissingKeysAndFilesAreLoggedOnceUntilTheyArrive) {
  config_.Erase("HGTHQ", "mktdt04");
  EXPECT_EQ(mktdt_.InitMktdt(&config_), -9);
  EXPECT_EQ(mktdt_.InitTrdses(&config_), -6);  // its file does not exist yet
  auto logs = Logs();
  EXPECT_TRUE(Has(logs, "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径为空,将不转该文件行情信息!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: -2!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[" + dir_ +
                            "trdses04.txt]失败,请确认路径!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -3!"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
    EXPECT_EQ(mktdt_.CheckTrdsesDay(), -1);
  }
  EXPECT_TRUE(Logs().empty());  // once only
  EXPECT_EQ(mktdt_.PrePareTrdses(), -3);

  // The key configured, its file missing: the one warning of the file was given already.
  config_.Set("HGTHQ", "mktdt04", dir_ + "mktdt04.txt");
  EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
  EXPECT_EQ(mktdt_.PrePareMktdt(), -4);  // -8 inside, from opening the file
  EXPECT_TRUE(Logs().empty());
  WriteBoth();
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
  EXPECT_EQ(mktdt_.CheckTrdsesDay(), 0);
  EXPECT_TRUE(mktdt_.IsMktdtReady());
  EXPECT_TRUE(mktdt_.IsTrdsesReady());
}

TEST_F(PrepareTest, UnreadableContentAndOverlongPathsLeaveTheFileInactive) {
  Write("mktdt04", dir_ + "mktdt04.txt", vantor::gen::Tear::kNoTrailer);
  Write("trdses04", dir_ + "trdses04.txt", vantor::gen::Tear::kBadChecksum);
  EXPECT_EQ(mktdt_.InitMktdt(&config_), -9);
  EXPECT_EQ(mktdt_.InitTrdses(&config_), -6);
  auto logs = Logs();
  EXPECT_TRUE(
      Has(logs, "[CDealMktdt::Init]行情文件[" + dir_ + "mktdt04.txt]调用HqInitEx()初始化失败!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: -4!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[" + dir_ +
                            "trdses04.txt]调用HqInitEx()初始化失败!"));
  EXPECT_TRUE(Has(logs, "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -5!"));
  EXPECT_FALSE(mktdt_.IsMktdtReady());
  EXPECT_FALSE(mktdt_.IsTrdsesReady());
  EXPECT_EQ(mktdt_.m_szGGTRealAnalyze, nullptr);
  EXPECT_EQ(mktdt_.MktdtRealCall(), 0);  // no pass touches what is not there
  EXPECT_EQ(mktdt_.TrdsesRealCall(), -1);
  Logs();

  mktdt_.Release();  // a fresh start: no warning given yet
  ASSERT_EQ(mktdt_.InitMktdt(&config_), -9);
  Logs();
  config_.Set("HGTHQ", "mktdt04", std::string(1024, 'a'));
  EXPECT_EQ(mktdt_.PrePareMktdt(), -2);
  EXPECT_EQ(
      Logs(),
      std::vector<std::string>{
          "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径超过1023个字符,将不转该文件行情信息!"});
}

TEST_F(PrepareTest, DayRollOverOpensTheNewDaysFile) {
  config_.Set("HGTHQ", "mktdt04", dir_ + "mktdt04_MMDD.txt");
  Write("mktdt04", dir_ + "mktdt04_1219.txt");
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  EXPECT_EQ(mktdt_.IsFirstErrorToday("7bad"), 1);
  Logs();

  clock_.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});  // midnight; the new file is not there
  EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
  EXPECT_FALSE(mktdt_.IsMktdtReady());
  EXPECT_EQ(Logs(), std::vector<std::string>{"[CDealMktdt::Init]打开行情文件[" + dir_ +
                                             "mktdt04_1220.txt]失败,请确认路径!"});
  EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
  EXPECT_TRUE(Logs().empty());
  // The once-a-day filter starts the new day afresh, whatever the roll-over did.
  EXPECT_EQ(mktdt_.IsFirstErrorToday("7bad"), 1);

  market_.securities = vantor::gen::SampleSecurities();
  market_.securities.erase(market_.securities.begin());  // 00700 is gone the next day
  Write("mktdt04", dir_ + "mktdt04_1220.txt");
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
  EXPECT_TRUE(mktdt_.IsMktdtReady());
  EXPECT_EQ(mktdt_.Get391IndexByStk("00700"), -1);  // the index of the new file
  EXPECT_EQ(mktdt_.Get391IndexByStk("09988"), 1);
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
}

// The two real-time files, as the tests of their day checks tell them apart.
struct RealtimeFileCase {
  const char* layout;
  int (CDealMktdt::*init)(IHostConfig*);
  int (CDealMktdt::*check)();
  IMarketAnalyzer* CDealMktdt::*reader;  // one of its analyzer objects
  const char* opened;                    // the preparation's success line, before the path
};
const RealtimeFileCase kRealtimeFiles[] = {
    {"mktdt04", &CDealMktdt::InitMktdt, &CDealMktdt::CheckMktdtDay, &CDealMktdt::m_szGGTRealAnalyze,
     "读取港股通行情文件路径成功！["},
    {"trdses04", &CDealMktdt::InitTrdses, &CDealMktdt::CheckTrdsesDay, &CDealMktdt::m_sz392Analyze,
     "读取港股通交易盘实时文件路径成功！["},
};

// Midnight passes after the k-th reading of the clock, somewhere inside the initialisation or
// a day check that prepares the file: whichever file that preparation opened, the first
// check on the new day ends on the new day's file (never yesterday's kept for today).
TEST_F(PrepareTest, MidnightDuringAPreparationNeverKeepsYesterdaysFileForToday) {
  for (const RealtimeFileCase& f : kRealtimeFiles) {
    const std::string pattern = dir_ + f.layout + "_MMDD.txt";
    config_.Set("HGTHQ", f.layout, pattern);
    for (const char* day : {"20261218", "20261219", "20261220"}) {
      market_.date = day;
      Write(f.layout, dir_ + f.layout + "_" + std::string(day + 4) + ".txt");
    }
    for (bool at_init : {true, false}) {
      for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(std::string(f.layout) + (at_init ? ", initialisation" : ", day check") +
                     ", midnight after clock reading " + std::to_string(k));
        mktdt_.Release();
        clock_.SetLocalTime({2026, 12, 18, 10, 0, 0, 0});
        if (!at_init) {
          ASSERT_EQ((mktdt_.*f.init)(&config_), 0);  // prepared the day before
        }
        MidnightClock midnight({2026, 12, 19, 23, 59, 59, 900}, {2026, 12, 20, 0, 0, 0, 0}, k);
        int rc;
        {
          ClockFor scope(&midnight, &clock_);
          rc = at_init ? (mktdt_.*f.init)(&config_) : (mktdt_.*f.check)();
        }
        ASSERT_EQ(rc, 0);
        clock_.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});
        ASSERT_EQ((mktdt_.*f.check)(), 0);
        IMarketAnalyzer* reader = mktdt_.*f.reader;
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->ReadHeader(), 0);
        const char* time = reader->GetHeaderField("MDTime");
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(std::string(time).substr(0, 8), "20261220");
      }
    }
    Logs();
  }
}

// Two threads meet the day change: one prepares the file while the other waits for it and
// then finds the date current. The preparing thread holds on inside its preparation until
// the other has read the clock (or for a while, when the check's guard keeps it out, as it
// must), so that a check without its guard would prepare the file twice.
TEST_F(PrepareTest, TwoThreadsAtTheDayChangePrepareTheFileOnce) {
  WriteBoth();
  // Readings of the local time, by the second thread.
  class WatchedClock : public ManualClock {
   public:
    void LocalTime(OsDateTime* out) override {
      if (watched.load() == std::this_thread::get_id()) reads.fetch_add(1);
      ManualClock::LocalTime(out);
    }
    std::atomic<std::thread::id> watched{};
    std::atomic<int> reads{0};
  };
  for (const RealtimeFileCase& f : kRealtimeFiles) {
    SCOPED_TRACE(f.layout);
    WatchedClock clock;
    clock.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    ClockFor scope(&clock, &clock_);
    ASSERT_EQ((mktdt_.*f.init)(&config_), 0);
    Logs();
    const std::string opened = f.opened + dir_ + f.layout + ".txt]";
    std::atomic<bool> preparing{false};
    Capture::SetLogHook([&](const std::string& text) {
      if (text != "vantor.dll..." + opened || preparing.exchange(true)) return;
      vantor::test::WaitUntil(
          "the second thread's clock reading", [&] { return clock.reads.load() > 0; },
          std::chrono::milliseconds(300 * vantor::test::kSlowdown));
    });
    clock.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});
    std::atomic<bool> stop{false};
    std::atomic<int> results[2] = {{-9}, {-9}};
    {
      vantor::test::TestThreads threads(&stop);
      threads.Start([&] { results[0] = (mktdt_.*f.check)(); });
      ASSERT_TRUE(
          vantor::test::WaitUntil("the first preparation", [&] { return preparing.load(); }));
      threads.Start([&] {
        clock.watched = std::this_thread::get_id();
        results[1] = (mktdt_.*f.check)();
      });
    }
    EXPECT_EQ(results[0].load(), 0);
    EXPECT_EQ(results[1].load(), 0);
    EXPECT_EQ(Capture::Count(opened), 1);
    Capture::SetLogHook(nullptr);
    Logs();
  }
}

// A key whose file holds the other real-time file's layout: the file is refused, said once
// with the key, the path and the layout found, and a day check that tries it again at every
// call says nothing more (not even that the file was read).
TEST_F(PrepareTest, AFileOfTheOtherLayoutIsRefusedAndToldOnce) {
  Write("trdses04", dir_ + "trdses04.txt");
  config_.Set("HGTHQ", "mktdt04", dir_ + "trdses04.txt");
  EXPECT_EQ(mktdt_.InitMktdt(&config_), -9);
  EXPECT_EQ(Logs(), (std::vector<std::string>{
                        "[CDealMktdt::Init]配置项mktdt04的文件[" + dir_ +
                            "trdses04.txt]是trdses04格式的文件,不转该文件行情信息!",
                        "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: -4!"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
  EXPECT_TRUE(Logs().empty());
  EXPECT_FALSE(mktdt_.IsMktdtReady());
  Write("mktdt04", dir_ + "mktdt04.txt");
  config_.Set("HGTHQ", "mktdt04", dir_ + "mktdt04.txt");
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
  EXPECT_TRUE(Has(Logs(), "读取港股通行情文件路径成功！[" + dir_ + "mktdt04.txt]"));
}

// Both files prepared, a rewrite of each refused and left in place: each is told once it has
// stood two seconds, naming its own file (each file keeps its own path, whichever was
// prepared last) with the analyzer's reason, and never again while it stays; another
// refused content is told in its turn.
TEST_F(PrepareTest, ARefusedRewriteThatStaysIsToldOnceWithItsOwnPath) {
  WriteBoth();
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  ASSERT_EQ(mktdt_.InitTrdses(&config_), 0);
  EXPECT_STREQ(mktdt_.m_mktdt.path, (dir_ + "mktdt04.txt").c_str());
  EXPECT_STREQ(mktdt_.m_trdses.path, (dir_ + "trdses04.txt").c_str());
  // The analyzers' clock moves with the plug-in's: how long a refused content has stood.
  std::atomic<int64_t> now{vantor::analyzer::WallClockNs()};
  vantor::analyzer::FileHooks hooks;
  hooks.now_ns = [&now] { return now.load(); };
  vantor::analyzer::SetFileHooksForTesting(&hooks);
  struct Restore {
    ~Restore() { vantor::analyzer::SetFileHooksForTesting(nullptr); }
  } restore;
  // Every 100 ms for so long: both day checks, each followed by its file's pass.
  auto run = [&](int ms) {
    for (int t = 0; t < ms; t += 100) {
      clock_.Advance(100);
      now.fetch_add(100 * 1000000LL);
      if (mktdt_.CheckMktdtDay() == 0) mktdt_.MktdtRealCall();
      if (mktdt_.CheckTrdsesDay() == 0) mktdt_.TrdsesRealCall();
    }
  };
  auto told = [this] {
    std::vector<std::string> out;
    for (const std::string& line : Logs()) {
      if (line.find("的新内容未被采用") != std::string::npos) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string quotes = "[CDealMktdt::CheckMktdtDay]行情文件[" + dir_ + "mktdt04.txt]",
                    session = "[CDealMktdt::CheckTrdsesDay]港股通交易盘实时文件[" + dir_ +
                              "trdses04.txt]";
  const std::string because = "的新内容未被采用,仍用上一版本,原因: ";
  run(300);
  Logs();
  Write("mktdt04", dir_ + "mktdt04.txt", vantor::gen::Tear::kBadChecksum);
  Write("trdses04", dir_ + "trdses04.txt", vantor::gen::Tear::kNoTrailer);
  run(1500);
  EXPECT_TRUE(told().empty());  // not yet: a writer may still be at work
  run(1500);
  EXPECT_EQ(told(), (std::vector<std::string>{quotes + because + "CheckSum does not match",
                                              session + because + "no trailer line"}));
  run(3000);
  EXPECT_TRUE(told().empty());  // once only
  Write("mktdt04", dir_ + "mktdt04.txt", vantor::gen::Tear::kNoTrailer);
  run(3000);
  EXPECT_EQ(told(), (std::vector<std::string>{quotes + because + "no trailer line"}));
  EXPECT_TRUE(mktdt_.IsMktdtReady());  // the last good version stays in force
  EXPECT_TRUE(mktdt_.IsTrdsesReady());
}

// The quotes' template must declare the MD401 Symbol as the 391 reply reads it, 32 bytes of
// UTF-16: told by the analyzer's DeclaredField for the handle's own template.
// What a DeclaredField answers for the MD401 Symbol, as a test sets it.
struct DeclaredAnswer {
  int result, width, utf16;
};
DeclaredAnswer g_declared;

int VANTOR_STDCALL FakeDeclaredField(HqHandle, const char* type, const char* field, int* width,
                                     int* utf16) {
  EXPECT_STREQ(type, "MD401");
  EXPECT_STREQ(field, "Symbol");
  *width = g_declared.width;
  *utf16 = g_declared.utf16;
  return g_declared.result;
}

TEST(TemplateSymbolTest, TheSymbolMustBeDeclaredAsTheReplyReadsIt) {
  HqExtensions table = {};
  table.size = sizeof(table);
  table.DeclaredField = &FakeDeclaredField;
  const struct {
    int result, width, utf16;
    bool as_read;
  } kCases[] = {
      {0, 32, 1, true},  {0, 32, 0, false}, {0, 30, 1, false},
      {0, 34, 1, false}, {0, 0, 1, false},  {-1, 0, 0, true},  // no such field: nothing to check
  };
  for (const auto& c : kCases) {
    g_declared = {c.result, c.width, c.utf16};
    EXPECT_EQ(CDealMktdt::SymbolAsRead(&table, nullptr), c.as_read)
        << c.result << " " << c.width << " " << c.utf16;
  }
  HqExtensions without = {};
  without.size = sizeof(without);
  EXPECT_TRUE(CDealMktdt::SymbolAsRead(&without, nullptr));  // cannot tell: read as declared
  EXPECT_TRUE(CDealMktdt::SymbolAsRead(nullptr, nullptr));

  // The real analyzer, on a file opened with the shipped template and with one that
  // declares the Symbol as plain text of the same width.
  const std::string dir = ScratchDir(), path = dir + "mktdt04.txt";
  WriteAtomically(path, Mktdt({Quote("00700", "350.200")}));
  std::string xml;
  ASSERT_TRUE(vantor::analyzer::ReadWholeFile(VANTOR_TEMPLATE, &xml));
  const std::string utf16 = "<field name=\"Symbol\" width=\"32\" encoding=\"utf16le\"/>";
  for (size_t at; (at = xml.find(utf16)) != std::string::npos;) {
    xml.replace(at, utf16.size(), "<field name=\"Symbol\" width=\"32\"/>");
  }
  WriteAtomically(dir + "text.xml", xml);
  for (const auto& [tmpl, as_read] : std::vector<std::pair<std::string, bool>>{
           {VANTOR_TEMPLATE, true}, {dir + "text.xml", false}}) {
    HqHandle h = HqInitEx(path.c_str(), tmpl.c_str());
    ASSERT_NE(h, nullptr) << tmpl;
    EXPECT_EQ(CDealMktdt::SymbolAsRead(MarketExtensions(), h), as_read) << tmpl;
    HqUninitEx(h);
  }
}

TEST_F(PrepareTest, AFileWithoutItsPackersIsNeverMadeReady) {
  WriteBoth();
  vantor::sdk::SetCreationFilter([](vantor::sdk::ObjectKind kind, int version) {
    return !(kind == vantor::sdk::ObjectKind::kPacker && version == 1);
  });
  EXPECT_EQ(mktdt_.InitMktdt(&config_), -6);
  EXPECT_TRUE(Has(Logs(), "[CDealMktdt::InitMktdt] m_p397Packerr获取版本号: 1, 打包器失败!"));
  EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);
  EXPECT_FALSE(mktdt_.IsMktdtReady());
  vantor::sdk::SetCreationFilter(
      [](vantor::sdk::ObjectKind kind, int) { return kind != vantor::sdk::ObjectKind::kMessage; });
  EXPECT_EQ(mktdt_.InitTrdses(&config_), -3);
  EXPECT_EQ(mktdt_.CheckTrdsesDay(), -1);
  EXPECT_FALSE(mktdt_.IsTrdsesReady());
}

TEST_F(PrepareTest, DateCheckRefusesAnotherDaysFileWithOneMessage) {
  market_.date = "20261218";
  WriteBoth();
  config_.Set("init_date", "check_init_date", "1");
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  Logs();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mktdt_.MktdtRealCall(), 0);
  EXPECT_EQ(Logs(), std::vector<std::string>{
                        "mktdt04.txt文件中时间：20261218与系统时间：20261219不匹配,将不转沪港通文件"
                        "mktdt04.txt中的代码行情信息!"});
  clock_.SetLocalTime({2026, 12, 21, 10, 0, 0, 0});  // another day, still refused: no new line
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
  EXPECT_EQ(mktdt_.MktdtRealCall(), 0);
  EXPECT_TRUE(Capture::Pushes().empty());
  EXPECT_FALSE(Has(Logs(),
                   "mktdt04.txt文件中时间：20261218与系统时间：20261221不匹配,将不转沪港通文件"
                   "mktdt04.txt中的代码行情信息!"));
  config_.Set("init_date", "check_init_date", "0");
  clock_.SetLocalTime({2026, 12, 22, 10, 0, 0, 0});
  EXPECT_EQ(mktdt_.CheckMktdtDay(), 0);
  EXPECT_EQ(mktdt_.MktdtRealCall(), 1);
}

TEST_F(PrepareTest, ReleaseClearsEverythingAndMayRunTwice) {
  WriteBoth();
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  ASSERT_EQ(mktdt_.InitTrdses(&config_), 0);
  mktdt_.MktdtRealCall();
  mktdt_.MktdtRealCall();
  mktdt_.Release();
  EXPECT_FALSE(mktdt_.IsMktdtReady());
  EXPECT_FALSE(mktdt_.IsTrdsesReady());
  EXPECT_EQ(mktdt_.m_sz391Analyze, nullptr);
  EXPECT_EQ(mktdt_.m_pRealCallPacker, nullptr);
  EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_);
  char price[100];
  mktdt_.GetLastPrice("00700", price);
  EXPECT_STREQ(price, "0");               // the caches are empty
  EXPECT_EQ(mktdt_.CheckMktdtDay(), -1);  // released: not prepared again on its own
  mktdt_.Release();
}

// A RealCall thread, a request thread and day checks on two more threads while the clock
// crosses midnight again and again: no pass or request may use an analyzer object that a
// roll-over freed, nor see the 391 index half rebuilt (run under TSan).
TEST_F(PrepareTest, RollOversAcrossManyMidnightsBesideRunningPasses) {
  WriteBoth();
  ASSERT_EQ(mktdt_.InitMktdt(&config_), 0);
  ASSERT_EQ(mktdt_.InitTrdses(&config_), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread real_call([&] {
    while (!stop.load()) {
      if (mktdt_.CheckMktdtDay() == 0 && mktdt_.MktdtRealCall() != 0) continue;
      if (mktdt_.CheckTrdsesDay() == 0) mktdt_.TrdsesRealCall();
      passes.fetch_add(1);
    }
  });
  auto checker = [&] {
    while (!stop.load()) {
      mktdt_.CheckMktdtDay();
      mktdt_.CheckTrdsesDay();
    }
  };
  // The request thread: 391 and 392 requests, each after the day check it runs itself.
  std::thread requests([&] {
    IPacker* packer = NewPacker(33);
    packer->AddRef();
    while (!stop.load()) {
      int length = 391;
      if (mktdt_.CheckMktdtDay() == 0) mktdt_.Demand391("00700", 0, &length, packer, false);
      length = 392;
      mktdt_.Demand392(0, nullptr, &length, packer);
    }
    packer->Release();
  });
  std::thread c1(checker), c2(checker);
  for (int day = 0; day < 60; ++day) {
    clock_.SetLocalTime({2027, 1 + day / 28, 1 + day % 28, 23, 59, 59, 900});
    int seen = passes.load();
    while (passes.load() < seen + 2) std::this_thread::yield();
  }
  stop.store(true);
  real_call.join();
  requests.join();
  c1.join();
  c2.join();
  EXPECT_TRUE(mktdt_.IsMktdtReady());
  EXPECT_TRUE(mktdt_.IsTrdsesReady());
}

}  // namespace
