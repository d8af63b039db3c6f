// The market analyzer's change watch: while it is live every kind of change is seen and an
// unchanged file costs neither a stamp nor a read; once it may have missed a change (a folder
// on the path moved, its queue overflowed), or where it could never be trusted, the handle
// follows the stamps, which still find every change.
#include <stdint.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utime.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "external/market_analyzer.h"
#include "platform/analyzer/change_watch.h"
#include "platform/analyzer/file_io.h"
#include "tests/platform/analyzer/files.h"
#include "tests/wait.h"

namespace {

namespace fs = std::filesystem;
using vantor::analyzer::WatchMode;

const char* ModeName(WatchMode mode) {
  switch (mode) {
    case WatchMode::kOn:
      return "on";
    case WatchMode::kOff:
      return "off";
    case WatchMode::kSettle:
      return "settle";
  }
  return "?";
}

// One quote of the price: every version of a test's file has the same size.
std::string Version(const std::string& price) { return Mktdt({Quote("00700", price)}); }
// The price as a look finds it, right-aligned in its field.
std::string Shown(const std::string& price) { return std::string(11 - price.size(), ' ') + price; }

// Sets the file's times to now, as utime does, and nothing else. (Setting the modification
// time alone is told as a write, not as a change of attributes.)
void Touch(const std::string& path) {
#if defined(_WIN32)
  ASSERT_EQ(_utime(path.c_str(), nullptr), 0) << path;
#else
  ASSERT_EQ(utime(path.c_str(), nullptr), 0) << path;
#endif
}

void SetEnvironment(const char* name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Every stamp the analyzer takes and every read it begins are counted; the watch mode is the
// test's own, and the environment's again afterwards.
class ChangeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir();
    path_ = dir_ + "mktdt04.txt";
    if (const char* env = getenv("VANTOR_WATCH")) env_ = env;
    hooks_.adjust_stamp = [this](vantor::analyzer::FileStamp*) { stamps_.fetch_add(1); };
    hooks_.on_read = [this](const std::string&) { reads_.fetch_add(1); };
    vantor::analyzer::SetFileHooksForTesting(&hooks_);
    UseMode(WatchMode::kSettle);
  }
  void TearDown() override {
    Close();
    vantor::analyzer::SetWatchPausedForTesting(false);
    vantor::analyzer::SetWatchModeForTesting(nullptr);
    SetEnvironment("VANTOR_WATCH", env_);
    vantor::analyzer::SetFileHooksForTesting(nullptr);
  }

  void UseMode(WatchMode mode) {
    mode_ = mode;
    vantor::analyzer::SetWatchModeForTesting(&mode_);
  }

  // Writes the file and dates it an hour back (a second apart from any earlier one): its
  // stamp is then settled at once, so that no re-read of the racy window finds or hides a
  // change in the watch's place.
  void Put(const std::string& path, const std::string& bytes) {
    WriteAtomically(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                  std::chrono::seconds(++backdated_));
  }

  // A handle of the file at path, loaded now (the one open before is closed first).
  HqHandle OpenPath(const std::string& path) {
    Close();
    char why[200] = "";
    handle_ = Extensions().InitWithReason(path.c_str(), VANTOR_TEMPLATE, why, sizeof(why));
    EXPECT_NE(handle_, nullptr) << why;
    return handle_;
  }
  HqHandle Open(const std::string& bytes) {
    Put(path_, bytes);
    return OpenPath(path_);
  }
  void Close() {
    if (handle_ != nullptr) HqUninitEx(handle_);
    handle_ = nullptr;
  }

