#include "platform/sim/simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"
#include "platform/analyzer/market_file.h"
#include "platform/osal/os_clock.h"
#include "support/trim.h"
#include "tests/platform/analyzer/files.h"
#include "tests/wait.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the analyzer reads of a real-time file: its header's MktStatus and MDTime, and whether
// a record of a type is there; refused: the file does not load.
struct Seen {
  bool refused = true;
  std::string status;
  std::string md_time;
  std::set<std::string> types;
};

Seen Look(const std::string& path) {
  Seen seen;
  HqHandle h = HqInitEx(path.c_str(), VANTOR_TEMPLATE);
  if (h == nullptr) return seen;
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  if (a->Refresh() != 0) {
    seen.refused = false;
    seen.status = std::string(TrimBlanksView(a->GetHeaderField("MktStatus")));
    seen.md_time = std::string(TrimBlanksView(a->GetHeaderField("MDTime")));
    if (a->MoveFirst() == 0) {
      do {
        seen.types.insert(a->GetRecordType());
      } while (a->MoveNext() == 0);
    }
  }
  FreeAnalyzeEx(a);
  HqUninitEx(h);
  return seen;
}

// A simulator of the sample market in a folder of its own, on a test's clock (the pause and
// the corrupt version count their seconds by its ticks, the day follows its local time).
class SimulatorFixture : public ::testing::Test {
 protected:
  SimulatorFixture() : tmpl_(ShippedTemplate()), scoped_(&clock_) {
    options_.dir = ScratchDir();
    options_.permille = 500;
  }
  std::unique_ptr<vantor::sim::Simulator> Make(const std::string& date = "20261219") {
    auto sim =
        std::make_unique<vantor::sim::Simulator>(tmpl_, options_, vantor::sim::SampleMarket(date));
    std::string error;
    EXPECT_TRUE(sim->WriteDay(&error)) << error;
    return sim;
  }
  std::string Path(const std::string& name) const { return options_.dir + name; }

  vantor::analyzer::Template tmpl_;
  ManualClock clock_;
  ScopedClock scoped_;
  vantor::sim::Options options_;
};

TEST(SimulatorTest, RewritesKeepTheFilesCompleteAndMoving) {
  std::string dir = ScratchDir();
  vantor::analyzer::Template t = ShippedTemplate();
  vantor::sim::Options options;
  options.dir = dir;
  options.permille = 500;
  vantor::sim::Simulator sim(t, options, vantor::sim::SampleMarket("20261219"));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error)) << error;
  // The names carry the month and day of the market date: 20261219 gives reff04 + 1219 and zxjc +
  // 1219.
  for (const char* name : {"reff041219.txt", "zxjc1219.txt", "exra041219.txt"}) {
    RefHandle h = InitAnalyze((dir + name).c_str(), VANTOR_TEMPLATE);
    EXPECT_NE(h, 0u) << name;
    UninitAnalyze(h);
  }
  HqHandle h = HqInitEx((dir + "mktdt04.txt").c_str(), VANTOR_TEMPLATE);
  ASSERT_NE(h, nullptr);
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  // Takes in what WriteDay left, so a non-zero Refresh in the loop has to come from the tick just
  // before it.
  a->Refresh();
  std::set<std::string> statuses;
  bool auction = false;
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(sim.Tick(&error)) << error;
    EXPECT_NE(a->Refresh(), 0) << i;  // every rewrite is complete and new
    // A set, so a phase that lasts several ticks counts once.
    statuses.insert(a->GetHeaderField("MktStatus"));
    ASSERT_EQ(a->MoveFirst(), 0);
    do {
      if (std::string(a->GetRecordType()) == "MD405") auction = true;
    } while (a->MoveNext() == 0);
  }
  EXPECT_GE(statuses.size(), 4u);  // the day's phases
  EXPECT_TRUE(auction);            // limits in the closing auction
  EXPECT_EQ(sim.ticks(), 24);
  FreeAnalyzeEx(a);
  HqUninitEx(h);

  // Reproducible from the seed.
  std::string again = ScratchDir();
  // Only the folder differs; the twin must not write over the files of sim.
  options.dir = again;
  vantor::sim::Simulator twin(t, options, vantor::sim::SampleMarket("20261219"));
  ASSERT_TRUE(twin.WriteDay(&error));
  // The same number of ticks as sim, since prices are compared at the same point of the run.
  for (int i = 0; i < 24; ++i) twin.Tick(&error);
  EXPECT_EQ(twin.Snapshot().securities[3].price, sim.Snapshot().securities[3].price);

  // A new day writes the next day's dated files.
  ASSERT_TRUE(sim.NewDay(vantor::sim::NextDate("20261231"), &error));
  // 20261231 rolls over to 20270101, and the file name keeps only 0101.
  EXPECT_TRUE(std::filesystem::exists(dir + "reff040101.txt"));
  // 2028 is a leap year and 2027 is not.
  EXPECT_EQ(vantor::sim::NextDate("20280228"), "20280229");
  EXPECT_EQ(vantor::sim::NextDate("20270228"), "20270301");
}

