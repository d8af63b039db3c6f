// The call loops' liveness: alive while every loop makes passes, not once one of them stops
// for longer than the stall bound, and alive again when it moves.
#include "platform/host/session/call_loops.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;
using Clock = LoopLiveness::Clock;

TEST(LoopLivenessTest, AHungLoopEndsTheLivenessUntilItMovesAgain) {
  const Clock::time_point t0{};
  const struct {
    const char* why;
    int at_s;  // since t0
    CallLoops::Progress passes;
    bool alive;
  } kLooks[] = {
      {"the first look, nothing counted yet", 0, {0, 0, 0}, true},
      {"all three moved", 5, {4, 40, 4}, true},
      {"RealCall stopped, within the bound", 14, {9, 40, 9}, true},
      {"RealCall stopped just at the bound", 15, {10, 40, 10}, true},
      {"RealCall stopped past the bound", 16, {11, 40, 11}, false},
      {"still stopped, the others moving", 30, {25, 40, 25}, false},
      {"RealCall moved again", 31, {26, 41, 26}, true},
      {"every loop stopped, past the bound", 42, {26, 41, 26}, false},
  };
  LoopLiveness liveness(seconds(10));
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.why);
    EXPECT_EQ(liveness.Alive(look.passes, t0 + seconds(look.at_s)), look.alive);
  }
}

}  // namespace
