#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/analyzer/change_watch.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/market_file.h"
#include "platform/host/os/files.h"
#include "platform/sim/generator.h"
#include "tests/platform/analyzer/files.h"
#include "tests/platform/osal/non_regular_files.h"
#include "tests/wait.h"

namespace {

using vantor::gen::FixedFile;
using vantor::gen::Tear;
using vantor::gen::Values;

std::u16string Units(const char* field) {
  std::u16string out;
  const uint16_t* p = reinterpret_cast<const uint16_t*>(field);
  while (*p != 0) out.push_back(static_cast<char16_t>(*p++));
  return out;
}

class MarketAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir();
    path_ = dir_ + "mktdt04.txt";
  }
  void TearDown() override {
    if (handle_ != nullptr) HqUninitEx(handle_);
  }
  HqHandle Open(const std::string& bytes) {
    WriteAtomically(path_, bytes);
    handle_ = HqInitEx(path_.c_str(), VANTOR_TEMPLATE);
    EXPECT_NE(handle_, nullptr);
    return handle_;
  }

  // Opens the records under a template whose NominalPrice is 14 bytes wide, not 11.
  HqHandle OpenWithWiderPrices(const FixedFile& f) {
    vantor::analyzer::Template t = ShippedTemplate();
    EXPECT_TRUE(vantor::analyzer::WidenField(&t, "mktdt04", "NominalPrice", 14));
    std::string xml_path = dir_ + "wide.xml";
    WriteAtomically(xml_path, vantor::analyzer::TemplateXml(t));
    std::string bytes, error;
    EXPECT_TRUE(vantor::gen::WriteFixedFile(LayoutOf(t, "mktdt04"), f, Tear::kNone, &bytes, &error))
        << error;
    WriteAtomically(path_, bytes);
    handle_ = HqInitEx(path_.c_str(), xml_path.c_str());
    EXPECT_NE(handle_, nullptr);
    return handle_;
  }

  // Files no handle can be made of: a broken template, a file no layout's name matches, a
  // file without its trailer line; and a good file at path_.
  struct Unloadable {
    std::string bad_template, other_name, torn;
  };
  Unloadable WriteUnloadable() {
    Unloadable u{dir_ + "bad.xml", dir_ + "quotes.txt", dir_ + "mktdt04_torn.txt"};
    WriteAtomically(path_, Mktdt({Quote("00700", "350.200")}));
    WriteAtomically(u.bad_template, "<hqtemplate><file name=");
    WriteAtomically(u.other_name, Mktdt({Quote("00700", "350.200")}));
    WriteAtomically(u.torn, Mktdt({Quote("00700", "350.200")}, "102", Tear::kNoTrailer));
    return u;
  }

  std::string dir_, path_;
  HqHandle handle_ = nullptr;
};

TEST_F(MarketAnalyzerTest, PositionsTypesAndFieldsAsWritten) {
  Values limits = {{"MDStreamID", "MD405"},
                   {"SecurityID", "00700"},
                   {"CASLowerPrice", "330.000"},
                   {"CASUpperPrice", "365.000"}};
  Values vcm = {{"MDStreamID", "MD404"}, {"SecurityID", "00005"}, {"VCMRefPrice", "68.900"}};
  Analyzer a(Open(Mktdt({Quote("00700", "350.200"), vcm, Quote("00005", "68.900"), limits})));
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_EQ(a->GetPosition(), 1);
  const char* kTypes[] = {"MD401", "MD404", "MD401", "MD405"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_STREQ(a->GetRecordType(), kTypes[i]) << i;
    EXPECT_EQ(a->GetPosition(), i + 1);
    EXPECT_EQ(a->MoveNext(), i < 3 ? 0 : -1);
  }
  EXPECT_EQ(a->GetRecordType(), nullptr);  // past the last record
  EXPECT_EQ(a->GetField("SecurityID"), nullptr);

  ASSERT_EQ(a->MoveTo(4), 0);
  EXPECT_STREQ(a->GetField("CASUpperPrice"), "    365.000");  // padded as written
  EXPECT_STREQ(a->GetField("SecurityID"), "00700");
  EXPECT_EQ(a->GetField("NominalPrice"), nullptr);  // not a field of MD405
  ASSERT_EQ(a->MoveTo(3), 0);
  EXPECT_STREQ(a->GetField("NominalPrice"), "     68.900");
  EXPECT_STREQ(a->GetField("SecTradingStatus"), "       0");  // numbers right-aligned
  EXPECT_EQ(a->GetField("NoSuchField"), nullptr);
  EXPECT_EQ(a->GetField(nullptr), nullptr);

  EXPECT_EQ(a->MoveTo(5), -1);  // a failed move leaves no current record
  EXPECT_EQ(a->GetRecordType(), nullptr);
  EXPECT_EQ(a->GetPosition(), 0);
  EXPECT_EQ(a->MoveTo(0), -1);
  EXPECT_EQ(a->MoveNext(), -1);

  ASSERT_EQ(a->ReadHeader(), 0);
  EXPECT_STREQ(a->GetHeaderField("TotNumTradeReports"), "    4");
  EXPECT_STREQ(a->GetHeaderField("MDTime"), "20261219-09:30:00.000");
  EXPECT_STREQ(a->GetHeaderField("MktStatus"), "     102");
  EXPECT_EQ(a->GetHeaderField("Nothing"), nullptr);
}