TEST(SimulatorTest, AtLocalMidnightTheDayMovesOnWithItsMarket) {
  ManualClock clock;
  ScopedClock scoped(&clock);
  clock.SetLocalTime({2026, 12, 31, 23, 59, 59, 0});
  vantor::analyzer::Template t = ShippedTemplate();
  vantor::sim::Options options;
  options.permille = 500;
  options.follow_clock = true;
  options.dir = ScratchDir();
  const std::string dir = options.dir;
  vantor::sim::Simulator sim(t, options, vantor::sim::SampleMarket("20261231"));
  options.follow_clock = false;
  options.dir = ScratchDir();
  vantor::sim::Simulator fixed(t, options, vantor::sim::SampleMarket("20261231"));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error)) << error;
  ASSERT_TRUE(fixed.WriteDay(&error)) << error;
  ASSERT_TRUE(sim.Tick(&error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir + "reff040101.txt"));  // not before midnight
  const vantor::gen::Market last = sim.Snapshot();

  clock.Advance(2000);
  ASSERT_TRUE(sim.Tick(&error)) << error;
  ASSERT_TRUE(fixed.Tick(&error)) << error;
  // The new day's dated reference files, whole.
  for (const char* name : {"reff040101.txt", "zxjc0101.txt", "exra040101.txt"}) {
    RefHandle h = InitAnalyze((dir + name).c_str(), VANTOR_TEMPLATE);
    EXPECT_NE(h, 0u) << name;
    UninitAnalyze(h);
  }
  // Both real-time headers carry the new date.
  for (const char* name : {"mktdt04.txt", "trdses04.txt"}) {
    HqHandle h = HqInitEx((dir + name).c_str(), VANTOR_TEMPLATE);
    ASSERT_NE(h, nullptr) << name;
    IMarketAnalyzer* a = NewAnalyzeEx(h);
    ASSERT_EQ(a->ReadHeader(), 0);
    EXPECT_EQ(std::string(a->GetHeaderField("MDTime")).substr(0, 8), "20270101") << name;
    FreeAnalyzeEx(a);
    HqUninitEx(h);
  }
  // The market goes on: the same securities, each day's last price the next day's previous
  // close.
  const vantor::gen::Market next = sim.Snapshot();
  EXPECT_EQ(next.date, "20270101");
  ASSERT_EQ(next.securities.size(), last.securities.size());
  for (size_t k = 0; k < next.securities.size(); ++k) {
    EXPECT_EQ(next.securities[k].code, last.securities[k].code);
    EXPECT_EQ(next.securities[k].pre_close, last.securities[k].price) << k;
  }
  // A simulator of a given date keeps it.
  EXPECT_EQ(fixed.Snapshot().date, "20261231");
}

TEST(SimulatorTest, InPlaceRewritesAreEventuallyWhole) {
  std::string dir = ScratchDir();
  vantor::analyzer::Template t = ShippedTemplate();
  vantor::sim::Options options;
  options.dir = dir;
  options.in_place = true;
  options.in_place_chunk_ms = 1;
  vantor::sim::Simulator sim(t, options, vantor::sim::SampleMarket("20261219"));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error));
  ASSERT_TRUE(sim.Tick(&error));
  HqHandle h = HqInitEx((dir + "mktdt04.txt").c_str(), VANTOR_TEMPLATE);
  EXPECT_NE(h, nullptr);  // once the writer is done the file is complete
  HqUninitEx(h);
}

