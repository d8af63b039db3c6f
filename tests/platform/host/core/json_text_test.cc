// The host's JSON text is the library's dump, byte for byte, whatever the value holds.
#include "platform/host/core/json_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The expected text: -1 puts everything on one line, false leaves multi-byte characters unescaped,
// and replace puts U+FFFD for broken UTF-8, where the default handler would throw.
std::string LibraryText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Works on a copy, so the event stays as it was. A null turns into an object by the assignment, an
// existing time is overwritten, and any other kind of value throws.
std::string LibraryTextWithTime(const Json& event, const std::string& time) {
  Json copy = event;
  copy["time"] = time;
  return LibraryText(copy);
}

// Values where the fast path and the library part ways: escapes, control bytes, DEL,
// multi-byte text, broken UTF-8, the integers' ends, floats, empty containers.
std::vector<Json> Cases() {
  // The NUL string is built with its length, 4 + 1 + 7 = 12, because a plain literal would end at
  // the NUL. NaN has no JSON form, and the library writes null for it.
  return {
      Json::parse(R"({"event":"push","kind":0,"length":418,"function":112202,"items":)"
                  R"({"8":[{"stock_code":"00700","last_price":"355.293"}]}})"),
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json(true),
      Json(false),
      Json(""),
      Json("quote \" and backslash \\ and slash /"),
      Json("line\nfeed\ttab\rreturn\bback\fform\x01\x1f"),
      Json("del \x7f"),
      Json("腾讯控股"),
      Json(std::string("broken \xff\xfe utf-8 \xe8\x85")),
      Json(std::string("nul \0 inside", 12)),
      Json(std::numeric_limits<int64_t>::min()),
      Json(std::numeric_limits<int64_t>::max()),
      Json(std::numeric_limits<uint64_t>::max()),
      Json(-1),
      Json(0),
      Json(355.293),
      Json(1e300),
      Json(-0.0),
      Json(std::nan("")),
      Json(0.1),
      Json{{"key \"quoted\"", 1}, {"名称", "值"}, {std::string("k\xff"), Json::array({1, "a"})}},
      Json{{"a", Json::object()}, {"b", Json::array({Json::object(), Json::array()})}},
      Json{{"time", "old"}, {"after", 2}},  // the time replaced in its place
      Json{{"event", "log"}, {"text", "no time yet"}},
  };
}

TEST(JsonTextTest, EveryKindOfValueIsTheLibrarysText) {
  for (const Json& value : Cases()) {
    EXPECT_EQ(JsonText(value), LibraryText(value)) << LibraryText(value);
    // Only an object or a null can take a key; the throw for other kinds is tested after the loop.
    if (value.is_object() || value.is_null()) {
      EXPECT_EQ(JsonTextWithTime(value, "2027-01-02 09:30:00.123"),
                LibraryTextWithTime(value, "2027-01-02 09:30:00.123"))
          << LibraryText(value);
    }
  }
  EXPECT_THROW(JsonTextWithTime(Json(1), "t"), Json::type_error);  // as copy["time"] would
}

// Random trees of random bytes (ASCII, controls, quotes, UTF-8 whole and broken) and numbers.
Json RandomValue(std::mt19937* random, int depth) {
  // Gives 0 to n - 1, so n must be above 0.
  const auto pick = [&](int n) { return static_cast<int>((*random)() % static_cast<unsigned>(n)); };
  const auto text = [&] {
    static const char* const kPieces[] = {"a",  "Z",    "0",    " ",        "\"",
                                          "\\", "\n",   "\x01", "\x7f",     "/",
                                          "港", "\xe8", "\xff", "\xc3\xa9", "\xf0\x9f\x98\x80"};
    std::string s;
    // Joins 0 to 7 pieces, so empty texts occur and stray bytes meet different neighbours. The 15
    // must stay the number of entries in kPieces.
    for (int n = pick(8); n > 0; --n) s += kPieces[pick(15)];
    return s;
  };
  // Beyond depth 3 only the cases 0 to 4 can come up, none of them a container, which ends the
  // recursion at depth 4.
  switch (depth > 3 ? pick(5) : pick(7)) {
    case 0:
      return Json(text());
    case 1:
      // Shifts the generator's 0 to 4294967295 down to -2147483648 to 2147483647, for both signs.
      return Json(static_cast<int64_t>((*random)()) - (int64_t{1} << 31));
    case 2:
      // The shift reaches past the largest int64_t whenever the top bit is set, so unsigned values
      // get tested too.
      return Json(static_cast<uint64_t>((*random)()) << 32);
    case 3:
      return Json(pick(1000) / 7.0);
    case 4:
      return pick(2) == 0 ? Json(nullptr) : Json(pick(2) == 0);
    case 5: {
      Json array = Json::array();
      for (int n = pick(4); n > 0; --n) array.push_back(RandomValue(random, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      // A text that comes up twice overwrites its member, so an object may hold fewer than the
      // number drawn.
      for (int n = pick(5); n > 0; --n) object[text()] = RandomValue(random, depth + 1);
      return object;
    }
  }
}

TEST(JsonTextTest, RandomTreesAreTheLibrarysText) {
  // The fixed seed makes every run build the same trees, so a reported case number can be
  // reproduced.
  std::mt19937 random(20270102);
  for (int i = 0; i < 3000; ++i) {
    Json value = RandomValue(&random, 0);
    ASSERT_EQ(JsonText(value), LibraryText(value)) << "case " << i;
    if (value.is_object()) {
      // No piece contains the letter t, so "time" is always a new key here; replacing one is left
      // to Cases(). The quote in the value must come out escaped.
      ASSERT_EQ(JsonTextWithTime(value, "t\"1"), LibraryTextWithTime(value, "t\"1")) << i;
    }
  }
}

}  // namespace
