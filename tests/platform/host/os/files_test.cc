// Replacing a file at once and reading a file's head, as the host and the tools do.
#include "platform/host/os/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/analyzer/file_io.h"
#include "tests/scratch.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in folder, the file's own aside: a replacement leaves nothing beside it.
int Entries(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(ReplaceFileTest, TakesTheNameWithItsTimeAndLeavesNothingAside) {
  const std::string dir = vantor::test::ScratchFolder("replace_file");
  const std::string path = dir + "status.json";
  std::string error;
  ASSERT_TRUE(vantor::host_os::ReplaceFile(path, "first", &error)) << error;
  const int64_t mtime_ns = 1700000000LL * 1000000000LL;  // a whole second: FAT keeps two
  ASSERT_TRUE(vantor::host_os::ReplaceFileAt(path, "second, longer", mtime_ns, &error)) << error;
  EXPECT_EQ(Read(path), "second, longer");
  vantor::analyzer::FileStamp stamp;
  ASSERT_TRUE(vantor::analyzer::StampFile(path, &stamp));
  EXPECT_EQ(stamp.mtime_ns, mtime_ns);
  EXPECT_EQ(Entries(dir), 1);
}

// Each way a replacement fails says what failed and where, and takes its copy aside away.
TEST(ReplaceFileTest, AFailureNamesWhatFailedAndRemovesTheCopyAside) {
  const std::string dir = vantor::test::ScratchFolder("replace_file_fails");
  std::filesystem::create_directory(dir + "taken");
  std::filesystem::create_directory(dir + "taken/inside");  // a folder no rename replaces
  struct Case {
    std::string path;
    std::string start;  // of the error
  };
  const Case cases[] = {
      {dir + "taken", "cannot replace " + dir + "taken: "},
      {dir + "missing/status.json", "cannot write " + dir + "missing/status.json."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(vantor::host_os::ReplaceFile(c.path, "bytes", &error)) << c.path;
    EXPECT_EQ(error.substr(0, c.start.size()), c.start) << error;
    EXPECT_GT(error.size(), c.start.size()) << "no reason: " << error;
  }
  EXPECT_EQ(Entries(dir), 1);  // the folder in the way, and no copy beside it
  EXPECT_TRUE(std::filesystem::is_directory(dir + "taken/inside"));
}

// The renaming hook comes once, with the copy aside whole and the old file still in place
// (what a reader timed from it may see next is the new one); a write aside that fails never
// comes to it.
TEST(ReplaceFileTest, RenamingIsToldOnceTheCopyAsideIsWholeAndBeforeTheName) {
  const std::string dir = vantor::test::ScratchFolder("replace_file_renaming");
  const std::string path = dir + "mktdt04.txt";
  std::string error;
  ASSERT_TRUE(vantor::host_os::ReplaceFile(path, "old", &error)) << error;
  int told = 0;
  std::string at_path;
  int entries = 0;
  ASSERT_TRUE(vantor::host_os::ReplaceFile(
      path, "new and longer",
      [&] {
        ++told;
        at_path = Read(path);
        entries = Entries(dir);
      },
      &error))
      << error;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(at_path, "old");
  EXPECT_EQ(entries, 2);  // the file and its whole copy aside
  EXPECT_EQ(Read(path), "new and longer");
  EXPECT_EQ(Entries(dir), 1);
  EXPECT_FALSE(vantor::host_os::ReplaceFile(
      dir + "missing/file.txt", "bytes", [&] { ++told; }, &error));
  EXPECT_EQ(told, 1);
}

TEST(ReadFileHeadTest, ReadsAtMostTheHeadAndFailsOnNoFile) {
  const std::string dir = vantor::test::ScratchFolder("read_file_head");
  std::ofstream(dir + "mktdt04.txt", std::ios::binary) << "HEADER|rest of the file";
  std::string head;
  ASSERT_TRUE(vantor::host_os::ReadFileHead(dir + "mktdt04.txt", 6, &head));
  EXPECT_EQ(head, "HEADER");
  ASSERT_TRUE(vantor::host_os::ReadFileHead(dir + "mktdt04.txt", 100, &head));
  EXPECT_EQ(head, "HEADER|rest of the file");  // a shorter file: all of it
  EXPECT_FALSE(vantor::host_os::ReadFileHead(dir + "absent.txt", 6, &head));
}

}  // namespace