// The market status of both headers goes through the day's phases in order, round again
// after the close; the closing auction's limits (MD405) are written in its phase only.
TEST_F(SimulatorFixture, TheStatusGoesThroughTheDaysPhases) {
  auto sim = Make();
  std::string error;
  std::vector<std::string> phases;
  for (int i = 1; i <= 21; ++i) {
    ASSERT_TRUE(sim->Tick(&error)) << error;
    const Seen md = Look(Path("mktdt04.txt")), ses = Look(Path("trdses04.txt"));
    ASSERT_FALSE(md.refused) << i;
    EXPECT_EQ(ses.status, md.status) << i;
    EXPECT_EQ(sim->Snapshot().status, md.status) << i;
    EXPECT_EQ(md.types.count("MD405") == 1, md.status == "107") << i << ": " << md.status;
    if (phases.empty() || phases.back() != md.status) phases.push_back(md.status);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"101", "102", "103", "107", "0", "101"}));
}

// A held status stands in every header from the first write on, the auction's limits with
// 107; the market moves on under it.
TEST_F(SimulatorFixture, AHeldStatusStandsInEveryHeader) {
  for (const char* hold : {"102", "107", "0"}) {
    SCOPED_TRACE(hold);
    options_.dir = ScratchDir();
    options_.faults.status_hold = hold;
    auto sim = Make();
    std::string error;
    for (int i = 0; i < 6; ++i) {  // past the phases' first change, at the second tick
      if (i > 0) {
        ASSERT_TRUE(sim->Tick(&error)) << error;
      }
      for (const char* name : {"mktdt04.txt", "trdses04.txt"}) {
        const Seen seen = Look(Path(name));
        ASSERT_FALSE(seen.refused) << name << " " << i;
        EXPECT_EQ(seen.status, hold) << name << " " << i;
        if (std::string(name) == "mktdt04.txt") {
          EXPECT_EQ(seen.types.count("MD405") == 1, std::string(hold) == "107") << i;
        }
      }
    }
    EXPECT_EQ(sim->Snapshot().closing_auction, std::string(hold) == "107");
    EXPECT_EQ(sim->ticks(), 5);
  }
}

// One tick every half second of the clock's ticks (across their wrap), from the start up to 4 s:
// the paused file stands unchanged through its window and the other goes on; the corrupt version is
// written once as its window opens (the analyzer refuses it) and stands through the window; after a
// window the rewrites go on whole. No window at all while its length is 0.
TEST_F(SimulatorFixture, PausesAndCorruptVersionsKeepToTheirWindows) {
  struct Case {
    const char* file;
    bool corrupt;  // or a pause
    int after_s;
    int for_s;
  };
  const Case cases[] = {
      {"mktdt04", false, 1, 2}, {"trdses04", false, 0, 1}, {"mktdt04", false, 1, 0},
      {"mktdt04", true, 1, 2},  {"trdses04", true, 2, 1},  {"trdses04", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.corrupt ? " corrupt " : " paused ") +
                 std::to_string(c.after_s) + "+" + std::to_string(c.for_s));
    options_.dir = ScratchDir();
    options_.faults = vantor::sim::Faults();
    (c.corrupt ? options_.faults.corrupt_file : options_.faults.pause_file) = c.file;
    (c.corrupt ? options_.faults.corrupt_after_s : options_.faults.pause_after_s) = c.after_s;
    (c.corrupt ? options_.faults.corrupt_for_s : options_.faults.pause_for_s) = c.for_s;
    const uint32_t start = 0xFFFFFFFFu - 1500;  // the ticks wrap around inside the windows
    clock_.SetTicks(start);
    auto sim = Make();
    std::map<std::string, std::string> last;
    for (const char* name : {"mktdt04.txt", "trdses04.txt"}) last[name] = ReadAll(Path(name));
    for (uint32_t ms = 0; ms <= 4000; ms += 500) {
      clock_.SetTicks(start + ms);
      std::string error;
      ASSERT_TRUE(sim->Tick(&error)) << error;
      const bool in_window =
          c.for_s > 0 && ms >= 1000u * c.after_s && ms < 1000u * (c.after_s + c.for_s);
      const bool window_opens = in_window && (ms == 1000u * c.after_s);
      for (const char* name : {"mktdt04.txt", "trdses04.txt"}) {
        const std::string bytes = ReadAll(Path(name));
        const bool faulted = in_window && std::string(name) == std::string(c.file) + ".txt";
        const bool rewritten = !faulted || (c.corrupt && window_opens);
        EXPECT_EQ(bytes != last[name], rewritten) << name << " at " << ms << " ms";
        if (c.corrupt && rewritten) {  // what was written is refused in the window only
          EXPECT_EQ(Look(Path(name)).refused, faulted) << name << " at " << ms << " ms";
        }
        last[name] = bytes;
      }
    }
  }
}

