#include <gtest/gtest.h>
#include <stddef.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/host_link.h"
#include "tests/realtime/pass_fixture.h"

namespace {

using Row = FakeAnalyzer::Row;

Row Quote(const std::string& code, const std::u16string& name = u"腾讯控股") {
  Row r = FakeAnalyzer::Quote(code, " 350.200 ");
  r["Symbol"] = FakeAnalyzer::Units(name);
  r["SymbolEn"] = "TENCENT";
  r["BuyPrice1"] = "350.000";
  r["SellPrice1"] = "350.400";
  r["BuyVolume1"] = "1000";
  r["SellVolume1"] = "1200";
  return r;
}

Row Priced(const std::string& code, const std::string& price) {
  Row r = Quote(code);
  r["NominalPrice"] = price;
  return r;
}

class RequestsTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    mktdt_.m_sz391Analyze = &quotes_;
    mktdt_.m_sz392Analyze = &session_;
    mktdt_.m_mktdt.ready.store(true);
    mktdt_.m_trdses.ready.store(true);
    char today[] = "20261219";
    memcpy(mktdt_.m_trdses.date, today, 9);  // prepared today: the day check passes
    v33_ = NewPacker(33);
    v33_->AddRef();
  }
  void TearDown() override {
    mktdt_.m_sz391Analyze = nullptr;
    mktdt_.m_sz392Analyze = nullptr;
    v33_->Release();
    PassTest::TearDown();
  }

  // A 391 request's reply, decoded.
  Sent Ask(const char* code, bool quick = false) {
    int length = 391;
    intptr_t buffer = mktdt_.Demand391(code, 0, &length, v33_, quick);
    Sent s{391, {}};
    EXPECT_NE(buffer, 0);
    EXPECT_TRUE(vantor::sdk::DecodeTable(reinterpret_cast<const void*>(buffer),
                                         static_cast<size_t>(length), &s.table, nullptr));
    return s;
  }
  Sent Ask392() {
    int length = 392;
    intptr_t buffer = mktdt_.Demand392(0, nullptr, &length, v33_);
    Sent s{392, {}};
    EXPECT_NE(buffer, 0);
    EXPECT_TRUE(vantor::sdk::DecodeTable(reinterpret_cast<const void*>(buffer),
                                         static_cast<size_t>(length), &s.table, nullptr));
    return s;
  }

  IPacker* v33_ = nullptr;
};

TEST_F(RequestsTest, IndexPositionsCountEveryRecord) {
  SetQuotes({Quote("A"),
             {{"type", "MD404"}, {"SecurityID", "X"}},
             Quote("B"),
             Limits("A"),
             {{"type", "MD401"}},
             Quote("C"),
             Quote("B")});
  mktdt_.UpDate391Map();
  EXPECT_EQ(mktdt_.Get391IndexByStk("A"), 1);
  EXPECT_EQ(mktdt_.Get391IndexByStk("B"), 3);   // the earlier of two MD401 records
  EXPECT_EQ(mktdt_.Get391IndexByStk("X"), -1);  // MD404 counts, gets no entry
  EXPECT_EQ(mktdt_.Get391IndexByStk("C"), 6);   // after a record without SecurityID
  for (const char* total : {"0", "-2", "abc"}) {
    quotes_.header["TotNumTradeReports"] = total;
    mktdt_.UpDate391Map();
    EXPECT_EQ(mktdt_.Get391IndexByStk("A"), -1) << total;
  }
}