TEST_F(MarketAnalyzerTest, Utf16NamesWithAwkwardBytesStayIntactAndSoDoTheRecordsAfter) {
  // Units whose bytes are 00, 0A, 0D and 7C (the separator): 一 簀 U+0D0A U+0A7C, and a
  // full 16-unit name with no zero unit to end it.
  const std::string awkward = "一簀\xE0\xB4\x8A\xE0\xA9\xBC-W";
  const std::string full = "一二三四五六七八九十甲乙丙丁戊己";
  Analyzer a(Open(Mktdt({Quote("00001", "1.000", awkward), Quote("00002", "2.000", full),
                         Quote("00003", "3.000", "")},
                        "102", Tear::kNone, "\r\n")));  // CRLF line ends too
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_EQ(Units(a->GetField("Symbol")), u"一簀\u0D0A\u0A7C-W");
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_EQ(Units(a->GetField("Symbol")), u"一二三四五六七八九十甲乙丙丁戊己");
  EXPECT_STREQ(a->GetField("NominalPrice"), "      2.000");
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_STREQ(a->GetField("SecurityID"), "00003");
  EXPECT_EQ(Units(a->GetField("Symbol")), u"");
  EXPECT_STREQ(a->GetField("Timestamp"), "            ");
  EXPECT_EQ(a->MoveNext(), -1);
}

TEST_F(MarketAnalyzerTest, RefreshAnswersOncePerNewContent) {
  HqHandle h = Open(Mktdt({Quote("00700", "350.200")}));
  Analyzer a(h), b(h);
  EXPECT_NE(a->Refresh(), 0);  // first refresh of each object
  EXPECT_EQ(a->Refresh(), 0);
  EXPECT_NE(b->Refresh(), 0);
  WriteAtomically(path_, Mktdt({Quote("00700", "351.000")}));
  EXPECT_NE(a->Refresh(), 0);
  EXPECT_EQ(a->Refresh(), 0);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("NominalPrice"), "    351.000");
  EXPECT_NE(b->Refresh(), 0);  // b's own previous refresh saw the older content
  EXPECT_EQ(b->Refresh(), 0);
  // Rewritten with the same bytes: nothing new.
  WriteAtomically(path_, Mktdt({Quote("00700", "351.000")}));
  EXPECT_EQ(a->Refresh(), 0);
}

TEST_F(MarketAnalyzerTest, MoveFirstPicksUpSameSizeRewritesAMillisecondApart) {
  Analyzer a(Open(Mktdt({Quote("00700", "350.200")})));
  ASSERT_EQ(a->MoveFirst(), 0);
  for (const char* price : {"350.400", "350.600", "350.800"}) {
    WriteInPlace(path_, Mktdt({Quote("00700", price)}));  // same size, same second
    ASSERT_EQ(a->MoveFirst(), 0);
    EXPECT_EQ(std::string(a->GetField("NominalPrice")), std::string("    ") + price);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // next never changes the view: a walk reads one version.
  Analyzer b(handle_);
  ASSERT_EQ(b->MoveFirst(), 0);
  WriteAtomically(path_, Mktdt({Quote("00700", "1.000"), Quote("00005", "2.000")}));
  EXPECT_EQ(b->MoveNext(), -1);  // still the one-record version
  ASSERT_EQ(b->MoveTo(2), 0);    // a move to a position syncs
  EXPECT_STREQ(b->GetField("SecurityID"), "00005");
}

TEST_F(MarketAnalyzerTest, TornOrBrokenRewritesAreNeverAdopted) {
  Analyzer a(Open(Mktdt({Quote("00700", "350.200")})));
  ASSERT_NE(a->Refresh(), 0);
  const std::string bigger = Mktdt({Quote("00700", "999.000"), Quote("00005", "1.000")});
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"cut mid-record",
       Mktdt({Quote("00700", "999.000"), Quote("00005", "1.000")}, "102", Tear::kCutMidRecord)},
      {"no trailer", Mktdt({Quote("00700", "999.000")}, "102", Tear::kNoTrailer)},
      {"wrong checksum", Mktdt({Quote("00700", "999.000")}, "102", Tear::kBadChecksum)},
      {"wrong body length", Mktdt({Quote("00700", "999.000")}, "102", Tear::kBadBodyLength)},
      {"empty", ""},
      {"garbage", std::string("\x01\x02HEADER|\xFF\n", 11)},
      {"trailer only", bigger.substr(bigger.rfind("TRAILER"))},
      {"a byte past the trailer", bigger + "x"},
  };
  for (const auto& c : kCases) {
    WriteInPlace(path_, c.bytes);
    EXPECT_EQ(a->Refresh(), 0) << c.what;
    ASSERT_EQ(a->MoveFirst(), 0) << c.what;
    EXPECT_STREQ(a->GetField("NominalPrice"), "    350.200") << c.what;
    EXPECT_EQ(a->MoveNext(), -1) << c.what;
  }
  WriteInPlace(path_, bigger);  // complete again
  EXPECT_NE(a->Refresh(), 0);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("NominalPrice"), "    999.000");
}