// The windows count from Start when the simulator ticks on its thread.
TEST_F(SimulatorFixture, OnItsThreadThePauseCountsFromStart) {
  options_.interval_ms = 1;
  options_.faults.pause_file = "mktdt04";
  options_.faults.pause_after_s = 0;
  options_.faults.pause_for_s = 1;
  clock_.SetTicks(0);
  auto sim = Make();
  const std::string before = ReadAll(Path("mktdt04.txt"));
  const std::string sessions = ReadAll(Path("trdses04.txt"));
  clock_.SetTicks(5000);  // long after the construction: the window is still to come
  sim->Start();
  ASSERT_TRUE(vantor::test::WaitUntil("three ticks and trdses04 rewritten", [&] {
    return sim->ticks() >= 3 && ReadAll(Path("trdses04.txt")) != sessions;
  }));
  EXPECT_EQ(ReadAll(Path("mktdt04.txt")), before);  // paused from the start on
  clock_.SetTicks(6000);
  ASSERT_TRUE(vantor::test::WaitUntil("mktdt04 rewritten after the window",
                                      [&] { return ReadAll(Path("mktdt04.txt")) != before; }));
  sim->Stop();
  const int ticks = sim->ticks();
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(sim->ticks(), ticks);  // stopped: no more
}

// A clock whose sleeps, once armed, hold the sleeper until released: an in-place rewrite stands
// half-written for as long as the test looks at it.
class GateClock : public ManualClock {
 public:
  void Sleep(uint32_t milliseconds) override {
    ManualClock::Sleep(milliseconds);
    std::unique_lock<std::mutex> lock(gate_);
    if (!armed_) return;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !armed_; });
  }
  void Arm() {
    std::lock_guard<std::mutex> lock(gate_);
    armed_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(gate_);
    armed_ = false;
    changed_.notify_all();
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(gate_);
    return changed_.wait_for(lock, vantor::test::Bound(5), [&] { return held_ > 0; });
  }

 private:
  std::mutex gate_;
  std::condition_variable changed_;
  bool armed_ = false;
  int held_ = 0;
};