TEST_F(RequestsTest, TheReplyWithItsClosingAuctionLimits) {
  SetQuotes({Quote("00700"), Quote("00005", u"汇丰控股"), Limits("00700")});
  mktdt_.UpDate391Map();
  Sent s = Ask("00700");
  ASSERT_EQ(s.table.fields.size(), 17u);
  EXPECT_EQ(s.Value("exchange_index"), "0");
  EXPECT_EQ(s.Value("last_price"), "350.200");
  EXPECT_EQ(s.Value("nominal_price"), "350.200");
  EXPECT_EQ(s.Value("open_price"), "0");
  EXPECT_EQ(s.Value("close_price"), "12.500");
  EXPECT_EQ(s.Value("buy_price1"), "350.000");
  EXPECT_EQ(s.Value("sale_amount1"), "1200");
  EXPECT_EQ(s.Value("stock_name"), "腾讯控股");
  EXPECT_EQ(s.Value("english_name"), "TENCENT");
  EXPECT_EQ(s.Value("down_price"), "330.000");
  EXPECT_EQ(s.Value("up_price"), "365.000");
  Sent one = Ask("00005");
  EXPECT_EQ(one.Value("down_price"), "0.0");  // no MD405 record
  EXPECT_EQ(one.Value("up_price"), "0.0");
  EXPECT_EQ(one.Value("stock_name"), "汇丰控股");

  quotes_.rows[2].erase("CASLowerPrice");
  Sent missing = Ask("00700");
  EXPECT_EQ(missing.Value("down_price"), "");
  EXPECT_EQ(missing.Value("up_price"), "365.000");
  EXPECT_EQ(TakeLogs(),
            std::vector<std::string>{"[CDealMktdt::GetStockInfo] 解析下限价数据异常,代码:00700"});
  // The position's record is accepted by prefix.
  ASSERT_EQ(mktdt_.GetStockInfo("0070", 1, 0, v33_), 0);
}

TEST_F(RequestsTest, ARepeatedCodeAnswersFromItsFirstRowAndItsLimitsRecord) {
  const struct {
    std::vector<Row> rows;
    int position;  // of the quote record answered
    const char* down_price;
    const char* up_price;
  } kCases[] = {
      {{Priced("00700", "100"), Priced("00700", "200"), Limits("00700")}, 1, "330.000", "365.000"},
      {{Priced("00700", "100"), Limits("00700"), Priced("00700", "200"), Limits("00700", "1")},
       1,
       "330.000",
       "365.000"},
      {{Priced("00700", "100"), Priced("00700", "200")}, 1, "0.0", "0.0"},
      {{Limits("00700"), Priced("00005", "9"), Priced("00700", "100")}, 3, "330.000", "365.000"},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    SetQuotes(kCases[i].rows);
    mktdt_.UpDate391Map();
    EXPECT_EQ(mktdt_.Get391IndexByStk("00700"), kCases[i].position);
    Sent s = Ask("00700");
    EXPECT_EQ(s.Value("last_price"), "100");
    EXPECT_EQ(s.Value("down_price"), kCases[i].down_price);
    EXPECT_EQ(s.Value("up_price"), kCases[i].up_price);
    EXPECT_TRUE(TakeLogs().empty());
  }
  // A second quote row written after the index was built stands where the limits were: the
  // index is rebuilt, the limits still come from the MD405 record.
  SetQuotes({Priced("00700", "100"), Limits("00700")});
  mktdt_.UpDate391Map();
  SetQuotes({Priced("00700", "100"), Priced("00700", "200"), Limits("00700")});
  Sent s = Ask("00700");
  EXPECT_EQ(s.Value("last_price"), "100");
  EXPECT_EQ(s.Value("down_price"), "330.000");
  EXPECT_TRUE(TakeLogs().empty());
}

TEST_F(RequestsTest, NamesAreConvertedWhole) {
  const std::u16string kNames[] = {u"小米集团-W", u"一二三", u"ABC123",
                                   u"一二三四五六七八九十甲乙丙丁戊己"};
  const char* kGb[] = {"小米集团-W", "一二三", "ABC123", "一二三四五六七八九十甲乙丙丁戊己"};
  for (size_t i = 0; i < 4; ++i) {
    Row q = Quote("00001", kNames[i]);
    if (i == 3) q["Symbol"] = q["Symbol"].substr(0, 32) + "\x41";  // 16 units, no zero unit
    SetQuotes({q});
    mktdt_.UpDate391Map();
    EXPECT_EQ(Ask("00001").Value("stock_name"), kGb[i]) << i;
  }
  SetQuotes({Quote("00001", u"\u2170")});  // no GB2312 form: whatever converted, here nothing
  mktdt_.UpDate391Map();
  EXPECT_EQ(Ask("00001").Value("stock_name"), "");
}