TEST_F(MarketAnalyzerTest, VanishedFileOrADirectoryKeepsTheLastContent) {
  Analyzer a(Open(Mktdt({Quote("00700", "350.200"), Quote("00005", "68.900")})));
  ASSERT_EQ(a->MoveTo(2), 0);
  remove(path_.c_str());
  EXPECT_NE(a->Refresh(), 0);      // the object's first refresh, over the content it has
  EXPECT_EQ(a->GetPosition(), 2);  // refresh keeps the cursor index
  EXPECT_STREQ(a->GetField("SecurityID"), "00005");
  ASSERT_TRUE(std::filesystem::create_directory(path_));
  EXPECT_EQ(a->Refresh(), 0);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("SecurityID"), "00700");
  ASSERT_TRUE(std::filesystem::remove(path_));
  // A shorter version: the kept index stands past its end.
  WriteAtomically(path_, Mktdt({Quote("00388", "256.800")}));
  ASSERT_EQ(a->MoveTo(1), 0);
  ASSERT_EQ(a->MoveNext(), -1);
  WriteAtomically(path_, Mktdt({Quote("00388", "257.000")}));
  EXPECT_NE(a->Refresh(), 0);
  EXPECT_EQ(a->GetRecordType(), nullptr);
}

TEST_F(MarketAnalyzerTest, HqInitExRefusesWhatItCannotRead) {
  const auto [bad_template, other_name, torn] = WriteUnloadable();
  EXPECT_EQ(HqInitEx((dir_ + "missing.txt").c_str(), VANTOR_TEMPLATE), nullptr);
  EXPECT_EQ(HqInitEx(path_.c_str(), (dir_ + "missing.xml").c_str()), nullptr);
  EXPECT_EQ(HqInitEx(path_.c_str(), bad_template.c_str()), nullptr);
  EXPECT_EQ(HqInitEx(other_name.c_str(), VANTOR_TEMPLATE), nullptr);  // no layout matches
  EXPECT_EQ(HqInitEx(torn.c_str(), VANTOR_TEMPLATE), nullptr);
  EXPECT_EQ(HqInitEx(dir_.c_str(), VANTOR_TEMPLATE), nullptr);
  EXPECT_EQ(HqInitEx(nullptr, VANTOR_TEMPLATE), nullptr);
  EXPECT_EQ(NewAnalyzeEx(nullptr), nullptr);
  FreeAnalyzeEx(nullptr);
  HqUninitEx(nullptr);
}

TEST_F(MarketAnalyzerTest, ObjectsOutliveTheirHandle) {
  HqHandle h = Open(Mktdt({Quote("00700", "350.200")}));
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  HqUninitEx(h);
  handle_ = nullptr;
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("SecurityID"), "00700");
  FreeAnalyzeEx(a);
}

// Two walkers and a refresher on one handle while the file is rewritten (run under TSan).
TEST_F(MarketAnalyzerTest, ReadersOnSeveralThreads) {
  std::vector<Values> rows;
  for (int i = 0; i < 200; ++i) rows.push_back(Quote(std::to_string(10000 + i), "1.000"));
  HqHandle h = Open(Mktdt(rows));
  std::atomic<bool> stop{false};
  std::atomic<int> walks{0};
  auto walker = [&] {
    Analyzer a(h);
    while (!stop.load()) {
      a->LockReload();
      a->Refresh();
      a->UnlockReload();
      if (a->MoveFirst() != 0) continue;
      // Every walk sees one whole version: all its prices are equal.
      std::string first = a->GetField("NominalPrice");
      int n = 0;
      do {
        EXPECT_EQ(first, a->GetField("NominalPrice"));
        ++n;
      } while (a->MoveNext() == 0);
      EXPECT_EQ(n, 200);
      walks.fetch_add(1);
    }
  };
  vantor::test::TestThreads threads(&stop);
  threads.Start(walker);
  threads.Start(walker);
  threads.Start([&] {  // the refresher
    Analyzer a(h);
    while (!stop.load()) {
      a->Refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int v = 2; v < 30; ++v) {
    std::vector<Values> next;
    for (int i = 0; i < 200; ++i)
      next.push_back(Quote(std::to_string(10000 + i), std::to_string(v) + ".000"));
    WriteAtomically(path_, Mktdt(next));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(vantor::test::WaitUntil("ten walks", [&] { return walks.load() >= 10; }));
  threads.JoinAll();
}

}  // namespace

namespace {

// A widened layout lets values longer than the exchange's widths through, for the plug-in's
// own length checks.
TEST_F(MarketAnalyzerTest, WidenedLayoutCarriesLongerValues) {
  FixedFile f;
  f.header = {{"MktStatus", "102"}};
  f.records = {Quote("00700", "123456789.123")};  // 13 characters
  ASSERT_NE(OpenWithWiderPrices(f), nullptr);
  Analyzer a(handle_);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("NominalPrice"), " 123456789.123");
  // The exchange's own layout cannot hold it.
  std::string bytes, error;
  EXPECT_FALSE(vantor::gen::WriteFixedFile(LayoutOf(ShippedTemplate(), "mktdt04"), f, Tear::kNone,
                                           &bytes, &error));
}

TEST(SampleDataTest, EveryFileOfTheSampleDayLoads) {
  const std::string dir = VANTOR_DATA_DIR "/";
  HqHandle mktdt = HqInitEx((dir + "mktdt04.txt").c_str(), VANTOR_TEMPLATE);
  HqHandle trdses = HqInitEx((dir + "trdses04.txt").c_str(), VANTOR_TEMPLATE);
  ASSERT_NE(mktdt, nullptr);
  ASSERT_NE(trdses, nullptr);
  IMarketAnalyzer* m = NewAnalyzeEx(mktdt);
  IMarketAnalyzer* s = NewAnalyzeEx(trdses);
  ASSERT_EQ(m->MoveFirst(), 0);
  int counts[3] = {0, 0, 0};
  std::map<std::string, std::u16string> names;  // MD401 SecurityID -> Symbol
  do {
    std::string type = m->GetRecordType();
    counts[type == "MD401" ? 0 : type == "MD404" ? 1 : 2]++;
    if (type == "MD401") names[m->GetField("SecurityID")] = Units(m->GetField("Symbol"));
  } while (m->MoveNext() == 0);
  EXPECT_EQ(counts[0], 36);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 36);
  EXPECT_STREQ(m->GetHeaderField("TotNumTradeReports"), "   73");
  // Names whose units hold 0x0A, 0x0D or 0x7C read whole.
  EXPECT_EQ(names["02607"], u"上海医药");
  EXPECT_EQ(names["02196"], u"复星医药");
  EXPECT_EQ(names["01385"], u"上海复旦");
  EXPECT_EQ(names["02883"], u"中海油田服务");
  EXPECT_EQ(names["01810"], u"小米集团-W");
  ASSERT_EQ(s->MoveFirst(), 0);
  EXPECT_STREQ(s->GetRecordType(), "MD402");
  FreeAnalyzeEx(m);
  FreeAnalyzeEx(s);
  HqUninitEx(mktdt);
  HqUninitEx(trdses);
  for (const char* name : {"reff041219.txt", "zxjc1219.txt", "exra041219.txt"}) {
    RefHandle h = InitAnalyze((dir + name).c_str(), VANTOR_TEMPLATE);
    EXPECT_NE(h, 0u) << name;
    UninitAnalyze(h);
  }
}

}  // namespace