  // Whether the handle's watch is live; *why says why not.
  static bool Live(HqHandle h, std::string* why) {
    char text[200] = "";
    const int live = Extensions().WatchState(h, text, sizeof(text));
    *why = text;
    return live == 1;
  }
  static ::testing::AssertionResult Watched(HqHandle h) {
    std::string why;
    if (Live(h, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no live change watch: " << why;
  }
  // Whether the handle's watch is lost (at once with kSettle: the look before took in every
  // event), with why containing the words given.
  ::testing::AssertionResult Lost(HqHandle h, const std::string& words) {
    std::string why;
    auto lost = [&] { return !Live(h, &why); };
    // Where looks cannot be settled exactly (Windows), the watch's thread tells in its time.
    if (mode_ == WatchMode::kOn || !vantor::analyzer::SettleWatches()) {
      if (auto waited = vantor::test::WaitUntil("the watch lost", lost); !waited) return waited;
    } else if (!lost()) {
      return ::testing::AssertionFailure() << "the watch is still live";
    }
    if (why.find(words) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "lost because \"" << why << "\", not \"" << words << "\"";
  }

  // Whether a look finds the price: the very next one, but with kOn any within the bound
  // (the watch's thread takes in the events meanwhile).
  ::testing::AssertionResult Finds(IMarketAnalyzer* a, const std::string& price) {
    const std::string shown = Shown(price);
    if (mode_ == WatchMode::kOn) {
      return vantor::test::WaitUntil("a look to find " + price, [&] { return Price(a) == shown; });
    }
    const std::string found = Price(a);
    if (found == shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the look found \"" << found << "\", not " << price;
  }

  int stamps() const { return stamps_.load(); }
  int reads() const { return reads_.load(); }

  std::string dir_, path_;
  int held_open_ = -1;  // a descriptor a case keeps open meanwhile
  HqHandle handle_ = nullptr;
  WatchMode mode_ = WatchMode::kSettle;

 private:
  vantor::analyzer::FileHooks hooks_;
  std::atomic<int> stamps_{0};
  std::atomic<int> reads_{0};
  int backdated_ = 0;
  std::optional<std::string> env_;
};

// Stops the case where a live watch is needed. Windows may give none (saying why): the case
// is skipped there; on Linux every plain file on a local disk is watched.
#if defined(_WIN32)
#define REQUIRE_LIVE_WATCH(h)                                                                 \
  do {                                                                                        \
    std::string why_not;                                                                      \
    if (!Live(h, &why_not) && !why_not.empty()) GTEST_SKIP() << "no watch here: " << why_not; \
    ASSERT_TRUE(Watched(h));                                                                  \
  } while (0)
#else
#define REQUIRE_LIVE_WATCH(h) ASSERT_TRUE(Watched(h))
#endif

// With the watch live, an unseen change would never be looked for (a look then reads no
// stamp): each way a writer can replace the file must count as a change, and none of them
// may end the watch.
TEST_F(ChangeWatchTest, EveryKindOfChangeIsSeenAndTheWatchStaysLive) {
  const struct {
    const char* what;
    std::function<void(IMarketAnalyzer* a, const std::string& next)> change;
  } kCases[] = {
      {"a new file renamed over it",
       [&](IMarketAnalyzer*, const std::string& next) { WriteAtomically(path_, next); }},
      {"rewritten in place, the same size",
       [&](IMarketAnalyzer*, const std::string& next) { WriteInPlace(path_, next); }},
      {"deleted and created again",
       [&](IMarketAnalyzer*, const std::string& next) {
         fs::remove(path_);
         WriteInPlace(path_, next);
       }},
      {"renamed away, a new file made at its name",
       [&](IMarketAnalyzer*, const std::string& next) {
         fs::rename(path_, dir_ + "mktdt04.old");
         WriteInPlace(path_, next);
       }},
      {"only its time touched",
       [&](IMarketAnalyzer* a, const std::string& next) {
         // New bytes under the old stamp (the same size and time): the stamps cannot tell,
         // and a look keeps the old content. Then the time alone changes.
         const fs::file_time_type time = fs::last_write_time(path_);
         WriteInPlace(path_, next);
         fs::last_write_time(path_, time);
         EXPECT_EQ(Price(a), Shown("350.200")) << "the stamps told the bytes apart";
         Touch(path_);
       }},
  };
  for (WatchMode mode : {WatchMode::kOn, WatchMode::kSettle}) {
    if (mode == WatchMode::kSettle && !vantor::analyzer::SettleWatches()) continue;  // Windows
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ": " + c.what);
      UseMode(mode);
      fs::remove(dir_ + "mktdt04.old");
      HqHandle h = Open(Version("350.200"));
      REQUIRE_LIVE_WATCH(h);
      Analyzer a(h);
      ASSERT_EQ(a->Refresh(), 1);
      ASSERT_EQ(Price(a.a), Shown("350.200"));
      c.change(a.a, Version("351.000"));
      EXPECT_TRUE(Finds(a.a, "351.000"));
      EXPECT_EQ(a->Refresh(), 1);  // newer than at its refresh before
      EXPECT_TRUE(Watched(h));
      Close();
    }
  }
}

// The point of the watch: looks at an unchanged file are memory reads.
TEST_F(ChangeWatchTest, LooksAtAnUnchangedFileTakeNoStampAndNoRead) {
  for (WatchMode mode : {WatchMode::kOn, WatchMode::kSettle}) {
    if (mode == WatchMode::kSettle && !vantor::analyzer::SettleWatches()) continue;  // Windows
    SCOPED_TRACE(ModeName(mode));
    UseMode(mode);
    HqHandle h = Open(Version("350.200"));
    REQUIRE_LIVE_WATCH(h);
    Analyzer a(h);
    auto looks_cost = [&](int* stamped, int* read) {
      const int stamps_before = stamps(), reads_before = reads();
      for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(a->MoveFirst(), 0);
        ASSERT_EQ(a->MoveTo(1), 0);
        a->Refresh();
      }
      *stamped = stamps() - stamps_before;
      *read = reads() - reads_before;
    };
    int stamped = -1, read = -1;
    looks_cost(&stamped, &read);
    EXPECT_EQ(stamped, 0);
    EXPECT_EQ(read, 0);

    WriteAtomically(path_, Version("351.000"));
    const int stamps_before = stamps(), reads_before = reads();
    if (mode == WatchMode::kSettle) {
      EXPECT_EQ(a->Refresh(), 1);  // the very next look
    } else {
      EXPECT_TRUE(vantor::test::WaitUntil("the new version", [&] { return a->Refresh() != 0; }));
    }
    EXPECT_GE(stamps() - stamps_before, 1);
    EXPECT_EQ(reads() - reads_before, 1);
    ASSERT_EQ(a->MoveTo(1), 0);
    EXPECT_STREQ(a->GetField("NominalPrice"), Shown("351.000").c_str());

    // Its time is too recent for its stamp to prove a rewrite within the same tick absent,
    // but the watch would tell of one: looks are free again at once.
    looks_cost(&stamped, &read);
    EXPECT_EQ(stamped, 0);
    EXPECT_EQ(read, 0);
    Close();
  }
}

// A watch knows the folders by name: one moved away or replaced (the new one unwatched) ends
// it, and the handle goes back to the stamps, which find the new file and what follows.
TEST_F(ChangeWatchTest, AFolderOnThePathMovedOrReplacedLosesTheWatch) {
  const std::string feed = dir_ + "feed/", up = dir_ + "up/";
  const struct {
    const char* what;
    std::string file;
    std::function<void()> replace;  // puts an empty folder where the file's was
    const char* why;
  } kCases[] = {
    {"its folder renamed away, a new one in its place", feed + "mktdt04.txt",
     [&] {
       fs::rename(dir_ + "feed", dir_ + "feed.old");
       fs::create_directory(feed);
     },
     "moved"},
#if !defined(_WIN32)  // Windows keeps a watched folder that is deleted until the watch lets go
    {"its folder deleted and made again", feed + "mktdt04.txt",
     [&] {
       fs::remove_all(feed);
       fs::create_directory(feed);
     },
     "deleted"},
#endif
    {"a folder above renamed away, the path made again", up + "feed/mktdt04.txt",
     [&] {
       fs::rename(dir_ + "up", dir_ + "up.old");
       fs::create_directories(up + "feed");
     },
     "a folder on its path was moved"},
  };
  const HqExtensions& ext = Extensions();
  for (WatchMode mode : {WatchMode::kOn, WatchMode::kSettle}) {
    if (mode == WatchMode::kSettle && !vantor::analyzer::SettleWatches()) continue;  // Windows
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ": " + c.what);
      UseMode(mode);
      Close();
      for (const char* name : {"feed", "feed.old", "up", "up.old"}) fs::remove_all(dir_ + name);
      fs::create_directories(fs::path(c.file).parent_path());
      Put(c.file, Version("350.200"));
      HqHandle h = OpenPath(c.file);
      REQUIRE_LIVE_WATCH(h);
      Analyzer a(h);
      ASSERT_EQ(Price(a.a), Shown("350.200"));
      const uint64_t counted = ext.ChangeCount();

      c.replace();
      Put(c.file, Version("351.000"));
      EXPECT_TRUE(Finds(a.a, "351.000"));
      EXPECT_TRUE(Lost(h, c.why));
      // Whoever waits for changes is woken to look again.
      EXPECT_NE(ext.ChangeCount(), counted);
      // The stamps alone, at every look: a rewrite in place is found by the next one.
      WriteInPlace(c.file, Version("352.000"));
      EXPECT_EQ(Price(a.a), Shown("352.000"));
      Close();
    }
  }
}