// In place, a rewrite goes out a chunk at a time with a pause after each: held at the first
// pause, the file is the version's first chunk (the analyzer refuses it while it is short);
// released, the whole version.
TEST(SimulatorTest, InPlaceARewriteGoesOutInChunks) {
  for (size_t chunk : {size_t{700}, size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    GateClock clock;
    ScopedClock scoped(&clock);
    vantor::analyzer::Template t = ShippedTemplate();
    std::mutex mutex;
    std::map<std::string, std::string> versions;
    vantor::sim::Options options;
    options.dir = ScratchDir();
    options.in_place = true;
    options.in_place_chunk = chunk;
    options.in_place_chunk_ms = 3;
    options.on_version = [&](const std::string& name, const std::string& bytes) {
      std::lock_guard<std::mutex> lock(mutex);
      versions[name] = bytes;
    };
    vantor::sim::Simulator sim(t, options, vantor::sim::SampleMarket("20261219"));
    std::string error;
    ASSERT_TRUE(sim.WriteDay(&error)) << error;
    const size_t sleeps = clock.SleepCount();
    const std::string path = options.dir + "mktdt04.txt";
    clock.Arm();
    std::thread ticking([&] { sim.Tick(&error); });
    const bool held = clock.WaitHeld();
    std::string version;
    {
      std::lock_guard<std::mutex> lock(mutex);
      version = versions["mktdt04.txt"];
    }
    const std::string half = ReadAll(path);
    const bool refused = Look(path).refused;
    clock.Release();
    ticking.join();
    ASSERT_TRUE(held) << "the rewrite never paused";
    ASSERT_GT(version.size(), 700u);
    EXPECT_EQ(half, version.substr(0, std::min(chunk, version.size())));
    EXPECT_EQ(refused, chunk < version.size());
    EXPECT_EQ(ReadAll(path), version);
    EXPECT_FALSE(Look(path).refused);
    // A pause after each chunk of each file, of the time asked.
    const std::string sessions = versions["trdses04.txt"];
    const size_t chunks =
        (version.size() + chunk - 1) / chunk + (sessions.size() + chunk - 1) / chunk;
    EXPECT_EQ(clock.SleepCount() - sleeps, chunks);
    EXPECT_EQ(clock.Sleeps().back(), 3u);
  }
}

// A step makes both files before it writes either, and tells each rename just before it
// happens, the file still holding the last version: the hooks come in the order
// version, rename of mktdt04, then of trdses04. The prices it hands out are the market's.
TEST_F(SimulatorFixture, AStepMakesBothFilesFirstAndTellsEachRenameBeforeIt) {
  std::vector<std::string> hooks;
  std::map<std::string, std::string> made, on_disk;
  options_.on_version = [&](const std::string& name, const std::string& bytes) {
    hooks.push_back("version " + name);
    made[name] = bytes;
  };
  options_.on_replacing = [&](const std::string& name) {
    hooks.push_back("rename " + name);
    on_disk[name] = ReadAll(Path(name));
  };
  auto sim = Make();
  const std::string quotes = ReadAll(Path("mktdt04.txt"));
  const std::string sessions = ReadAll(Path("trdses04.txt"));
  hooks.clear();
  std::string error;
  ASSERT_TRUE(sim->Tick(&error)) << error;
  EXPECT_EQ(hooks, (std::vector<std::string>{"version mktdt04.txt", "rename mktdt04.txt",
                                             "version trdses04.txt", "rename trdses04.txt"}));
  EXPECT_EQ(on_disk["mktdt04.txt"], quotes);
  EXPECT_EQ(on_disk["trdses04.txt"], sessions);
  EXPECT_EQ(ReadAll(Path("mktdt04.txt")), made["mktdt04.txt"]);
  EXPECT_EQ(ReadAll(Path("trdses04.txt")), made["trdses04.txt"]);
  const vantor::gen::Market market = sim->Snapshot();
  const std::vector<double> prices = sim->Prices();
  ASSERT_EQ(prices.size(), market.securities.size());
  for (size_t k = 0; k < prices.size(); ++k) EXPECT_EQ(prices[k], market.securities[k].price);
}

// A row carries the time of its own last change, as the exchange stamps it: a tick changes
// the quotes' rows of the securities it moves and the session's row of the one whose status
// it turns, and no other row, so that a rewrite moving 1% changes 1% of the rows.
TEST_F(SimulatorFixture, ATickChangesOnlyTheRowsOfWhatItChanged) {
  options_.permille = 200;
  auto sim = Make();
  // The records of a type, each up to the next record's start (a UTF-16 name may hold a
  // line-feed byte: 上 is 0A 4E).
  const auto rows = [&](const std::string& name, const std::string& type) {
    std::vector<std::string> out;
    const std::string text = ReadAll(Path(name));
    for (size_t at = text.find("\n" + type); at != std::string::npos;) {
      const size_t next = std::min(text.find("\nMD", at + 1), text.find("\nTRAILER", at + 1));
      out.push_back(text.substr(at + 1, (next == std::string::npos ? text.size() : next) - at - 1));
      at = text.find("\n" + type, at + 1);
    }
    return out;
  };
  std::string error;
  for (int tick = 0; tick < 3; ++tick) {
    const vantor::gen::Market before = sim->Snapshot();
    const std::vector<std::string> quotes = rows("mktdt04.txt", "MD401");
    const std::vector<std::string> sessions = rows("trdses04.txt", "MD403");
    ASSERT_TRUE(sim->Tick(&error)) << error;
    const vantor::gen::Market after = sim->Snapshot();
    const std::vector<std::string> quotes_now = rows("mktdt04.txt", "MD401");
    const std::vector<std::string> sessions_now = rows("trdses04.txt", "MD403");
    ASSERT_EQ(quotes_now.size(), before.securities.size());
    ASSERT_EQ(sessions_now.size(), before.securities.size());
    int moved = 0;
    for (size_t k = 0; k < before.securities.size(); ++k) {
      const vantor::gen::Security& was = before.securities[k];
      const vantor::gen::Security& is = after.securities[k];
      const bool traded = is.volume != was.volume;
      moved += traded ? 1 : 0;
      EXPECT_EQ(quotes_now[k] != quotes[k], traded) << "tick " << tick << ", " << is.code;
      const bool turned = is.sell_status != was.sell_status || is.buy_status != was.buy_status;
      EXPECT_EQ(sessions_now[k] != sessions[k], turned) << "tick " << tick << ", " << is.code;
      if (traded) {
        EXPECT_EQ(quotes_now[k].substr(quotes_now[k].size() - 12), after.time) << is.code;
      }
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, static_cast<int>(before.securities.size()));
  }
}

// With the day following the clock, the first tick after local midnight writes the new day's
// dated reference files and both headers carry its date; a tick within a day changes nothing
// of the day.
TEST_F(SimulatorFixture, TheDayFollowsTheClocksMidnight) {
  struct Case {
    OsDateTime start;
    const char* date;
    uint32_t advance_ms;
    const char* then;
  };
  const Case cases[] = {
      {{2026, 12, 31, 23, 59, 59, 0}, "20261231", 2000, "20270101"},
      {{2028, 2, 28, 23, 59, 59, 500}, "20280228", 500, "20280229"},
      {{2027, 2, 28, 23, 59, 59, 999}, "20270228", 1, "20270301"},
      {{2026, 12, 19, 0, 0, 0, 0}, "20261219", 86399999, "20261219"},
  };
  options_.follow_clock = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    options_.dir = ScratchDir();
    clock_.SetLocalTime(c.start);
    auto sim = Make(c.date);
    std::string error;
    ASSERT_TRUE(sim->Tick(&error)) << error;
    EXPECT_EQ(sim->Snapshot().date, c.date);
    clock_.Advance(c.advance_ms);
    ASSERT_TRUE(sim->Tick(&error)) << error;
    EXPECT_EQ(sim->Snapshot().date, c.then);
    const std::string mmdd = std::string(c.then).substr(4);
    for (const std::string& name : {"reff04" + mmdd, "zxjc" + mmdd, "exra04" + mmdd}) {
      RefHandle h = InitAnalyze(Path(name + ".txt").c_str(), VANTOR_TEMPLATE);
      EXPECT_NE(h, 0u) << name;
      UninitAnalyze(h);
    }
    for (const char* name : {"mktdt04.txt", "trdses04.txt"}) {
      EXPECT_EQ(Look(Path(name)).md_time.substr(0, 8), c.then) << name;
    }
    size_t dated = 0;
    for (const auto& e : std::filesystem::directory_iterator(options_.dir)) {
      dated += e.path().filename().string().rfind("reff04", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(dated, std::string(c.date) == c.then ? 1u : 2u);
  }
}

}  // namespace

namespace {

// A synthetic market too large for a limits row per security still gives, in its closing
// auction, a file the analyzer takes: as many rows as a five-digit record count holds.
TEST(GeneratorTest, AClosingAuctionOfAHugeMarketStaysWithinTheRecordCount) {
  const vantor::analyzer::Template t = ShippedTemplate();
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(90000, 1);
  market.closing_auction = true;
  std::string bytes, error;
  ASSERT_TRUE(
      vantor::gen::WriteFile(t, "mktdt04", market, vantor::gen::Tear::kNone, &bytes, &error))
      << error;
  auto tmpl = std::make_shared<const vantor::analyzer::Template>(t);
  const auto file = vantor::analyzer::MarketFile::Parse(vantor::analyzer::ByteBuffer::Copy(bytes),
                                                        tmpl, &LayoutOf(*tmpl, "mktdt04"), &error);
  ASSERT_NE(file, nullptr) << error;
  EXPECT_EQ(file->record_count(), vantor::analyzer::kMaxRecords);
}

}  // namespace
