// The folders and names of the five files' paths, as check and replay take them.
#include "platform/host/core/file_keys.h"

#include <gtest/gtest.h>

namespace {

using vantor::host::BaseName;
using vantor::host::FolderOf;

TEST(FileKeysTest, AFolderKeepsTheRootAndABareNameHasNone) {
  const struct {
    const char* path;
    bool both;
    const char* folder;
  } kCases[] = {
      {"/data/hgt/mktdt04.txt", false, "/data/hgt"},
      {"/mktdt04.txt", false, "/"},  // the root is a folder, not "" (a bare name)
      {"/mktdt04.txt", true, "/"},
      {"mktdt04.txt", false, ""},
      {"hgt/mktdt04.txt", false, "hgt"},
      {"D:\\hgt\\mktdt04.txt", true, "D:\\hgt"},  // a name recorded on Windows
      {"\\mktdt04.txt", true, "\\"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FolderOf(c.path, c.both), c.folder) << c.path;
  }
  EXPECT_EQ(BaseName("D:\\hgt\\mktdt04.txt"), "mktdt04.txt");
  EXPECT_EQ(BaseName("/data/mktdt04.txt"), "mktdt04.txt");
  EXPECT_EQ(BaseName("mktdt04.txt"), "mktdt04.txt");
}

TEST(FileKeysTest, TheFiveKeysAndTheRealtimeTwo) {
  int realtime = 0;
  for (const char* key : vantor::host::kFileKeys) {
    EXPECT_TRUE(vantor::host::IsFileKey(key));
    realtime += vantor::host::IsRealtimeKey(key) ? 1 : 0;
  }
  EXPECT_EQ(realtime, 2);
  EXPECT_FALSE(vantor::host::IsFileKey("mktdt04 "));
  EXPECT_FALSE(vantor::host::IsFileKey("stale_seconds"));
}

}  // namespace
