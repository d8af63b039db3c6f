#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "external/osal.h"
#include "tests/scratch.h"

namespace {

TEST(OsFilesTest, ExistsAndCanOpenTellFilesFromDirectoriesAndNothing) {
  const std::string dir = vantor::test::ScratchFolder("osal_files");
  const std::string file = dir + "file.txt";
  { std::ofstream(file) << "x"; }
  const std::string missing = dir + "missing.txt";

  EXPECT_TRUE(OsFileExists(file.c_str()));
  EXPECT_TRUE(OsCanOpenForRead(file.c_str()));
  EXPECT_FALSE(OsFileExists(dir.c_str()));
  EXPECT_FALSE(OsCanOpenForRead(dir.c_str()));
  EXPECT_FALSE(OsFileExists(missing.c_str()));
  EXPECT_FALSE(OsCanOpenForRead(missing.c_str()));
  EXPECT_FALSE(OsFileExists(nullptr));
  EXPECT_FALSE(OsCanOpenForRead(nullptr));
  remove(file.c_str());
}

TEST(OsFilesTest, ExecutablePathIsThisProgram) {
  char path[4096];
  int n = OsGetExecutablePath(path, sizeof(path));
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), strlen(path));
  const char* name = strrchr(path, OsPathSeparator());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name + 1).rfind("osal_test", 0), 0u) << path;

  char tiny[4] = "abc";
  EXPECT_EQ(OsGetExecutablePath(tiny, sizeof(tiny)), -1);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
