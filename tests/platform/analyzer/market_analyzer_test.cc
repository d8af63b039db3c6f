#include "external/market_analyzer.h"
#include "external/ref_analyzer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/analyzer/market_file.h"
#include "platform/sim/generator.h"
#include "tests/platform/analyzer/files.h"
#include "tests/wait.h"

namespace {

using vantor::gen::FixedFile;
using vantor::gen::Tear;
using vantor::gen::Values;

Values Quote(const std::string& code, const std::string& price, const std::string& name = "名") {
  return {{"MDStreamID", "MD401"}, {"SecurityID", code},    {"Symbol", name},
          {"NominalPrice", price}, {"PreClosePx", "1.000"}, {"SecTradingStatus", "0"}};
}

std::string Mktdt(const std::vector<Values>& records, const std::string& status = "102",
                  Tear tear = Tear::kNone, const std::string& line_end = "\n") {
  static const vantor::analyzer::Template t = ShippedTemplate();
  FixedFile f;
  f.header = {{"Version", "MTP1.00"}, {"MDTime", "20261219-09:30:00.000"}, {"MktStatus", status}};
  f.records = records;
  f.line_end = line_end;
  std::string out, error;
  EXPECT_TRUE(vantor::gen::WriteFixedFile(LayoutOf(t, "mktdt04"), f, tear, &out, &error)) << error;
  return out;
}

struct Analyzer {
  Analyzer(HqHandle h) : a(NewAnalyzeEx(h)) {}
  ~Analyzer() { FreeAnalyzeEx(a); }
  IMarketAnalyzer* operator->() const { return a; }
  IMarketAnalyzer* a;
};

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
  WriteAtomically(path_, Mktdt({Quote("00700", "350.200")}));
  std::string bad_template = dir_ + "bad.xml";
  WriteAtomically(bad_template, "<hqtemplate><file name=");
  std::string other_name = dir_ + "quotes.txt";
  WriteAtomically(other_name, Mktdt({Quote("00700", "350.200")}));
  std::string torn = dir_ + "mktdt04_torn.txt";
  WriteAtomically(torn, Mktdt({Quote("00700", "350.200")}, "102", Tear::kNoTrailer));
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
  vantor::analyzer::Template t = ShippedTemplate();
  ASSERT_TRUE(vantor::analyzer::WidenField(&t, "mktdt04", "NominalPrice", 14));
  std::string xml_path = dir_ + "wide.xml";
  WriteAtomically(xml_path, vantor::analyzer::TemplateXml(t));
  FixedFile f;
  f.header = {{"MktStatus", "102"}};
  f.records = {Quote("00700", "123456789.123")};  // 13 characters
  std::string bytes, error;
  ASSERT_TRUE(vantor::gen::WriteFixedFile(LayoutOf(t, "mktdt04"), f, Tear::kNone, &bytes, &error))
      << error;
  WriteAtomically(path_, bytes);
  handle_ = HqInitEx(path_.c_str(), xml_path.c_str());
  ASSERT_NE(handle_, nullptr);
  Analyzer a(handle_);
  ASSERT_EQ(a->MoveFirst(), 0);
  EXPECT_STREQ(a->GetField("NominalPrice"), " 123456789.123");
  // The exchange's own layout cannot hold it.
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

namespace {

// The digest taken while a file is read, in pieces of whatever sizes the reads return, is
// the digest of the whole: the fingerprint of any other content differs, and the sum is the
// sum of the bytes.
TEST(MarketFileDigestTest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  using vantor::analyzer::MarketFile;
  std::string bytes;
  vantor::gen::Rng rng(3);
  for (int i = 0; i < 10007; ++i) bytes.push_back(static_cast<char>(rng.Below(256)));
  uint32_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  const MarketFile::Digest whole = MarketFile::DigestOf(bytes.data(), bytes.size());
  EXPECT_EQ(whole.sum, sum);
  for (size_t piece : {1, 7, 31, 32, 33, 100, 4096}) {
    MarketFile::Digester digester;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      digester.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    const MarketFile::Digest pieces = digester.Finish();
    EXPECT_EQ(pieces.fingerprint, whole.fingerprint) << piece;
    EXPECT_EQ(pieces.sum, whole.sum) << piece;
  }
  // One byte changed anywhere, or one byte fewer: another fingerprint.
  for (size_t at : {size_t{0}, size_t{31}, size_t{5000}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(MarketFile::DigestOf(changed.data(), changed.size()).fingerprint, whole.fingerprint)
        << at;
  }
  EXPECT_NE(MarketFile::DigestOf(bytes.data(), bytes.size() - 1).fingerprint, whole.fingerprint);
}

}  // namespace