namespace {}  // namespace

namespace {

using vantor::analyzer::FileHooks;
using vantor::analyzer::FileStamp;

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int64_t kEvenSecond = 1800000000 * kSecond;  // 2027-01-15 08:00:00 UTC

// The analyzers' clock, and the modification time every file shows, as the test sets them;
// the reads the analyzers make, counted.
class ControlledTime {
 public:
  explicit ControlledTime(int64_t now_ns, int64_t mtime_ns = kRealTime)
      : now_(now_ns), mtime_(mtime_ns) {
    hooks_.now_ns = [this] { return now_.load(); };
    hooks_.adjust_stamp = [this](FileStamp* stamp) {
      if (mtime_.load() != kRealTime) stamp->mtime_ns = mtime_.load();
    };
    hooks_.on_read = [this](const std::string&) { reads_.fetch_add(1); };
    vantor::analyzer::SetFileHooksForTesting(&hooks_);
  }
  ~ControlledTime() { vantor::analyzer::SetFileHooksForTesting(nullptr); }
  ControlledTime(const ControlledTime&) = delete;
  ControlledTime& operator=(const ControlledTime&) = delete;

  static constexpr int64_t kRealTime = INT64_MIN;  // the file system's own times

  int64_t now() const { return now_.load(); }
  void Advance(int64_t ns) { now_.fetch_add(ns); }
  int reads() const { return reads_.load(); }

