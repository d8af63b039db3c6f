// The Windows converter must accept exactly what glibc's iconv accepts: checked here, on
// Linux, for every character in both directions.
#include "platform/osal/text_codec.h"

#include <errno.h>
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using vantor::codec::Charset;
using vantor::codec::Converter;

// What one conversion gave, in a form that lets the two converters be compared. bytes holds the
// output written even when the call failed, and error is 0 on success, whatever errno held.
struct Outcome {
  bool ok;
  std::string bytes;
  int error;
};

// Converts in with the C library, as the reference. The output is the part of the 16 bytes that
// iconv did not leave free: if ol ends at 14, two bytes were written.
Outcome Glibc(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char out[16];
  char* ip = const_cast<char*>(in.data());
  char* op = out;
  size_t il = in.size(), ol = sizeof(out);
  errno = 0;
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
  // Saved before iconv_close, which may change errno.
  int error = errno;
  iconv_close(cd);
  return {ok, std::string(out, sizeof(out) - ol), ok ? 0 : error};
}

// The same call through the project's converter. room is the output space it is told of, at most
// the 16 bytes of out; a smaller value provokes a full buffer. The arguments come target first,
// while Converter takes the source first.
Outcome Ours(Charset to, Charset from, const std::string& in, size_t room = 16) {
  char out[16];
  char* ip = const_cast<char*>(in.data());
  char* op = out;
  size_t il = in.size(), ol = room;
  errno = 0;
  bool ok =
      vantor::codec::Convert(Converter{from, to}, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
  int error = errno;
  return {ok, std::string(out, room - ol), ok ? 0 : error};
}

TEST(TextCodecTest, EveryUcs2CharacterToGb2312AsGlibc) {
  int accepted = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    // High byte first, as UCS-2BE wants: 0x817E becomes 81 7E.
    std::string in = {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    Outcome want = Glibc("GB2312", "UCS-2BE", in);
    Outcome got = Ours(Charset::kGb2312, Charset::kUcs2Be, in);
    ASSERT_EQ(got.ok, want.ok) << std::hex << u;
    ASSERT_EQ(got.bytes, want.bytes) << std::hex << u;
    if (!want.ok) {
      ASSERT_EQ(got.error, EILSEQ) << std::hex << u;
    }
    accepted += want.ok;
  }
  // Agreement alone would also hold if both sides refused everything, so a good number of
  // characters must have been accepted.
  EXPECT_GT(accepted, 7000);
}

TEST(TextCodecTest, EveryGb2312CodeToUcs2AsGlibc) {
  // Starts at 0x8000 so that the first byte has its high bit set and cannot be read as a single
  // ASCII character.
  for (unsigned code = 0x8000; code <= 0xFFFF; ++code) {
    std::string in = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    Outcome want = Glibc("UCS-2BE", "GB2312", in);
    Outcome got = Ours(Charset::kUcs2Be, Charset::kGb2312, in);
    ASSERT_EQ(got.ok, want.ok) << std::hex << code;
    ASSERT_EQ(got.bytes, want.bytes) << std::hex << code;
  }
}

TEST(TextCodecTest, Utf8AndByteOrdersAsGlibc) {
  const std::string kSamples[] = {"A",
                                  "\xC3\xA9",
                                  "\xE8\x85\xBE\xE8\xAE\xAF",
                                  "\xF0\x9F\x98\x80",
                                  "\xC0\x80",
                                  "\xED\xA0\x80",
                                  "\xE8\x85",
                                  "\x80"};
  // glibc decides which samples are valid, so the list needs no expected results. Only accepted
  // ones are converted back, since the output of a refused one need not hold the whole text.
  for (const std::string& s : kSamples) {
    Outcome want = Glibc("UCS-2LE", "UTF-8", s);
    Outcome got = Ours(Charset::kUcs2Le, Charset::kUtf8, s);
    EXPECT_EQ(got.ok, want.ok) << s;
    EXPECT_EQ(got.bytes, want.bytes) << s;
    if (got.ok) {
      EXPECT_EQ(Ours(Charset::kUtf8, Charset::kUcs2Le, got.bytes).bytes, s);
    }
  }
}

TEST(TextCodecTest, IconvErrorContract) {
  // Output full: E2BIG after the characters that fit.
  Outcome full = Ours(Charset::kGb2312, Charset::kUcs2Be, std::string("\x81\x7E\x8B\xAF", 4), 3);
  // Each of the two characters needs two bytes. With room for 3 the first fits and the second
  // would need 4, so one byte stays unused and no half character is written.
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.error, E2BIG);
  EXPECT_EQ(full.bytes, "\xCC\xDA");
  // Half a character at the end: EINVAL.
  Outcome half = Ours(Charset::kGb2312, Charset::kUcs2Be, std::string("\x81", 1));
  EXPECT_EQ(half.error, EINVAL);

  Charset cs;
  // Charset names match in either case.
  EXPECT_TRUE(vantor::codec::ParseCharset("ucs-2be", &cs));
  EXPECT_EQ(cs, Charset::kUcs2Be);
  EXPECT_TRUE(vantor::codec::ParseCharset("GB2312", &cs));
  EXPECT_FALSE(vantor::codec::ParseCharset("GBK", &cs));  // needs the Windows code page
  EXPECT_FALSE(vantor::codec::ParseCharset("EBCDIC", &cs));
  EXPECT_FALSE(vantor::codec::ParseCharset(nullptr, &cs));
}

}  // namespace
