#include "platform/host/core/ini_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/scratch.h"

namespace {

TEST(IniConfigTest, DottedKeysAreKeysAndValuesComeBackAsWritten) {
  IniConfig config;
  std::string error;
  ASSERT_TRUE(
      config.LoadText("[exchange_enable]\n"
                      "vantor.dll_G_enable=1\n"
                      "[HGTHQ]\n"
                      "mktdt04 = C:\\hq\\mktdt04.txt\n"
                      "reff04=/data/reff04MMDD.txt\n"
                      "empty=\n"
                      "[miscconfig]\n"
                      "enable_quick=abc\n"
                      "big=99999999999\n",
                      &error))
      << error;
  EXPECT_EQ(config.GetInt("exchange_enable", "vantor.dll_G_enable", 0), 1);
  EXPECT_STREQ(config.GetString("HGTHQ", "mktdt04", ""), "C:\\hq\\mktdt04.txt");
  EXPECT_STREQ(config.GetString("HGTHQ", "reff04", ""), "/data/reff04MMDD.txt");
  EXPECT_STREQ(config.GetString("HGTHQ", "empty", "dflt"), "");
  EXPECT_STREQ(config.GetString("HGTHQ", "zxjc", "dflt"), "dflt");
  EXPECT_EQ(config.GetString("HGTHQ", "zxjc", nullptr), nullptr);
  EXPECT_STREQ(config.GetString("nosection", "mktdt04", "d"), "d");
  EXPECT_EQ(config.GetInt("miscconfig", "enable_quick", 7), 7);  // not an integer
  EXPECT_EQ(config.GetInt("miscconfig", "big", 7), 7);           // out of range
  EXPECT_EQ(config.GetInt("miscconfig", "missing", -2), -2);
  EXPECT_EQ(config.GetInt(nullptr, "x", 3), 3);
  // A nested path such as "exchange_enable.vantor" is no key of its own.
  EXPECT_EQ(config.GetInt("exchange_enable", "vantor", 0), 0);
}

TEST(IniConfigTest, UnreadableOrMalformedFilesAreRefused) {
  IniConfig config;
  std::string error;
  EXPECT_FALSE(config.Load("/nonexistent/vantor.ini", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(config.LoadText("[a]\nk=1\n[a]\nk=2\n", &error));  // duplicate section
  EXPECT_FALSE(config.LoadText("[broken\n", &error));
}

TEST(IniConfigTest, AUtf8ByteOrderMarkIsSkipped) {
  IniConfig config;
  std::string error;
  ASSERT_TRUE(config.LoadText("\xEF\xBB\xBF[exchange_enable]\r\nvantor.dll_G_enable=1\r\n", &error))
      << error;
  EXPECT_EQ(config.GetInt("exchange_enable", "vantor.dll_G_enable", 0), 1);
  ASSERT_EQ(config.sections().size(), 1u);
  EXPECT_EQ(config.sections()[0].name, "exchange_enable");
  EXPECT_EQ(config.sections()[0].line, 1);
  // Only at the very start: elsewhere the bytes are text like any other.
  ASSERT_TRUE(config.LoadText("[a]\nk=\xEF\xBB\xBFv\n", &error)) << error;
  EXPECT_STREQ(config.GetString("a", "k", ""), "\xEF\xBB\xBFv");
}

TEST(IniConfigTest, ParseErrorsNameTheFileAndTheLine) {
  IniConfig config;
  std::string error;
  EXPECT_FALSE(config.LoadText("[a]\nk=1\njunk line\n", &error, "op.ini"));
  EXPECT_EQ(error, "op.ini line 3: '=' character not found");
  EXPECT_FALSE(config.LoadText("\xEF\xBB\xBF[a\n", &error, "op.ini"));
  EXPECT_EQ(error, "op.ini line 1: unmatched '['");
  EXPECT_FALSE(config.LoadText("[a]\n=1\n", &error, "op.ini"));
  EXPECT_EQ(error, "op.ini line 2: key expected before '='");
  EXPECT_FALSE(config.LoadText("[a]\nk=1\n; note\nk=2\n", &error, "op.ini"));
  EXPECT_EQ(error, "op.ini line 4: duplicate key name k (first at line 2)");
  EXPECT_FALSE(config.LoadText("[a]\nk=1\n\n[a]\n", &error, "op.ini"));
  EXPECT_EQ(error, "op.ini line 4: duplicate section name [a] (first at line 1)");
  EXPECT_FALSE(config.LoadText("[a\n", &error));
  EXPECT_EQ(error, "the configuration line 1: unmatched '['");

  // A file is named by its path as given.
  const std::string dir = vantor::test::ScratchFolder("ini_lines");
  std::ofstream(dir + "op.ini", std::ios::binary) << "\xEF\xBB\xBF[HGTHQ]\r\nmktdt04\r\n";
  EXPECT_FALSE(config.Load(dir + "op.ini", &error));
  EXPECT_EQ(error, dir + "op.ini line 2: '=' character not found");
  EXPECT_FALSE(config.Load(dir, &error));  // a folder
  EXPECT_NE(error.find("a directory"), std::string::npos) << error;
}

// Text as a wide encoding writes it: each character's byte with a NUL after it (little-endian)
// or before it (big-endian), after the byte-order mark when given.
std::string Wide(const std::string& text, bool little_endian, const std::string& mark = "") {
  std::string out = mark;
  for (char c : text) {
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(IniConfigTest, HostileFilesAreRefusedWithWhereAndWhy) {
  using namespace std::string_literals;
  const std::string tail = "; names and values are text without control characters";
  const std::string save =
      " text, which the host does not read; save it as ANSI or UTF-8 (in "
      "Notepad: Save As, Encoding)";
  const std::string ini = "[exchange_enable]\r\nvantor.dll_G_enable=1\r\n";
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      // A value is never cut at a NUL, wherever it stands in the value.
      {"[exchange_enable]\nvantor.dll_G_enable=1\0garbage\n"s,
       "op.ini line 2: the value of [exchange_enable] vantor.dll_G_enable holds a NUL byte (0x00) "
       "at column 22" +
           tail},
      {"[HGTHQ]\nreff04=/d/r.txt\nmktdt04 = /data/mk\0tdt04.txt\n"s,
       "op.ini line 3: the value of [HGTHQ] mktdt04 holds a NUL byte (0x00) at column 19" + tail},
      {"[a]\nk=1\0\r\n"s,
       "op.ini line 2: the value of [a] k holds a NUL byte (0x00) at column 4" + tail},
      {"k=\0\n"s,
       "op.ini line 1: the value of (before any section) k holds a NUL byte (0x00) at column 3" +
           tail},
      // Other control bytes: a terminal's colour, a carriage return inside the line, DEL.
      {"[a]\nk=x\x1b[31my\n",
       "op.ini line 2: the value of [a] k holds a control byte (0x1B) at "
       "column 4" +
           tail},
      {"[a]\nk=C:\\x\r\\y\r\n",
       "op.ini line 2: the value of [a] k holds a control byte (0x0D) "
       "at column 7" +
           tail},
      {"[a]\nk=v\x7f\n",
       "op.ini line 2: the value of [a] k holds a control byte (0x7F) at "
       "column 4" +
           tail},
      // In a name.
      {"[HG\0THQ]\nk=1\n"s,
       "op.ini line 1: the section name holds a NUL byte (0x00) at column 4" + tail},
      {"[a]\n  ke\0y = 1\n"s,
       "op.ini line 2: a key name in [a] holds a NUL byte (0x00) at column 5" + tail},
      {"[a]\nk=1\nju\0nk\n"s, "op.ini line 3: the line holds a NUL byte (0x00) at column 3" + tail},
      // Saved as UTF-16 or UTF-32 (Notepad's "Unicode"), with or without a byte-order mark.
      {Wide(ini, true, "\xFF\xFE"), "op.ini: the file is UTF-16 (little-endian)" + save},
      {Wide(ini, false, "\xFE\xFF"), "op.ini: the file is UTF-16 (big-endian)" + save},
      {Wide(ini, true), "op.ini: the file is UTF-16 (little-endian)" + save},
      {Wide(ini, false), "op.ini: the file is UTF-16 (big-endian)" + save},
      {"\xFF\xFE\0\0"s + Wide(Wide(ini, true), true),
       "op.ini: the file is UTF-32 (little-endian)" + save},
  };
  for (const auto& c : kCases) {
    IniConfig config;
    std::string error;
    EXPECT_FALSE(config.LoadText(c.text, &error, "op.ini")) << c.error;
    EXPECT_EQ(error, c.error);
    // Nothing of it is taken, the part before the bad byte neither.
    EXPECT_EQ(config.GetString("exchange_enable", "vantor.dll_G_enable", nullptr), nullptr);
    EXPECT_EQ(config.GetString("HGTHQ", "reff04", nullptr), nullptr);
  }

  // What stays good: a tab inside a value, control bytes among the blanks trimmed off its ends,
  // and anything in a comment line.
  IniConfig config;
  std::string error;
  ASSERT_TRUE(config.LoadText("; note\0 with a NUL\n[a]\nk=\va\tb \f\r\n"s, &error)) << error;
  EXPECT_STREQ(config.GetString("a", "k", ""), "a\tb");
}

TEST(IniConfigTest, KeepsTheRulesOfBoostsParser) {
  IniConfig config;
  std::string error;
  // Comments only on their own lines; blanks around names and values trimmed; a section
  // without keys counts as absent, so it may come again.
  ASSERT_TRUE(
      config.LoadText("loose = 1\n"
                      "[empty]\n"
                      "  ; a comment\n"
                      "[empty]\n"
                      "# another\n"
                      "[HGTHQ]  trailing\n"
                      "  mktdt04 =  /d/m.txt ; the quotes  \n"
                      "[miscconfig]\n"
                      "enable_quick = +1\n",
                      &error))
      << error;
  EXPECT_STREQ(config.GetString("HGTHQ", "mktdt04", ""), "/d/m.txt ; the quotes");
  EXPECT_EQ(config.GetInt("miscconfig", "enable_quick", 0), 1);
  EXPECT_EQ(config.GetString("", "loose", nullptr), nullptr);
  ASSERT_EQ(config.keys_outside_sections().size(), 1u);
  EXPECT_EQ(config.keys_outside_sections()[0].name, "loose");
  ASSERT_EQ(config.sections().size(), 4u);  // what was written, the empty ones too
  EXPECT_EQ(config.sections()[2].name, "HGTHQ");
  EXPECT_EQ(config.sections()[2].keys[0].line, 7);
  // A key before the first section may not share the name of a section.
  EXPECT_FALSE(config.LoadText("k=1\n[k]\nx=1\n", &error));
  // A failed load keeps what was there.
  EXPECT_STREQ(config.GetString("HGTHQ", "mktdt04", ""), "/d/m.txt ; the quotes");
}

TEST(IniConfigTest, IntegersAreWholeDecimalNumbersOnly) {
  int n = 0;
  EXPECT_TRUE(ParseIniInteger("0", &n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(ParseIniInteger("-12", &n));
  EXPECT_EQ(n, -12);
  EXPECT_TRUE(ParseIniInteger("007", &n));
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(ParseIniInteger("2147483647", &n));
  for (const char* bad : {"", " 1", "1 ", "1.0", "0x1", "yes", "1;", "1 ; on", "2147483648",
                          "-2147483649", "+", "-"}) {
    EXPECT_FALSE(ParseIniInteger(bad, &n)) << bad;
  }
}

}  // namespace
