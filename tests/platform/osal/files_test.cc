/*
 * Checks how the osal file calls tell regular files from directories, missing paths, null and,
 * outside Windows, special files. Each test puts the things it needs in a scratch folder and
 * compares the answers with what is there. Names are appended to the folder's path as it comes, so
 * that path has to end in a separator.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "external/osal.h"
#include "tests/platform/osal/non_regular_files.h"
#include "tests/scratch.h"

namespace {

TEST(OsFilesTest, ExistsAndCanOpenTellFilesFromDirectoriesAndNothing) {
  const std::string dir = vantor::test::ScratchFolder("osal_files");
  const std::string file = dir + "file.txt";
  { std::ofstream(file) << "x"; }
  // The stream above lives in a block of its own, so the file is written and closed before the
  // first check.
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

TEST(OsFilesTest, FileKindNamesWhatIsThere) {
  const std::string dir = vantor::test::ScratchFolder("osal_kinds");
  const std::string file = dir + "file.txt";
  { std::ofstream(file) << "x"; }
  const struct {
    std::string path;
    const char* kind;
  } kCases[] = {
      {file, "a regular file"},
      {dir, "a directory"},
      {dir + "missing.txt", "nothing"},
      {dir + "missing/deeper.txt", "nothing"},
  };
  for (const auto& c : kCases) EXPECT_STREQ(OsFileKind(c.path.c_str()), c.kind) << c.path;
  EXPECT_STREQ(OsFileKind(nullptr), "nothing");
}

#if !defined(_WIN32)
// A FIFO without a writer, a device and a socket are no files to read: told so at once,
// without waiting for a writer (an open of the FIFO would) or reading without end.
TEST(OsFilesTest, NonRegularFilesAreToldWithoutOpeningThem) {
  const std::string dir = vantor::test::ScratchFolder("osal_non_regular");
  const std::string fifo = dir + "fifo";
  vantor::test::MakeFifo(fifo);
  const std::string socket_path = dir + "socket";
  vantor::test::BoundSocket socket(socket_path);
  const struct {
    std::string path;
    const char* kind;
  } kCases[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {socket_path, "a socket"}};
  for (const auto& c : kCases) {
    // Both results start at values the checks below refuse, so a call that sets nothing cannot
    // pass.
    bool can_open = true;
    const char* kind = nullptr;
    EXPECT_TRUE(vantor::test::ReturnsWithoutBlocking(fifo, [&] {
      can_open = OsCanOpenForRead(c.path.c_str());
      kind = OsFileKind(c.path.c_str());
    })) << c.path;
    EXPECT_FALSE(can_open) << c.path;
    EXPECT_STREQ(kind, c.kind) << c.path;
  }
}
#endif

TEST(OsFilesTest, ExecutablePathIsThisProgram) {
  char path[4096];
  int n = OsGetExecutablePath(path, sizeof(path));
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), strlen(path));
  const char* name = strrchr(path, OsPathSeparator());
  ASSERT_NE(name, nullptr);
  // rfind from position 0 can match only at the start: a prefix test, so an ending such as .exe
  // does no harm.
  EXPECT_EQ(std::string(name + 1).rfind("osal_test", 0), 0u) << path;

  // Four bytes cannot hold a path whose last part alone has nine characters or more. The text put
  // in first shows that the refused call empties the buffer.
  char tiny[4] = "abc";
  EXPECT_EQ(OsGetExecutablePath(tiny, sizeof(tiny)), -1);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
