/*
 * Checks that both trimming functions strip only ASCII spaces from the two ends, leaving tabs,
 * inner spaces and GBK full-width blanks alone.
 */
#include "support/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrimBlanksTest, OnlyBlanksAreTrimmed) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"  00700 ", "00700"},    {"", ""},         {"    ", ""},
      {"\t12.5 ", "\t12.5"},    {" a b ", "a b"}, {"x\t", "x\t"},
      {"\xA1\xA1", "\xA1\xA1"},  // GBK full-width blank stays
  };
  for (const auto& c : kCases) {
    char out[100] = {};
    EXPECT_EQ(TrimBlanks(c.in, out, sizeof(out)), strlen(c.out)) << c.in;
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(TrimBlanksView(c.in), c.out);
  }
}

TEST(TrimBlanksTest, LongValueIsCutToTheBufferAndReportsItsLength) {
  char out[6];
  // Filled with non-zero bytes so that the terminator found below must have been written by the
  // call.
  memset(out, 'x', sizeof(out));
  // Five characters and the terminator fit; a result of 7, not below the buffer size, reveals the
  // cut.
  EXPECT_EQ(TrimBlanks("  1234567  ", out, sizeof(out)), 7u);
  EXPECT_STREQ(out, "12345");
  EXPECT_EQ(TrimBlanks(nullptr, out, sizeof(out)), 0u);
  EXPECT_STREQ(out, "");
}

}  // namespace