TEST_F(RequestsTest, QuickModeAndStaleIndexes) {
  SetQuotes({Quote("00700"), Limits("00700")});
  mktdt_.UpDate391Map();
  SetQuotes({Quote("00700"), Quote("00005"), Limits("00700")});  // 00005 is new
  EXPECT_EQ(Ask("00005", /*quick=*/true).Value("error_no"), "620900");
  EXPECT_EQ(Ask("00005", /*quick=*/true).Value("error_info"), "找不到对应的证券代码");
  EXPECT_EQ(Ask("00005", /*quick=*/false).Value("stock_name"),
            "腾讯控股");                                   // found after a rebuild
  EXPECT_EQ(Ask("00700").Value("down_price"), "330.000");  // its limits moved to 3: rebuilt

  // The security vanished: the error reply, never the earlier reply.
  SetQuotes({Quote("00005")});
  Sent gone = Ask("00700");
  EXPECT_EQ(gone.Value("error_no"), "620900");
  // The MD405 record vanished: the limits become "0.0" after the rebuild.
  SetQuotes({Quote("00005"), Quote("00700")});
  mktdt_.UpDate391Map();
  SetQuotes({Quote("00005"), Quote("00700"), Limits("00700")});
  mktdt_.UpDate391Map();
  SetQuotes({Quote("00005"), Quote("00700")});
  Capture::Clear();
  Sent no_limits = Ask("00700");
  EXPECT_EQ(no_limits.Value("down_price"), "0.0");
  EXPECT_EQ(no_limits.Value("up_price"), "0.0");
  EXPECT_EQ(no_limits.Value("last_price"), "350.200");
  ASSERT_EQ(Capture::Logs().size(), 1u);  // the operator sees the limits go
  EXPECT_EQ(Capture::Logs()[0].text,
            "vantor.dll...[CDealMktdt::GetStockInfo] Get391IndexByStk() fail!");
  EXPECT_EQ(Capture::Logs()[0].level, 4);
  Capture::Clear();
  EXPECT_EQ(Ask("00700").Value("down_price"), "0.0");  // rebuilt: one entry, no line
  EXPECT_TRUE(Capture::Logs().empty());
  mktdt_.m_mktdt.ready.store(false);
  int length = 391;
  EXPECT_EQ(mktdt_.Demand391("00700", 0, &length, v33_, false), 0);
  EXPECT_EQ(length, 391);
}

// With ViewVersion the analyzer tells which content the 391 object views: a miss still
// brings the view up to date first, but walks the file only for content the index was not
// read from, wherever the index was last built (a miss, a stale position) or cleared.
TEST_F(RequestsTest, AMissWalksTheFileOnlyForNewContent) {
  mktdt_.m_mktdt.ext = FakeAnalyzer::ViewVersionTable();
  SetQuotes({Quote("00700"), Limits("00700"), Quote("00005")});
  quotes_.file_version = 7;
  mktdt_.UpDate391Map();
  quotes_.move_firsts = quotes_.steps = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask("09999").Value("error_no"), "620900");
  EXPECT_EQ(quotes_.move_firsts, 3);  // each miss synced, as before
  EXPECT_EQ(quotes_.steps, 0);        // none walked

  // The file now holds the code: the miss's own sync brings it into view, the walk finds it.
  SetQuotes({Quote("00700"), Limits("00700"), Quote("00005"), Quote("09999", u"一二三")});
  quotes_.file_version = 8;
  EXPECT_EQ(Ask("09999").Value("stock_name"), "一二三");
  EXPECT_EQ(quotes_.steps, 3);
  EXPECT_EQ(Ask("08888").Value("error_no"), "620900");
  EXPECT_EQ(quotes_.steps, 3);

  // A position gone stale is rebuilt on the hit, and that index is of the new content too.
  SetQuotes({Quote("00005"), Quote("00700"), Limits("00700")});
  quotes_.file_version = 9;
  EXPECT_EQ(Ask("00700").Value("down_price"), "330.000");
  EXPECT_EQ(quotes_.steps, 5);
  EXPECT_EQ(Ask("09999").Value("error_no"), "620900");
  EXPECT_EQ(quotes_.steps, 5);

  // Released, the index is empty and of no content: read again even from an object that
  // still views the content it was read from.
  mktdt_.m_sz391Analyze = mktdt_.m_szGGTRealAnalyze = nullptr;  // not the library's to free
  mktdt_.m_sz392Analyze = mktdt_.m_szGGTTrdsesAnalyze = nullptr;
  mktdt_.Release();
  mktdt_.m_sz391Analyze = &quotes_;
  mktdt_.m_mktdt.ext = FakeAnalyzer::ViewVersionTable();
  mktdt_.m_mktdt.ready.store(true);
  EXPECT_EQ(Ask("00700").Value("last_price"), "350.200");
  EXPECT_EQ(quotes_.steps, 7);
}