#if defined(__linux__)
// Events the queue had no room for are gone: the watch cannot vouch for the file any more.
TEST_F(ChangeWatchTest, AQueueThatOverflowedLosesTheWatch) {
  long limit = 0;
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  if (!(limit_file >> limit) || limit <= 0) {
    GTEST_SKIP() << "the length of the change queue cannot be read";
  }
  if (limit > (1L << 20)) GTEST_SKIP() << "a queue of " << limit << " events is too long to fill";
  HqHandle h = Open(Version("350.200"));
  ASSERT_TRUE(Watched(h));
  Analyzer a(h);
  ASSERT_EQ(Price(a.a), Shown("350.200"));

  vantor::analyzer::SettleWatches();
  vantor::analyzer::SetWatchPausedForTesting(true);
  // Each new file queues its creation, its write and its close, under its own name (so that
  // none merges with the event before it): three times the queue's length in all.
  for (long i = 0; i <= limit; ++i) {
    std::ofstream(dir_ + "f" + std::to_string(i) + ".txt").put('x');
  }
  vantor::analyzer::SetWatchPausedForTesting(false);
  WriteAtomically(path_, Version("351.000"));
  EXPECT_EQ(Price(a.a), Shown("351.000"));
  EXPECT_TRUE(Lost(h, "its change queue overflowed"));
  WriteInPlace(path_, Version("352.000"));
  EXPECT_EQ(Price(a.a), Shown("352.000"));
}
#endif

