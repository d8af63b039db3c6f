/*
 * Pins the subjects and JSON payloads that go over the wire, without a server. Each test compares
 * a function's result with literal text, or with an object built the plain way through Json.
 */
#include "platform/host/publish/wire.h"

#include <gtest/gtest.h>

namespace vantor::publish {
namespace {

TEST(WireTest, SubjectsNameThePushAndItsCode) {
  struct Case {
    std::string prefix;
    long function;
    std::string code;
    std::string subject;
  } cases[] = {
      {"vantor", 112202, "00700", "vantor.G.112202.00700"},
      {"vantor", 620025, "", "vantor.G.620025._"},       // no code: the quota, the market status
      {"desk1", 391, "a.b c*>", "desk1.G.391.a_b_c__"},  // what would split or widen a subject
  };
  // In the last case the dot, the space, the * and the > each turn into one underscore, so "a.b
  // c*>" becomes "a_b_c__" and stays a single token.
  for (const Case& c : cases) {
    EXPECT_EQ(Subject(c.prefix, c.function, c.code), c.subject) << c.code;
  }
  EXPECT_EQ(HeartbeatSubject("vantor"), "vantor.G.heartbeat");
  EXPECT_EQ(AlarmSubject("vantor"), "vantor.G.alarm");
  EXPECT_EQ(EverySubject("vantor"), "vantor.G.>");
  EXPECT_EQ(FunctionSubject("desk1", 620025), "desk1.G.620025.>");
}

TEST(WireTest, HeartbeatAndAlarmPayloads) {
  // Comparing the dumped text fixes the order of the fields as well, which is not alphabetical.
  EXPECT_EQ(HeartbeatPayload(41, "2027-01-02 10:00:00.000", 3).dump(),
            R"({"event":"heartbeat","seq":41,"published":"2027-01-02 10:00:00.000","dropped":3})");
  EXPECT_EQ(AlarmPayload(false, "mktdt04 ok", 7, "T").dump(),
            R"({"event":"alarm","state":"cleared","text":"mktdt04 ok","seq":7,"published":"T"})");
}

// A push's payload is its object given seq and published, whatever the text it came as.
TEST(WireTest, APushsPayloadIsItsObjectWithSeqAndPublished) {
  const std::string published = "2027-01-02 10:00:00.000";
  const std::string texts[] = {
      R"({"event":"push","function":112202,"items":{"8":[{"stock_code":"00700"}]},"time":"T"})",
      "{}", "[1,2]", "not json", ""};
  for (const std::string& text : texts) {
    Json expected = Json::parse(text, nullptr, false);
    // Arrays, broken text and empty text all count as {}, so their payload holds just seq and
    // published.
    if (!expected.is_object()) expected = Json::object();
    expected[kSeqField] = 12;
    expected[kPublishedField] = published;
    // Starts out filled to show that PushPayload replaces the string rather than appending to it.
    std::string payload = "left over from the last message";
    PushPayload(text, 12, published, &payload);
    EXPECT_EQ(payload, expected.dump()) << text;
  }
}

}  // namespace
}  // namespace vantor::publish
