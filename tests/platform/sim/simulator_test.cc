#include "platform/sim/simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"
#include "platform/osal/os_clock.h"
#include "tests/platform/analyzer/files.h"

namespace {

TEST(SimulatorTest, RewritesKeepTheFilesCompleteAndMoving) {
  std::string dir = ScratchDir();
  vantor::analyzer::Template t = ShippedTemplate();
  vantor::sim::Options options;
  options.dir = dir;
  options.permille = 500;
  vantor::sim::Simulator sim(t, options, vantor::sim::SampleMarket("20261219"));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error)) << error;
  for (const char* name : {"reff041219.txt", "zxjc1219.txt", "exra041219.txt"}) {
    RefHandle h = InitAnalyze((dir + name).c_str(), VANTOR_TEMPLATE);
    EXPECT_NE(h, 0u) << name;
    UninitAnalyze(h);
  }
  HqHandle h = HqInitEx((dir + "mktdt04.txt").c_str(), VANTOR_TEMPLATE);
  ASSERT_NE(h, nullptr);
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  a->Refresh();
  std::set<std::string> statuses;
  bool auction = false;
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(sim.Tick(&error)) << error;
    EXPECT_NE(a->Refresh(), 0) << i;  // every rewrite is complete and new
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
  options.dir = again;
  vantor::sim::Simulator twin(t, options, vantor::sim::SampleMarket("20261219"));
  ASSERT_TRUE(twin.WriteDay(&error));
  for (int i = 0; i < 24; ++i) twin.Tick(&error);
  EXPECT_EQ(twin.Snapshot().securities[3].price, sim.Snapshot().securities[3].price);

  // A new day writes the next day's dated files.
  ASSERT_TRUE(sim.NewDay(vantor::sim::NextDate("20261231"), &error));
  EXPECT_TRUE(std::filesystem::exists(dir + "reff040101.txt"));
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

}  // namespace