 private:
  FileHooks hooks_;
  std::atomic<int64_t> now_;
  std::atomic<int64_t> mtime_;
  std::atomic<int> reads_{0};
};

// A file system that keeps whole seconds, or even seconds only, gives every rewrite within
// that time the same stamp: a handle that learns so from the stamps it sees reads a file
// again (at most every 100 ms) until the file's time is a whole step plus a margin old, then
// trusts the stamp and reads no more.
TEST_F(MarketAnalyzerTest, SameSizeRewritesWithinOneCoarseTimestampAreSeen) {
  const struct {
    const char* what;
    int64_t mtime;    // the time every version shows
    int64_t read_at;  // when the handle first reads it
    bool trusted;     // the stamp is trusted at once: no read again
  } kCases[] = {
      {"whole seconds, 0.5 s later", kEvenSecond + kSecond, kEvenSecond + kSecond + 500 * kMs,
       false},
      {"whole seconds, 1.1 s later", kEvenSecond + kSecond, kEvenSecond + 2100 * kMs, false},
      {"whole seconds, 1.5 s later", kEvenSecond + kSecond, kEvenSecond + 2500 * kMs, true},
      {"even seconds, 1.5 s later", kEvenSecond, kEvenSecond + 1500 * kMs, false},
      {"even seconds, 2.1 s later", kEvenSecond, kEvenSecond + 2100 * kMs, false},
      {"even seconds, 2.5 s later", kEvenSecond, kEvenSecond + 2500 * kMs, true},
      {"sub-second, 0.1 s later", kEvenSecond + 123456789, kEvenSecond + 223456789, false},
      {"sub-second, 0.3 s later", kEvenSecond + 123456789, kEvenSecond + 423456789, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ControlledTime time(c.read_at, c.mtime);
    Analyzer a(Open(Mktdt({Quote("00700", "350.200")})));
    ASSERT_EQ(Price(a.a), "    350.200");
    const int reads = time.reads();
    WriteInPlace(path_, Mktdt({Quote("00700", "350.400")}));  // same size, same stamp
    time.Advance(100 * kMs);
    EXPECT_EQ(Price(a.a), c.trusted ? "    350.200" : "    350.400");
    EXPECT_EQ(time.reads() - reads, c.trusted ? 0 : 1);
    HqUninitEx(handle_);
    handle_ = nullptr;
  }
}

// The window follows the stamp the file shows now, not the first ones: once its stamps turn
// from fractions of a second to whole seconds (a writer that copies a coarse file system's
// times, a mount whose server changed), a rewrite of the same size within the same whole
// second is read; once they show fractions again, the narrow window is back and such a stamp
// is trusted a quarter second after its read.
TEST_F(MarketAnalyzerTest, TheRacyWindowFollowsTheStampsTheFileShowsNow) {
  const int64_t first = kEvenSecond + 123456700;  // in 100 ns steps: NTFS keeps them too
  ControlledTime time(first + 500 * kMs);         // the file system's own stamps, set below
  auto write = [&](const std::string& price, int64_t mtime) {
    WriteInPlace(path_, Mktdt({Quote("00700", price)}));
    ASSERT_TRUE(vantor::host_os::SetModifiedTime(path_, mtime)) << path_;
  };
  write("350.200", first);
  handle_ = HqInitEx(path_.c_str(), VANTOR_TEMPLATE);
  ASSERT_NE(handle_, nullptr);
  Analyzer a(handle_);
  ASSERT_EQ(Price(a.a), "    350.200");
  const struct {
    const char* what;
    int64_t mtime;    // of a new version, and then of a rewrite of the same size
    int64_t read_at;  // when the new version is read (the rewrite is looked for 0.2 s later)
    bool read;        // the rewrite is read (else its stamp is trusted: no read)
  } kSteps[] = {
      {"a fraction of a second, read 0.5 s later", kEvenSecond + kSecond + 234567800,
       kEvenSecond + 1734567800, false},
      {"a whole odd second, read 0.5 s later", kEvenSecond + 3 * kSecond, kEvenSecond + 3500 * kMs,
       true},
      {"a whole odd second, read 1.5 s later", kEvenSecond + 5 * kSecond, kEvenSecond + 6500 * kMs,
       false},
      {"a whole even second, read 1.5 s later", kEvenSecond + 8 * kSecond, kEvenSecond + 9500 * kMs,
       true},
      {"a whole even second, read 2.5 s later", kEvenSecond + 12 * kSecond,
       kEvenSecond + 14500 * kMs, false},
      {"a whole odd second again, read 0.5 s later", kEvenSecond + 17 * kSecond,
       kEvenSecond + 17500 * kMs, true},
      {"a fraction again, read 0.5 s later", kEvenSecond + 20 * kSecond + 5000,
       kEvenSecond + 20500005000, false},
  };
  int serial = 0;
  auto price = [&serial] { return std::to_string(351 + serial++) + ".000"; };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    const std::string adopted = price(), rewritten = price();
    time.Advance(step.read_at - time.now());
    write(adopted, step.mtime);
    ASSERT_EQ(Price(a.a), "    " + adopted);  // a new stamp: read
    const int reads = time.reads();
    write(rewritten, step.mtime);  // the same size and the same stamp
    time.Advance(200 * kMs);
    EXPECT_EQ(Price(a.a), "    " + (step.read ? rewritten : adopted));
    EXPECT_EQ(time.reads() - reads, step.read ? 1 : 0);
  }
}

// A file dated in the future (a writer's clock ahead of ours) is never trusted by its stamp:
// read again, but at most once per 100 ms however often it is asked for, and a rewrite that
// keeps its size and time is seen within those 100 ms. (On the stamps alone: a live change
// watch proves it unchanged without reading it.)
TEST_F(MarketAnalyzerTest, AFileDatedInTheFutureIsReadAtMostEvery100Ms) {
  const vantor::analyzer::WatchMode off = vantor::analyzer::WatchMode::kOff;
  vantor::analyzer::SetWatchModeForTesting(&off);
  struct Restore {
    ~Restore() { vantor::analyzer::SetWatchModeForTesting(nullptr); }
  } restore;
  const int64_t start = kEvenSecond + 400 * kMs;
  ControlledTime time(start, start + 3600 * kSecond);
  Analyzer a(Open(Mktdt({Quote("00700", "350.200")})));
  ASSERT_NE(a->Refresh(), 0);
  const int loaded = time.reads();
  std::vector<int64_t> read_at;
  int seen = time.reads();
  for (int step = 0; step < 200; ++step) {  // 2 s of calls, one every 10 ms
    time.Advance(10 * kMs);
    ASSERT_EQ(a->MoveTo(1), 0);
    EXPECT_EQ(a->Refresh(), 0);  // nothing new: the same bytes every time
    if (time.reads() != seen) read_at.push_back(time.now());
    seen = time.reads();
  }
  ASSERT_EQ(time.reads() - loaded, 20);
  for (size_t i = 1; i < read_at.size(); ++i) EXPECT_GE(read_at[i] - read_at[i - 1], 100 * kMs);

  WriteInPlace(path_, Mktdt({Quote("00700", "350.400")}));
  ASSERT_TRUE(vantor::test::WaitUntil("the rewrite seen", [&] {
    time.Advance(10 * kMs);
    return Price(a.a) == "    350.400";
  }));
  EXPECT_LE(time.now() - read_at.back(), 110 * kMs);
}

// Every content refused keeps why, under a serial never given twice, with how long it has
// stood unchanged; the refusal is dropped once a content is adopted.
TEST_F(MarketAnalyzerTest, RefusalsSayWhyAndHowLongTheContentStood) {
  ControlledTime time(kEvenSecond, ControlledTime::kRealTime);
  const HqExtensions& ext = Extensions();
  ASSERT_GE(ext.size, sizeof(HqExtensions));
  HqHandle h = Open(Mktdt({Quote("00700", "350.200")}));
  Analyzer a(h);
  HqRefusal r;
  memset(&r, 'x', sizeof(r));
  EXPECT_NE(ext.LastRefusal(h, &r), 0);
  EXPECT_EQ(r.serial, 0u);

  auto refused = [&](const std::string& bytes, const char* in_force = "    350.200") {
    WriteAtomically(path_, bytes);
    time.Advance(100 * kMs);
    EXPECT_EQ(Price(a.a), in_force);  // the content in force stays
    EXPECT_EQ(ext.LastRefusal(h, &r), 0);
    return r;
  };
  const HqRefusal torn = refused(Mktdt({Quote("00700", "351.000")}, "102", Tear::kNoTrailer));
  EXPECT_STREQ(torn.reason, "no trailer line");
  EXPECT_NE(torn.serial, 0u);
  EXPECT_EQ(torn.unchanged_ms, 0u);
  for (int step = 1; step <= 15; ++step) {  // looked at again and again, read again: the same
    time.Advance(100 * kMs);
    ASSERT_EQ(Price(a.a), "    350.200");
    ASSERT_EQ(ext.LastRefusal(h, &r), 0);
    EXPECT_EQ(r.serial, torn.serial);
    EXPECT_EQ(r.unchanged_ms, static_cast<unsigned>(100 * step));
  }
  const HqRefusal bad_sum = refused(Mktdt({Quote("00700", "351.000")}, "102", Tear::kBadChecksum));
  EXPECT_STREQ(bad_sum.reason, "CheckSum does not match");
  EXPECT_GT(bad_sum.serial, torn.serial);
  EXPECT_EQ(bad_sum.unchanged_ms, 0u);

  WriteAtomically(path_, Mktdt({Quote("00700", "352.000")}));
  time.Advance(100 * kMs);
  EXPECT_EQ(Price(a.a), "    352.000");
  EXPECT_NE(ext.LastRefusal(h, &r), 0);
  EXPECT_EQ(r.serial, 0u);
  const HqRefusal again =
      refused(Mktdt({Quote("00700", "353.000")}, "102", Tear::kNoTrailer), "    352.000");
  EXPECT_GT(again.serial, bad_sum.serial);  // a new number, even for the same reason

  // The content in force back in place: nothing refused any more.
  WriteAtomically(path_, Mktdt({Quote("00700", "352.000")}));
  time.Advance(100 * kMs);
  EXPECT_EQ(Price(a.a), "    352.000");
  EXPECT_NE(ext.LastRefusal(h, &r), 0);
  EXPECT_NE(ext.LastRefusal(nullptr, &r), 0);
  EXPECT_NE(ext.LastRefusal(h, nullptr), 0);
}

TEST_F(MarketAnalyzerTest, EachRefusedContentSaysWhatIsWrongWithIt) {
  ControlledTime time(kEvenSecond, ControlledTime::kRealTime);
  const HqExtensions& ext = Extensions();
  const std::string good = Mktdt({Quote("00700", "350.200"), Quote("00005", "68.900")});
  HqHandle h = Open(good);
  Analyzer a(h);
  std::string shifted = good;  // line 3's SecurityID one byte short: 0000|5 for 00005|
  const size_t line3 = shifted.find("\nMD401|00005|") + 1;
  std::swap(shifted[line3 + 10], shifted[line3 + 11]);  // the same bytes: the same CheckSum
  std::string long_field = good;                        // line 2's last field runs over its width
  long_field.insert(long_field.find('\n', long_field.find("MD401|00700|")), "9");
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"no trailer", Mktdt({Quote("00700", "1.000")}, "102", Tear::kNoTrailer), "no trailer line"},
      {"cut mid-record", Mktdt({Quote("00700", "1.000")}, "102", Tear::kCutMidRecord),
       "no trailer line"},
      {"wrong checksum", Mktdt({Quote("00700", "1.000")}, "102", Tear::kBadChecksum),
       "CheckSum does not match"},
      {"wrong body length", Mktdt({Quote("00700", "1.000")}, "102", Tear::kBadBodyLength),
       "BodyLength does not match the body"},
      {"more records declared", WithHeaderField(good, "TotNumTradeReports", "3"),
       "record count 3 in the header, 2 in the body"},
      {"fewer records declared", WithHeaderField(good, "TotNumTradeReports", "1"),
       "record count 1 in the header, 2 in the body"},
      {"no count", WithHeaderField(good, "TotNumTradeReports", ""),
       "record count (blank) in the header, 2 in the body"},
      {"a field one byte short", shifted,
       "malformed MD401 record at line 3: SecurityID is not 5 bytes wide"},
      {"a field one byte long", long_field,
       "malformed MD401 record at line 2: Timestamp is not 12 bytes wide"},
      {"garbage", "\x01\x02HEADER|\xFF\n", "no header line"},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + good,
       "a UTF-8 byte-order mark before the header line"},
      {"a UTF-16 byte-order mark", "\xFF\xFE" + good,
       "a UTF-16LE byte-order mark before the header line"},
      {"a UTF-16 byte-order mark, big-endian", "\xFE\xFF" + good,
       "a UTF-16BE byte-order mark before the header line"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", "a UTF-8 byte-order mark before the header line"},
      {"a byte past the trailer", good + "x", "bytes after the trailer line"},
  };
  for (const auto& c : kCases) {
    WriteAtomically(path_, c.bytes);
    time.Advance(100 * kMs);
    EXPECT_EQ(Price(a.a), "    350.200") << c.what;
    HqRefusal r;
    ASSERT_EQ(ext.LastRefusal(h, &r), 0) << c.what;
    EXPECT_STREQ(r.reason, c.reason) << c.what;
  }
  // A count that agrees is no refusal.
  WriteAtomically(path_, WithHeaderField(good, "TotNumTradeReports", "2"));
  time.Advance(100 * kMs);
  EXPECT_EQ(Price(a.a), "    350.200");
  HqRefusal r;
  EXPECT_NE(ext.LastRefusal(h, &r), 0);
}

