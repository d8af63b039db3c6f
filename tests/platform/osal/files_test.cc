/*
 * Checks how the OS layer tells regular files from folders, special files and missing paths, and
 * how it reports the running program's own path. The file tests make their entries in a scratch
 * folder, then put the same paths to the existence, open and kind functions, whose answers must
 * agree. Where a wrong answer could mean blocking on a FIFO, the calls run on a second thread with
 * a time bound, so that a stuck call becomes a failed row.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "external/osal.h"
#include "platform/osal/host_os.h"
#include "tests/platform/osal/non_regular_files.h"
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
  // A null path is answered like a missing one, so callers need no check of their own.
  EXPECT_FALSE(OsFileExists(nullptr));
  EXPECT_FALSE(OsCanOpenForRead(nullptr));
  remove(file.c_str());
}

// A regular file opens with its length; a folder is refused for what it is, and nothing at
// all is told apart from what cannot be opened.
TEST(OsFilesTest, OpenRegularFileOpensOnlyRegularFiles) {
  const std::string dir = vantor::test::ScratchFolder("osal_open_regular");
  // The stream that writes this file is a temporary, closed at the end of its statement, so all 5
  // bytes are there before the length is taken.
  const std::string file = dir + "file.txt";
  { std::ofstream(file) << "three"; }
  const struct {
    std::string path;
    const char* why;  // nullptr: opened
    bool missing;
  } kCases[] = {
      {file, nullptr, false},
      {dir, "it is a directory, not a regular file", false},
      {dir + "missing.txt", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    uint64_t size = 0;
    std::string why;
    // Starts as true, so the rows that expect false pass only if the call itself clears it.
    bool missing = true;
    FILE* opened = OsOpenRegularFile(c.path.c_str(), &size, &why, &missing);
    EXPECT_EQ(missing, c.missing);
    if (c.why == nullptr) {
      ASSERT_NE(opened, nullptr) << why;
      char buf[8] = {};
      // The buffer is larger than the file: 5 of 8 bytes read shows that the stream stands at the
      // start and ends after "three".
      EXPECT_EQ(fread(buf, 1, sizeof(buf), opened), 5u);
      EXPECT_EQ(size, 5u);
      fclose(opened);
    } else {
      EXPECT_EQ(opened, nullptr);
      EXPECT_FALSE(why.empty());
      if (*c.why != 0) {
        EXPECT_EQ(why, c.why);
      }
    }
  }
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
  // Neither mkfifo nor bind accepts a name that already exists, so the folder must hold neither
  // entry yet.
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
    // Both results start out wrong, so a call that never ran cannot pass for a right answer.
    bool can_open = true;
    const char* kind = nullptr;
    EXPECT_TRUE(vantor::test::ReturnsWithoutBlocking(fifo, [&] {
      can_open = OsCanOpenForRead(c.path.c_str());
      kind = OsFileKind(c.path.c_str());
    })) << c.path;
    EXPECT_FALSE(can_open) << c.path;
    EXPECT_STREQ(kind, c.kind) << c.path;
    // Opened for reading, each is refused at once for what it is.
    FILE* opened = nullptr;
    uint64_t size = 0;
    std::string why;
    bool missing = true;
    EXPECT_TRUE(vantor::test::ReturnsWithoutBlocking(
        fifo, [&] { opened = OsOpenRegularFile(c.path.c_str(), &size, &why, &missing); }));
    EXPECT_EQ(opened, nullptr) << c.path;
    if (opened != nullptr) fclose(opened);
    EXPECT_FALSE(missing);
    // For the FIFO row this reads "it is a FIFO, not a regular file": the reason is built on the
    // same words OsFileKind gives.
    EXPECT_EQ(why, std::string("it is ") + c.kind + ", not a regular file");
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
  // rfind from position 0 matches only at the start, so a suffix such as ".exe" is accepted.
  EXPECT_EQ(std::string(name + 1).rfind("osal_test", 0), 0u) << path;

  // Filled beforehand to show that a buffer too small for the path comes back as an empty string,
  // not as a cut path or the old text.
  char tiny[4] = "abc";
  EXPECT_EQ(OsGetExecutablePath(tiny, sizeof(tiny)), -1);
  EXPECT_STREQ(tiny, "");
}

}  // namespace
