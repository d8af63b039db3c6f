// The MktStatus values and the phases they stand for.
#include "support/market_phase.h"

#include <gtest/gtest.h>

namespace {

TEST(MarketPhaseTest, EachStatusHasItsPhase) {
  const struct {
    const char* status;
    MarketPhase phase;
  } kCases[] = {
      {"101", MarketPhase::kPreOpen},
      {"102", MarketPhase::kTrading},
      {"  102   ", MarketPhase::kTrading},  // padded as the header's field is
      {"103", MarketPhase::kBreak},
      {"107", MarketPhase::kClosingAuction},
      // Closed wherever the plug-in's close flag is 1: a status beginning 0 or 100.
      {"0", MarketPhase::kClosed},
      {"01", MarketPhase::kClosed},
      {"100", MarketPhase::kClosed},
      {"1000", MarketPhase::kClosed},
      // The others whole only, and nothing else.
      {"1021", MarketPhase::kUnknown},
      {"10", MarketPhase::kUnknown},
      {"1", MarketPhase::kUnknown},
      {"104", MarketPhase::kUnknown},
      {"", MarketPhase::kUnknown},
      {"   ", MarketPhase::kUnknown},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PhaseOfStatus(c.status), c.phase) << "'" << c.status << "'";
  }
  EXPECT_STREQ(PhaseName(PhaseOfStatus("107")), "closing auction");
  EXPECT_STREQ(PhaseName(MarketPhase::kUnknown), "unknown");
}

}  // namespace