// What stands at the file's path instead of a file: refused by what it is, never opened (a
// FIFO without a writer would block the open) nor read (a device has no end).
TEST_F(MarketAnalyzerTest, WhatIsNoRegularFileIsRefusedUnread) {
  const HqExtensions& ext = Extensions();
  HqHandle h = Open(Mktdt({Quote("00700", "350.200")}));
  Analyzer a(h);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a directory", [&] { std::filesystem::create_directory(path_); },
       "not a regular file (a directory)"},
  };
#if !defined(_WIN32)
  std::unique_ptr<vantor::test::BoundSocket> socket;
  cases.push_back(
      {"a FIFO", [&] { vantor::test::MakeFifo(path_); }, "not a regular file (a FIFO)"});
  cases.push_back({"a device", [&] { std::filesystem::create_symlink("/dev/zero", path_); },
                   "not a regular file (a character device)"});
  cases.push_back({"a socket", [&] { socket.reset(new vantor::test::BoundSocket(path_)); },
                   "not a regular file (a socket)"});
#endif
  for (const Case& c : cases) {
    std::filesystem::remove(path_);
    c.make();
    std::string price;
    HqRefusal r = {};
    int refused = -1;
    char why[200] = "";
    HqHandle other = nullptr;
    auto look = [&] {
      price = Price(a.a);
      refused = ext.LastRefusal(h, &r);
      other = ext.InitWithReason(path_.c_str(), VANTOR_TEMPLATE, why, sizeof(why));
    };
#if defined(_WIN32)
    look();
#else
    EXPECT_TRUE(vantor::test::ReturnsWithoutBlocking(path_, look)) << c.what;
#endif
    EXPECT_EQ(price, "    350.200") << c.what;
    ASSERT_EQ(refused, 0) << c.what;
    EXPECT_STREQ(r.reason, c.reason) << c.what;
    EXPECT_EQ(other, nullptr) << c.what;
    EXPECT_STREQ(why, c.reason) << c.what;
    std::filesystem::remove(path_);
  }
  WriteAtomically(path_, Mktdt({Quote("00700", "351.000")}));
  EXPECT_EQ(Price(a.a), "    351.000");
}