// Where a change could happen unseen by a watch, there is none: the handle says why and its
// stamps find every change.
TEST_F(ChangeWatchTest, NoWatchWhereItCannotBeTrusted) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // writes the first version; the path to open
    std::function<void(const std::string& next)> change;
    const char* why;
  };
  std::vector<Case> cases = {
      {"watches turned off",
       [&] {
         const WatchMode off = WatchMode::kOff;
         vantor::analyzer::SetWatchModeForTesting(&off);
         Put(path_, Version("350.200"));
         return path_;
       },
       [&](const std::string& next) { WriteAtomically(path_, next); },
       "change watches are turned off (VANTOR_WATCH=off)"},
      {"VANTOR_WATCH=off in the environment",
       [&] {
         vantor::analyzer::SetWatchModeForTesting(nullptr);
         SetEnvironment("VANTOR_WATCH", "off");
         Put(path_, Version("350.200"));
         return path_;
       },
       [&](const std::string& next) { WriteInPlace(path_, next); },
       "change watches are turned off (VANTOR_WATCH=off)"},
  };
#if defined(__linux__)
  // Changes told elsewhere: in the folder a link points to, or under the file's other name.
  cases.push_back(
      {"a folder on the path is a symbolic link",
       [&] {
         fs::create_directory(dir_ + "real");
         Put(dir_ + "real/mktdt04.txt", Version("350.200"));
         fs::create_directory_symlink(dir_ + "real", dir_ + "link");
         return dir_ + "link/mktdt04.txt";
       },
       [&](const std::string& next) { WriteAtomically(dir_ + "real/mktdt04.txt", next); },
       "its path goes through a symbolic link"});
  cases.push_back({"the file is a symbolic link",
                   [&] {
                     Put(dir_ + "target.txt", Version("350.200"));
                     fs::create_symlink(dir_ + "target.txt", path_);
                     return path_;
                   },
                   [&](const std::string& next) { WriteInPlace(dir_ + "target.txt", next); },
                   "its path goes through a symbolic link"});
  cases.push_back({"the file has a second name",
                   [&] {
                     Put(path_, Version("350.200"));
                     fs::create_hard_link(path_, dir_ + "alias.txt");
                     return path_;
                   },
                   [&](const std::string& next) { WriteInPlace(dir_ + "alias.txt", next); },
                   "the file has more than one name"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Close();
    for (const char* name : {"mktdt04.txt", "real", "link", "target.txt", "alias.txt"}) {
      fs::remove_all(dir_ + name);
    }
    UseMode(WatchMode::kSettle);
    SetEnvironment("VANTOR_WATCH", "settle");
    HqHandle h = OpenPath(c.make());
    ASSERT_NE(h, nullptr);
    std::string why;
    EXPECT_FALSE(Live(h, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    Analyzer a(h);
    ASSERT_EQ(Price(a.a), Shown("350.200"));
    c.change(Version("351.000"));
    EXPECT_EQ(Price(a.a), Shown("351.000"));
  }
}

#if defined(__linux__)
// Writes no event tells: through a second name made after the watch began (told in that
// name's folder), and through a shared memory mapping. The watch's own look at the file
// (about once a second, on its thread) finds them: the second name ends the watch, the
// mapped write counts as a change; either way the next look finds the new content.
TEST_F(ChangeWatchTest, ChangesNoEventTellsAreFoundByTheWatchsOwnLook) {
  const struct {
    const char* what;
    std::function<void(const std::string& next)> change;
    const char* lost;  // the reason the watch is lost, or null: it stays live
  } kCases[] = {
      {"a second name made after the start, written through",
       [&](const std::string& next) {
         fs::create_directory(dir_ + "other");
         fs::create_hard_link(path_, dir_ + "other/alias.txt");
         WriteInPlace(dir_ + "other/alias.txt", next);
       },
       "the file has more than one name"},
      {"a write through a shared mapping, the file kept open",
       [&](const std::string& next) {
         const int fd = open(path_.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         void* map = mmap(nullptr, next.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         ASSERT_NE(map, MAP_FAILED);
         memcpy(map, next.data(), next.size());
         msync(map, next.size(), MS_SYNC);
         munmap(map, next.size());
         // Left open until the change is found: no close event tells of it.
         held_open_ = fd;
       },
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Close();
    fs::remove_all(dir_ + "other");
    UseMode(WatchMode::kOn);
    Put(path_, Version("350.200"));
    HqHandle h = OpenPath(path_);
    REQUIRE_LIVE_WATCH(h);
    Analyzer a(h);
    ASSERT_EQ(Price(a.a), Shown("350.200"));
    c.change(Version("351.000"));
    EXPECT_TRUE(Finds(a.a, "351.000"));
    if (c.lost != nullptr) {
      EXPECT_TRUE(Lost(h, c.lost));
    } else {
      EXPECT_TRUE(Watched(h));
    }
    if (held_open_ >= 0) close(held_open_);
    held_open_ = -1;
    Close();
  }
}
#endif

// A thread waiting in WaitForChange, and what it returned once it did.
class Waiter {
 public:
  Waiter(uint64_t seen, int timeout_ms)
      : thread_([this, seen, timeout_ms] {
          result_.store(Extensions().WaitForChange(seen, timeout_ms));
          done_.store(true);
        }) {}
  ~Waiter() { thread_.join(); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  bool done() const { return done_.load(); }
  uint64_t result() const { return result_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> result_{0};
  std::thread thread_;
};

// Far longer than the wait a test allows itself: a waiter that returns in time was woken.
int LongTimeoutMs() { return static_cast<int>(2 * vantor::test::Bound().count()); }

// A host thread sleeps in WaitForChange until some file changes, holding no handle.
TEST_F(ChangeWatchTest, WaitForChangeReturnsSoonAfterAWrite) {
  UseMode(WatchMode::kOn);
  HqHandle h = Open(Version("350.200"));
  REQUIRE_LIVE_WATCH(h);
  const HqExtensions& ext = Extensions();
  const uint64_t seen = ext.ChangeCount();
  Waiter waiter(seen, LongTimeoutMs());
  EXPECT_FALSE(waiter.done());  // nothing has changed yet
  WriteAtomically(path_, Version("351.000"));
  ASSERT_TRUE(vantor::test::WaitUntil("the waiter woken", [&] { return waiter.done(); }));
  EXPECT_NE(waiter.result(), seen);
  EXPECT_GE(ext.ChangeCount(), waiter.result());
}

TEST_F(ChangeWatchTest, WaitForChangeReturnsAtOnceWhenTheCountAlreadyMoved) {
  const HqExtensions& ext = Extensions();
  const uint64_t now = ext.ChangeCount();
  {
    Waiter waiter(now + 1, LongTimeoutMs());  // a count it has not: it moved since
    ASSERT_TRUE(vantor::test::WaitUntil("the waiter back", [&] { return waiter.done(); }));
    EXPECT_EQ(waiter.result(), now);
  }
  EXPECT_EQ(ext.WaitForChange(now, 0), now);  // no time to wait: the count as it is
}

// ViewVersion tells a host whether two objects view the same content, RecordBytes whether a
// row is the same as before: what lets it skip rows that did not change.
TEST_F(ChangeWatchTest, ViewVersionNamesTheContentAndRecordBytesTheRow) {
  const HqExtensions& ext = Extensions();
  HqHandle h = Open(Mktdt({Quote("00700", "350.200"), Quote("00005", "68.900")}));
  Analyzer a(h), b(h);
  auto rows = [&](IMarketAnalyzer* x) {  // of the content in view (no move that syncs)
    std::vector<std::string> out;
    for (int at = x->MoveFirst(); at == 0; at = x->MoveNext()) {
      const char* bytes = nullptr;
      int length = -1;
      EXPECT_EQ(ext.RecordBytes(x, &bytes, &length), 0);
      out.emplace_back(bytes, static_cast<size_t>(length));
    }
    const char* bytes = nullptr;
    int length = -1;
    EXPECT_EQ(ext.RecordBytes(x, &bytes, &length), -1);  // past the last record
    return out;
  };
  const std::vector<std::string> first_rows = rows(a.a);
  ASSERT_EQ(first_rows.size(), 2u);
  ASSERT_EQ(b->MoveFirst(), 0);
  const uint64_t first = ext.ViewVersion(a.a);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ext.ViewVersion(b.a), first);

  // The first row unchanged, the second changed.
  Put(path_, Mktdt({Quote("00700", "350.200"), Quote("00005", "69.000")}));
  const std::vector<std::string> second_rows = rows(a.a);
  ASSERT_EQ(second_rows.size(), 2u);
  const uint64_t second = ext.ViewVersion(a.a);
  EXPECT_GT(second, first);
  EXPECT_EQ(ext.ViewVersion(b.a), first);  // it never syncs: b has not looked since
  EXPECT_EQ(second_rows[0], first_rows[0]);
  EXPECT_NE(second_rows[1], first_rows[1]);
  // b walks the content it views, with its rows as they were.
  ASSERT_EQ(b->MoveNext(), 0);
  const char* bytes = nullptr;
  int length = -1;
  ASSERT_EQ(ext.RecordBytes(b.a, &bytes, &length), 0);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), first_rows[1]);
  ASSERT_EQ(b->MoveFirst(), 0);
  EXPECT_EQ(ext.ViewVersion(b.a), second);

  // The same bytes written again are no new content.
  Put(path_, Mktdt({Quote("00700", "350.200"), Quote("00005", "69.000")}));
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_EQ(ext.ViewVersion(a.a), second);

  EXPECT_EQ(ext.ViewVersion(nullptr), 0u);
  EXPECT_EQ(ext.RecordBytes(nullptr, &bytes, &length), -1);
  EXPECT_EQ(ext.RecordBytes(a.a, nullptr, &length), -1);
}

}  // namespace
