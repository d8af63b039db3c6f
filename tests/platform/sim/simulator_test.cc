/*
 * Runs the simulator against a scratch folder and reads its files back through the analyzers, so
 * writer and reader are checked together. Each test calls WriteDay before the first Tick. The
 * first test alternates ticks with analyzer refreshes, then compares the outcome with a twin
 * simulator and moves on to a new day. The second opens the quotes file after a tick made with
 * in-place writing.
 */
#include "platform/sim/simulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"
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