// A file larger than its layout can hold is refused by its size, unread; one that grows past
// the bound while it is read, by the bytes read.
TEST_F(MarketAnalyzerTest, FilesLargerThanTheirLayoutAllowsAreRefused) {
  const HqExtensions& ext = Extensions();
  static const vantor::analyzer::Template t = ShippedTemplate();
  const uint64_t most = vantor::analyzer::MaxFileBytes(LayoutOf(t, "mktdt04"));
  HqHandle h = Open(Mktdt({Quote("00700", "350.200")}));
  Analyzer a(h);
  const std::string big = dir_ + "mktdt04_big.txt";
  WriteAtomically(big, Mktdt({Quote("00700", "351.000")}));
  std::filesystem::resize_file(big, most + 1);  // sparse: no disk taken, nothing to read
  std::filesystem::rename(big, path_);
  EXPECT_EQ(Price(a.a), "    350.200");
  HqRefusal r;
  ASSERT_EQ(ext.LastRefusal(h, &r), 0);
  const std::string reason =
      "too large: " + std::to_string(most + 1) + " bytes, at most " + std::to_string(most);
  EXPECT_EQ(r.reason, reason);
  char why[200];
  EXPECT_EQ(ext.InitWithReason(path_.c_str(), VANTOR_TEMPLATE, why, sizeof(why)), nullptr);
  EXPECT_EQ(why, reason);

  // Growing while being read: the bytes past the bound are never kept.
  WriteAtomically(big, std::string(1000, 'x'));
  vantor::analyzer::ReadOptions options;
  options.max_bytes = 1500;
  int pieces = 0;
  options.on_bytes = [&](const char*, size_t) {
    if (pieces++ == 0)
      std::ofstream(big, std::ios::binary | std::ios::app) << std::string(1000, 'y');
  };
  vantor::analyzer::ByteBuffer bytes;
  std::string error;
  EXPECT_EQ(vantor::analyzer::ReadBytes(big, &bytes, options, &error),
            vantor::analyzer::ReadStatus::kRefused);
  EXPECT_EQ(error, "too large: 2000 bytes, at most 1500");
  EXPECT_EQ(bytes.size(), 0u);
  // Just fitting, and with no bound at all: every byte that came is kept.
  for (uint64_t bound : {uint64_t{2000}, UINT64_MAX}) {
    WriteAtomically(big, std::string(1000, 'x'));
    pieces = 0;
    options.max_bytes = bound;
    bytes = vantor::analyzer::ByteBuffer();  // a buffer that has to grow
    EXPECT_EQ(vantor::analyzer::ReadBytes(big, &bytes, options, &error),
              vantor::analyzer::ReadStatus::kOk)
        << bound;
    EXPECT_EQ(bytes.view(), std::string(1000, 'x') + std::string(1000, 'y')) << bound;
  }
}

