// The host's own view of the five files: the versions it takes in, the contents it refuses
// and why, a reference file loaded again when it changes, files missing or arriving late.
#include "platform/host/operate/file_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "platform/sim/simulator.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// Replaces the file at once, as the exchange's writer does: written aside, then renamed over
// it (nothing holds the file open between two looks).
void ReplaceViewed(const std::string& path, const std::string& bytes) {
  const std::string aside = path + ".new";
  std::ofstream(aside, std::ios::binary | std::ios::trunc) << bytes;
  std::error_code ec;
  fs::rename(aside, path, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

vantor::analyzer::Template ViewTemplate() {
  vantor::analyzer::Template t;
  std::string error;
  EXPECT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, &error)) << error;
  return t;
}

class FileViewTest : public ::testing::Test {
 protected:
  FileViewTest()
      : tmpl_(ViewTemplate()),
        dir_(vantor::test::ScratchFolder("file_view_" + std::to_string(serial_dirs_++))),
        market_(vantor::sim::SampleMarket("20261219")) {
    Restart();
  }

  // A host's view that has seen nothing yet.
  void Restart() { view_ = std::make_unique<FileView>(VANTOR_TEMPLATE, tmpl_); }
  // The layout's content for the market, torn as asked; each call a new one (the market's time
  // moves on).
  std::string Content(const std::string& layout,
                      vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    market_.time = "09:30:" + std::to_string(10 + serial_++ % 50) + ".000";
    std::string bytes, error;
    EXPECT_TRUE(vantor::gen::WriteFile(tmpl_, layout, market_, tear, &bytes, &error)) << error;
    return bytes;
  }
  // Replaces the file at name at once with a new content.
  void Write(const std::string& layout, const std::string& name,
             vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    ReplaceViewed(dir_ + name, Content(layout, tear));
  }
  FileStatus Look(const std::string& key, const std::string& name) {
    return view_->Look(key, dir_ + name);
  }

  vantor::analyzer::Template tmpl_;
  std::unique_ptr<FileView> view_;
  std::string dir_;
  vantor::gen::Market market_;
  int serial_ = 0;
  static inline int serial_dirs_ = 0;
};

TEST_F(FileViewTest, ARealtimeFileCountsEachNewVersionOnceWithItsHeader) {
  Write("mktdt04", "mktdt04.txt");
  FileStatus s = Look("mktdt04", "mktdt04.txt");
  EXPECT_TRUE(s.realtime);
  EXPECT_EQ(s.versions, 1);
  EXPECT_EQ(s.refused, 0);
  EXPECT_NE(s.last_version, "none");
  EXPECT_EQ(s.md_time.substr(0, 8), "20261219");
  EXPECT_EQ(s.market_status, market_.status);
  EXPECT_GE(s.age_s, 0);
  EXPECT_EQ(Look("mktdt04", "mktdt04.txt").versions, 1);  // nothing new on disk
  for (int i = 0; i < 3; ++i) Write("mktdt04", "mktdt04.txt");
  // Three rewrites between two looks: the analyzer takes in the last, one version.
  EXPECT_EQ(Look("mktdt04", "mktdt04.txt").versions, 2);
  market_.status = "107";
  Write("mktdt04", "mktdt04.txt");
  s = Look("mktdt04", "mktdt04.txt");
  EXPECT_EQ(s.versions, 3);
  EXPECT_EQ(s.market_status, "107");
}

