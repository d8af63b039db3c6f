#include "support/text_convert.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// The same cases run on the Linux build (glibc iconv) and the Windows build (the adapter).
TEST(Ucs2ToGb2312Test, ConvertsOrRefusesLikeGlibc) {
  const struct {
    std::vector<uint16_t> units;  // without the terminating zero unit
    int out_size;
    int result;
    const char* out;  // what out holds afterwards, always terminated
  } kCases[] = {
      {{}, 16, 0, ""},
      {{0x817E, 0x8BAF, 0x63A7, 0x80A1}, 16, 0, "\xCC\xDA\xD1\xB6\xBF\xD8\xB9\xC9"},  // 腾讯控股
      {{0x4E00}, 16, 0, "\xD2\xBB"},                                                  // 一
      {{0x5C0F, 0x7C73, 0x96C6, 0x56E2, 0x002D, 0x0057},
       16,
       0,
       "\xD0\xA1\xC3\xD7\xBC\xAF\xCD\xC5-W"},        // 小米集团-W
      {{0x817E, 0x8BAF}, 5, 0, "\xCC\xDA\xD1\xB6"},  // exactly fits
      {{0x817E, 0x8BAF}, 4, -1, "\xCC\xDA"},         // no room for the terminator: cut, terminated
      {{0x0041}, 1, -1, ""},
      {{0x2170}, 16, -1, ""},                  // ⅰ: GBK has it, GB2312 does not
      {{0x0251}, 16, -1, ""},                  // ɑ: the same
      {{0x4E2D, 0x00B7}, 16, -1, "\xD6\xD0"},  // middle dot has no GB2312 form in glibc
  };
  for (const auto& c : kCases) {
    std::vector<uint16_t> units = c.units;
    units.push_back(0);
    std::string out(static_cast<size_t>(c.out_size) + 8, '\x7F');
    EXPECT_EQ(Ucs2ToGb2312(units.data(), &out[0], c.out_size), c.result) << c.out;
    EXPECT_STREQ(out.c_str(), c.out);
    EXPECT_EQ(out[static_cast<size_t>(c.out_size)], '\x7F') << "wrote past outSize";
  }
}

TEST(Ucs2ToGb2312Test, LongNameAcrossChunksAndBadArguments) {
  std::vector<uint16_t> units(300, 0x4E00);  // longer than the converter's chunk
  units.push_back(0);
  std::vector<char> out(601);
  EXPECT_EQ(Ucs2ToGb2312(units.data(), out.data(), static_cast<int>(out.size())), 0);
  EXPECT_EQ(strlen(out.data()), 600u);
  EXPECT_EQ(Ucs2ToGb2312(units.data(), out.data(), 600), -1);
  EXPECT_EQ(strlen(out.data()), 598u);

  char small[4] = "abc";
  EXPECT_EQ(Ucs2ToGb2312(nullptr, small, sizeof(small)), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Ucs2ToGb2312(units.data(), nullptr, 10), -1);
  EXPECT_EQ(Ucs2ToGb2312(units.data(), small, 0), -1);
}

}  // namespace