TEST_F(MarketAnalyzerTest, InitWithReasonSaysWhyThereIsNoHandle) {
  const HqExtensions& ext = Extensions();
  const auto [bad_template, other_name, torn] = WriteUnloadable();
  std::string reference = dir_ + "reff041219.txt";
  WriteAtomically(reference, "R0401|00700\n");
  const struct {
    std::string path;
    std::string tmpl;
    std::string reason;  // how it begins
  } kCases[] = {
      {dir_ + "mktdt04_missing.txt", VANTOR_TEMPLATE, "cannot be opened: no such file"},
      {path_, dir_ + "missing.xml", "cannot open template"},
      {path_, bad_template, "template: "},
      {other_name, VANTOR_TEMPLATE, "no layout of the template matches the file name quotes.txt"},
      {reference, VANTOR_TEMPLATE, "the layout reff04 is not a fixed-width one"},
      {torn, VANTOR_TEMPLATE, "no trailer line"},
  };
  for (const auto& c : kCases) {
    char why[200] = "";
    EXPECT_EQ(ext.InitWithReason(c.path.c_str(), c.tmpl.c_str(), why, sizeof(why)), nullptr)
        << c.path;
    EXPECT_EQ(std::string(why).substr(0, c.reason.size()), c.reason) << c.path << ": " << why;
  }
  char tiny[8];
  EXPECT_EQ(ext.InitWithReason(torn.c_str(), VANTOR_TEMPLATE, tiny, sizeof(tiny)), nullptr);
  EXPECT_STREQ(tiny, "no trai");  // cut to fit, terminated
  EXPECT_EQ(ext.InitWithReason(nullptr, VANTOR_TEMPLATE, tiny, sizeof(tiny)), nullptr);
  EXPECT_EQ(ext.InitWithReason(torn.c_str(), VANTOR_TEMPLATE, nullptr, 0), nullptr);
  HqHandle h = ext.InitWithReason(path_.c_str(), VANTOR_TEMPLATE, tiny, sizeof(tiny));
  ASSERT_NE(h, nullptr);
  HqUninitEx(h);
}

// Field widths as the layout declares them (a widened template's own), and the length of a
// value as it is handed over: a UTF-16 name's bytes up to its zero unit.
TEST_F(MarketAnalyzerTest, DeclaredFieldAndFieldLengthFollowTheLayout) {
  const HqExtensions& ext = Extensions();
  FixedFile f;
  f.header = {{"MktStatus", "102"}};
  f.records = {Quote("00700", "1.000", "腾讯控股"),
               Quote("00005", "2.000", ""),
               Quote("00388", "3.000", "一二三四五六七八九十甲乙丙丁戊己"),
               {{"MDStreamID", "MD404"}, {"SecurityID", "00700"}}};
  ASSERT_NE(OpenWithWiderPrices(f), nullptr);

  const struct {
    const char* type;
    const char* field;
    int width;
    int utf16;
  } kDeclared[] = {
      {"MD401", "Symbol", 32, 1},         {"MD401", "SecurityID", 5, 0},
      {"MD401", "NominalPrice", 14, 0},   {"MD404", "VCMRefPrice", 11, 0},
      {"MD405", "OrdImbDirection", 1, 0}, {"HEADER", "TotNumTradeReports", 5, 0},
      {"TRAILER", "CheckSum", 3, 0},
  };
  for (const auto& s : kDeclared) {
    int width = -1, utf16 = -1;
    ASSERT_EQ(ext.DeclaredField(handle_, s.type, s.field, &width, &utf16), 0) << s.field;
    EXPECT_EQ(width, s.width) << s.field;
    EXPECT_EQ(utf16, s.utf16) << s.field;
  }
  int width = -1, utf16 = -1;
  for (const auto& [type, field] :
       std::vector<std::pair<const char*, const char*>>{{"MD401", "VCMRefPrice"},
                                                        {"MD40", "SecurityID"},
                                                        {"MD4011", "SecurityID"},
                                                        {"MD402", "ThresholdAmount"},
                                                        {"MD401", ""}}) {
    EXPECT_NE(ext.DeclaredField(handle_, type, field, &width, &utf16), 0) << type << " " << field;
  }
  EXPECT_NE(ext.DeclaredField(handle_, nullptr, "Symbol", &width, &utf16), 0);
  EXPECT_NE(ext.DeclaredField(nullptr, "MD401", "Symbol", &width, &utf16), 0);
  EXPECT_EQ(ext.DeclaredField(handle_, "MD401", "Symbol", nullptr, nullptr), 0);

  Analyzer a(handle_);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_EQ(ext.FieldLength(a.a, "Symbol"), 8);  // four units
  EXPECT_EQ(ext.FieldLength(a.a, "NominalPrice"), 14);
  EXPECT_EQ(ext.FieldLength(a.a, "SecurityID"), 5);
  EXPECT_EQ(ext.FieldLength(a.a, "VCMRefPrice"), -1);
  EXPECT_EQ(ext.FieldLength(a.a, nullptr), -1);
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_EQ(ext.FieldLength(a.a, "Symbol"), 0);
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_EQ(ext.FieldLength(a.a, "Symbol"), 32);  // all 16 units, no zero unit in the file
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_EQ(ext.FieldLength(a.a, "VCMRefPrice"), 11);
  EXPECT_EQ(ext.FieldLength(a.a, "NominalPrice"), -1);
  EXPECT_NE(a->MoveNext(), 0);
  EXPECT_EQ(ext.FieldLength(a.a, "SecurityID"), -1);  // past the end
  EXPECT_EQ(ext.FieldLength(nullptr, "SecurityID"), -1);
}

}  // namespace