// A content the analyzer refuses is counted once, with the analyzer's reason, however often
// the host looks at it; the next good version is counted as usual. Both before a first good
// version (the file does not load) and after one (a version refused).
TEST_F(FileViewTest, ARefusedContentIsCountedOnceWithItsReason) {
  struct Case {
    const char* key;
    bool good_first;
    vantor::gen::Tear tear;
  };
  const Case cases[] = {
      {"mktdt04", false, vantor::gen::Tear::kBadChecksum},
      {"mktdt04", true, vantor::gen::Tear::kBadChecksum},
      {"trdses04", true, vantor::gen::Tear::kCutMidRecord},
      {"trdses04", false, vantor::gen::Tear::kBadBodyLength},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.good_first ? " after a version" : " from the start") +
                 " case " + std::to_string(serial));
    const std::string name = c.key + std::to_string(serial++) + ".txt";
    Restart();
    long versions = 0;
    if (c.good_first) {
      Write(c.key, name);
      versions = Look(c.key, name).versions;
      ASSERT_EQ(versions, 1);
    }
    Write(c.key, name, c.tear);
    FileStatus s = Look(c.key, name);
    EXPECT_EQ(s.refused, 1);
    EXPECT_NE(s.last_refusal, "");
    EXPECT_EQ(s.last_refusal.find("unknown"), std::string::npos) << s.last_refusal;
    EXPECT_EQ(s.versions, versions);
    for (int i = 0; i < 3; ++i) s = Look(c.key, name);
    EXPECT_EQ(s.refused, 1);  // the same bad content, seen again
    Write(c.key, name);
    s = Look(c.key, name);
    EXPECT_EQ(s.refused, 1);
    EXPECT_EQ(s.versions, versions + 1);
  }
}

TEST_F(FileViewTest, AReferenceFileIsLoadedAgainWhenItChanges) {
  for (const char* key : {"reff04", "zxjc", "exra04"}) {
    SCOPED_TRACE(key);
    const std::string name = std::string(key) + "1219.txt";
    Write(key, name);
    FileStatus s = Look(key, name);
    EXPECT_FALSE(s.realtime);
    EXPECT_EQ(s.versions, 1);
    EXPECT_GE(s.age_s, 0);
    EXPECT_EQ(Look(key, name).versions, 1);  // unchanged: not loaded again
    market_.securities.pop_back();
    Write(key, name);
    EXPECT_EQ(Look(key, name).versions, 2);
    // A file the analyzer refuses (its last record cut short): counted once, with its reason.
    std::string cut = Content(key);
    cut.pop_back();
    ReplaceViewed(dir_ + name, cut);
    s = Look(key, name);
    s = Look(key, name);
    EXPECT_EQ(s.versions, 2);
    EXPECT_EQ(s.refused, 1);
    EXPECT_NE(s.last_refusal.find("incomplete"), std::string::npos) << s.last_refusal;
    Write(key, name);
    EXPECT_EQ(Look(key, name).versions, 3);
  }
}

// A file not there yet is neither a version nor a refusal, and its age is unknown; once it
// arrives it is taken in, for a real-time file on the same analyzer as it goes on.
TEST_F(FileViewTest, AMissingFileCountsNothingUntilItArrives) {
  for (const char* key : {"mktdt04", "trdses04", "reff04"}) {
    SCOPED_TRACE(key);
    const std::string name = std::string(key) + "_late.txt";
    for (int i = 0; i < 2; ++i) {
      const FileStatus s = Look(key, name);
      EXPECT_EQ(s.versions, 0);
      EXPECT_EQ(s.refused, 0);
      EXPECT_EQ(s.last_version, "none");
      EXPECT_LT(s.age_s, 0);
    }
    Write(key, name);
    EXPECT_EQ(Look(key, name).versions, 1);
    Write(key, name);
    const FileStatus s = Look(key, name);
    EXPECT_EQ(s.versions, 2);
    EXPECT_EQ(s.refused, 0);
  }
}

// A new day's name for the same key is a new file: it is read afresh, the counts go on.
TEST_F(FileViewTest, ANewDaysNameIsANewFileAndTheCountsGoOn) {
  Write("reff04", "reff041219.txt");
  EXPECT_EQ(Look("reff04", "reff041219.txt").versions, 1);
  market_.date = "20261220";
  Write("reff04", "reff041220.txt");
  const FileStatus s = Look("reff04", "reff041220.txt");
  EXPECT_EQ(s.versions, 2);
  EXPECT_EQ(s.path, dir_ + "reff041220.txt");
  EXPECT_EQ(s.key, "reff04");
}

}  // namespace