// Without a content to go by, every miss walks the file, as it always has.
TEST_F(RequestsTest, AMissWalksTheFileWhenTheAnalyzerCannotTellTheContent) {
  HqExtensions no_member = *FakeAnalyzer::ViewVersionTable();
  no_member.ViewVersion = nullptr;
  HqExtensions too_short = *FakeAnalyzer::ViewVersionTable();
  too_short.size = offsetof(HqExtensions, ViewVersion);  // a library that predates it
  const struct {
    const char* what;
    const HqExtensions* ext;
    unsigned long long version;
  } kCases[] = {
      {"no table", nullptr, 7},
      {"no ViewVersion", &no_member, 7},
      {"a table that ends before it", &too_short, 7},
      {"no content in view", FakeAnalyzer::ViewVersionTable(), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mktdt_.m_mktdt.ext = c.ext;
    quotes_.file_version = c.version;
    SetQuotes({Quote("00700"), Limits("00700")});
    mktdt_.UpDate391Map();
    quotes_.steps = 0;
    EXPECT_EQ(Ask("00005").Value("error_no"), "620900");
    EXPECT_EQ(quotes_.steps, 1);
    SetQuotes({Quote("00700"), Limits("00700"), Quote("00005")});  // the version unchanged
    EXPECT_EQ(Ask("00005").Value("close_price"), "12.500");
    EXPECT_EQ(quotes_.steps, 3);
  }
}

TEST_F(RequestsTest, QuotaReply) {
  const struct {
    std::vector<Row> rows;
    const char* total;  // "" for the error reply
  } kCases[] = {
      {{{{"type", "MD402"},
         {"ThresholdAmount", " 42000000000 "},
         {"PosAmt", "1"},
         {"AmountStatus", "2"}}},
       "42000000000"},
      {{{{"type", "MD403"}}, {{"type", "MD403"}}, {{"type", "MD402"}, {"ThresholdAmount", "7"}}},
       "7"},
      {{{{"type", "MD4021"}, {"ThresholdAmount", "8"}}}, "8"},
      {{{{"type", "MD403"}}, {{"type", "MD403"}}}, ""},
  };
  for (const auto& c : kCases) {
    SetSession(c.rows);
    Sent s = Ask392();
    if (c.total[0] == '\0') {
      EXPECT_EQ(s.Value("error_no"), "620900");
      EXPECT_EQ(s.Value("error_info"), "找不到对应的信息");
    } else {
      EXPECT_EQ(s.Value("total_quota"), c.total);
      EXPECT_EQ(s.Value("secumarket_ctrlstr"), "102");
      ASSERT_EQ(s.table.fields.size(), 4u);
    }
  }
  session_.header.erase("MktStatus");
  SetSession({{{"type", "MD402"}}});
  EXPECT_EQ(Ask392().Value("secumarket_ctrlstr"), "");
  EXPECT_EQ(Ask392().Value("surplus_quota"), "");
  // Not prepared for today: the not-ready reply, even though the old file could be read.
  mktdt_.m_szGGTTrdsesAnalyze = nullptr;  // the roll-over frees what it finds: not these
  mktdt_.m_sz392Analyze = nullptr;
  mktdt_.m_trdses.date[0] = '\0';
  EXPECT_EQ(Ask392().Value("error_no"), "620908");
}

}  // namespace
