/*
 * Feeds INI text to the config reader and checks what its getters hand back: the value as written
 * when the key is there, the caller's default when the section, the key or a usable integer is
 * missing, and a false return when the input cannot be opened or parsed.
 */
#include "platform/host/ini_config.h"

#include <gtest/gtest.h>

#include <string>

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
  // An empty value still counts as present, so the default is not used.
  EXPECT_STREQ(config.GetString("HGTHQ", "empty", "dflt"), "");
  EXPECT_STREQ(config.GetString("HGTHQ", "zxjc", "dflt"), "dflt");
  // With a null default a caller can tell a missing key from an empty one.
  EXPECT_EQ(config.GetString("HGTHQ", "zxjc", nullptr), nullptr);
  EXPECT_STREQ(config.GetString("nosection", "mktdt04", "d"), "d");
  EXPECT_EQ(config.GetInt("miscconfig", "enable_quick", 7), 7);  // not an integer
  EXPECT_EQ(config.GetInt("miscconfig", "big", 7), 7);           // out of range
  EXPECT_EQ(config.GetInt("miscconfig", "missing", -2), -2);
  // A null section name is answered like a missing one, with the default.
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

}  // namespace
