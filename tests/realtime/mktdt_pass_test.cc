#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/scan_thread.h"
#include "tests/realtime/pass_fixture.h"

namespace {

using Row = FakeAnalyzer::Row;
using Results = std::vector<int>;

class MktdtPassTest : public PassTest {};

TEST_F(MktdtPassTest, SweepSendsChangedRowsOnePerCall) {
  SetQuotes({FakeAnalyzer::Quote("00700", "350.200"), FakeAnalyzer::Quote("00005", "68.900"),
             FakeAnalyzer::Quote("00388", "256.800")});
  EXPECT_EQ(Calls(4), (Results{1, 1, 1, 0}));
  std::vector<Sent> sent = TakeSent();
  // Three rows give four messages, because the first call sends the market status as well as its
  // row and still answers a single 1.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].function, 112214);  // the market status opens the sweep
  EXPECT_EQ(sent[0].Value("hkmarket_status"), "102");
  EXPECT_EQ(sent[0].Value("action_in"), "1");
  EXPECT_EQ(sent[1].function, 112202);
  EXPECT_EQ(sent[1].Value("stock_code"), "00700");
  EXPECT_EQ(sent[1].Value("last_price"), "350.200");
  EXPECT_EQ(sent[1].Value("open_price"), "0");
  EXPECT_EQ(sent[1].Value("close_price"), "12.500");
  EXPECT_EQ(sent[1].Value("business_balance"), "1000.00");
  EXPECT_EQ(sent[1].Value("business_amount"), "100");
  EXPECT_EQ(sent[1].Value("hktrade_ctrlstr"), "0");
  EXPECT_EQ(sent[1].table.fields.size(), 12u);
  EXPECT_EQ(sent[3].Value("stock_code"), "00388");

  // The next sweep: nothing changed, the status neither.
  EXPECT_EQ(Calls(5), (Results{-1, -1, -1, 0, -1}));
  // The fifth call already belongs to a third sweep, so the unchanged status was held back at the
  // start of two sweeps.
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(TakeLogs().empty());
}

TEST_F(MktdtPassTest, ChangedNominalPriceIsSentAndBecomesTheLastPrice) {
  SetQuotes({FakeAnalyzer::Quote("00700", "350.200"), FakeAnalyzer::Quote("00005", "68.900")});
  char price[100];
  // Answers 0 with the text "0" for a code whose price was not sent yet, so the return value alone
  // does not tell whether a price is known.
  ASSERT_EQ(mktdt_.GetLastPrice("00005", price), 0);
  EXPECT_STREQ(price, "0");  // nothing sent yet
  EXPECT_EQ(Calls(3), (Results{1, 1, 0}));
  quotes_.rows[1]["NominalPrice"] = "69.050";
  // Empties the capture of the first sweep, so that the count of 1 below stands for the changed
  // row alone.
  TakeSent();
  EXPECT_EQ(Calls(3), (Results{-1, 1, 0}));
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Value("last_price"), "69.050");
  ASSERT_EQ(mktdt_.GetLastPrice("00005", price), 0);
  EXPECT_STREQ(price, "69.050");
  // A refused row leaves the answer alone.
  quotes_.rows[1]["NominalPrice"] = "";
  // The two -1 answers have different causes: the first row is unchanged, the second is refused
  // for its empty price.
  EXPECT_EQ(Calls(3), (Results{-1, -1, 0}));
  ASSERT_EQ(mktdt_.GetLastPrice("00005", price), 0);
  EXPECT_STREQ(price, "69.050");
  EXPECT_EQ(mktdt_.GetLastPrice(nullptr, price), -1);
  EXPECT_EQ(TakeLogs().back(), "szStockCode or pLastPrice Is NULL!");
}

TEST_F(MktdtPassTest, CloseFlagAndClosingPriceFollowTheMarketStatus) {
  // Leading characters decide: 01 acts like 0 and 1000 like 100, while 10 is too short to match
  // 100 and gets neither flag nor price. The two results are independent: 100 sets the flag
  // without a price, 103 gives a price without the flag.
  const struct {
    const char* status;
    const char* close_flag;
    const char* closing_price;
  } kCases[] = {
      {"0", "1", "350.200"},   {"01", "1", "350.200"},  {"100", "1", ""}, {"1000", "1", ""},
      {"103", "0", "350.200"}, {"107", "0", "350.200"}, {"102", "0", ""}, {"10", "0", ""},
  };
  SetQuotes({FakeAnalyzer::Quote("00700", "350.200")});
  for (const auto& c : kCases) {
    quotes_.header["MktStatus"] = std::string("  ") + c.status + " ";
    EXPECT_EQ(Calls(2), (Results{1, 0})) << c.status;  // the status is part of the change key
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u) << c.status;
    EXPECT_EQ(sent[0].Value("hkmarket_status"), c.status);
    EXPECT_EQ(sent[1].Value("close_flag"), c.close_flag) << c.status;
    // Index 9 is close_flag, the tenth of the twelve fields in message 112202.
    EXPECT_EQ(sent[1].table.rows[0][9].kind, 'C');
    EXPECT_EQ(sent[1].Value("closing_price"), c.closing_price) << c.status;
  }
}

TEST_F(MktdtPassTest, LengthLimitsAtTheirEdges) {
  // The longest accepted values are 5 characters for the code, 11 for a price, 16 for the turnover
  // and volume, and 8 for the trading status, which may not be empty either. The 150-character
  // price checks that a value far beyond its limit gets the same single refusal.
  const struct {
    const char* field;
    size_t length;
    bool accepted;
    const char* refusal;
  } kCases[] = {
      {"SecurityID", 5, true, ""},
      {"SecurityID", 6, false,
       "DealMD04RealCall：SecurityID取值有误,将不转该笔行情信息,请检查文件"},
      {"NominalPrice", 11, true, ""},
      {"NominalPrice", 12, false,
       "DealMD04RealCall:NominalPrice取值有误,将不转该笔行情信息stockCode:"},
      {"HighPrice", 11, true, ""},
      {"HighPrice", 12, false, "DealMD04RealCall:HighPrice取值有误,将不转该笔行情信息stockCode:"},
      {"LowPrice", 12, false, "DealMD04RealCall:LowPrice取值有误,将不转该笔行情信息stockCode:"},
      {"PreClosePx", 12, false, "DealMD04RealCall:PreClosePx取值有误,将不转该笔行情信息stockCode:"},
      {"TotalValueTraded", 16, true, ""},
      {"TotalValueTraded", 17, false,
       "DealMD04RealCall:TotalValueTraded取值有误,将不转该笔行情信息stockCode:"},
      {"TradeVolume", 16, true, ""},
      {"TradeVolume", 17, false,
       "DealMD04RealCall:TradeVolume取值有误,将不转该笔行情信息stockCode:"},
      {"SecTradingStatus", 8, true, ""},
      {"SecTradingStatus", 9, false,
       "DealMD04RealCall:SecTradingStatus取值有误,将不转该笔行情信息stockCode:"},
      {"SecTradingStatus", 0, false,
       "DealMD04RealCall:SecTradingStatus取值有误,将不转该笔行情信息stockCode:"},
      {"HighPrice", 150, false, "DealMD04RealCall:HighPrice取值有误,将不转该笔行情信息stockCode:"},
  };
  int serial = 0;
  for (const auto& c : kCases) {
    // A fresh code each time, so the last-value cache never hides the row.
    char code[16];
    // Gives 00100, 00101 and so on, five digits as the code limit asks.
    snprintf(code, sizeof(code), "%05d", 100 + serial++);
    Row row = FakeAnalyzer::Quote(code, "1.000");
    // An accepted 11-character price is really 13 characters long here, so the length has to be
    // taken after trimming.
    std::string value = std::string(c.length, '7') + "  ";  // blanks do not count
    // The code is tested by putting extra digits in front: length 5 leaves 00100 as it is, length
    // 6 turns 00101 into 100101.
    if (std::string(c.field) == "SecurityID") value = std::string(c.length - 5, '1') + code;
    row[c.field] = value;
    SetQuotes({row});
    int first = Calls(1)[0];
    EXPECT_EQ(first, c.accepted ? 1 : -1) << c.field << " " << c.length;
    std::vector<std::string> logs = TakeLogs();
    if (c.accepted) {
      EXPECT_TRUE(logs.empty()) << c.field;
    } else {
      ASSERT_EQ(logs.size(), 1u) << c.field;
      std::string expected = c.refusal;
      // The refusal of a bad SecurityID does not quote the code, since the code is what is at
      // fault.
      if (std::string(c.field) != "SecurityID") expected += std::string(code) + ",请检查文件";
      EXPECT_EQ(logs[0], expected);
    }
    Calls(1);  // ends the sweep
    TakeSent();
  }
}

TEST_F(MktdtPassTest, EveryAbsentFieldHasItsMessage) {
  const struct {
    const char* field;
    const char* message;
    bool with_code;
  } kCases[] = {
      {"SecurityID", "DealMD04RealCall：SecurityID取值报错,将不转该笔行情信息,请检查文件", false},
      {"NominalPrice", "DealMD04RealCall:NominalPrice取值报错,将不转该笔行情信息stockCode:", true},
      {"HighPrice", "DealMD04RealCall:HighPrice取值报错,将不转该笔行情信息stockCode:", true},
      {"LowPrice", "DealMD04RealCall:LowPrice取值报错,将不转该笔行情信息stockCode:", true},
      {"PreClosePx", "DealMD04RealCall:PreClosePx取值报错,将不转该笔行情信息stockCode:", true},
      {"TotalValueTraded",
       "DealMD04RealCall:TotalValueTraded取值报错,将不转该笔行情信息stockCode:", true},
      {"TradeVolume", "DealMD04RealCall:TradeVolume取值报错,将不转该笔行情信息stockCode:", true},
      {"SecTradingStatus",
       "DealMD04RealCall:SecTradingStatus取值为空,将不转该笔行情信息stockCode:", true},
  };
  for (const auto& c : kCases) {
    Row row = FakeAnalyzer::Quote("  700 ", "1.000");  // messages carry the code as read
    row.erase(c.field);
    SetQuotes({row});
    EXPECT_EQ(Calls(2), (Results{-1, 0})) << c.field;
    std::vector<std::string> logs = TakeLogs();
    ASSERT_EQ(logs.size(), 1u) << c.field;
    // The code is quoted untrimmed, so a missing HighPrice ends its line with "stockCode:  700
    // ,请检查文件".
    EXPECT_EQ(logs[0], std::string(c.message) + (c.with_code ? "  700 ,请检查文件" : ""));
    TakeSent();
  }
  // The header's status: absent, empty, and longer than the 8 characters it is kept in.
  const struct {
    bool present;
    const char* value;
    const char* message;
  } kStatus[] = {
      {false, "", "DealMD04RealCall:MktStatus取值报错,将不转该笔行情信息stockCode:"},
      {true, "   ", "DealMD04RealCall:MktStatus取值有误,将不转该笔行情信息stockCode:"},
      {true, "102345678", "DealMD04RealCall:MktStatus取值有误,将不转该笔行情信息stockCode:"},
  };
  // The third value, 102345678, has nine characters, one more than fits. A bad status in the
  // header refuses the quote row itself, although the row is complete.
  for (const auto& s : kStatus) {
    SetQuotes({FakeAnalyzer::Quote("00700", "1.000")});
    if (s.present) {
      quotes_.header["MktStatus"] = s.value;
    } else {
      quotes_.header.erase("MktStatus");
    }
    EXPECT_EQ(Calls(2), (Results{-1, 0})) << s.value;
    std::vector<std::string> logs = TakeLogs();
    ASSERT_FALSE(logs.empty());
    // Compares the last line alone, as the row's refusal may have other lines before it.
    EXPECT_EQ(logs.back(), std::string(s.message) + "00700,请检查文件");
    TakeSent();
  }
}

TEST_F(MktdtPassTest, ClosingAuctionLimits) {
  Row limits = {{"type", "MD405"},
                {"SecurityID", " 00700 "},
                {"CASLowerPrice", "330.000"},
                {"CASUpperPrice", "365.000"}};
  SetQuotes({limits});
  EXPECT_EQ(Calls(2), (Results{1, 0}));
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].function, 112211);
  EXPECT_EQ(sent[1].Value("stock_code"), "00700");
  EXPECT_EQ(sent[1].table.rows[0][2].kind, 'I');  // action_in is an integer
  EXPECT_EQ(sent[1].Value("action_in"), "1");
  EXPECT_EQ(sent[1].Value("stock_type"), "0");
  EXPECT_EQ(sent[1].Value("down_price"), "330.000");
  EXPECT_EQ(sent[1].Value("up_price"), "365.000");
  EXPECT_EQ(Calls(2), (Results{-1, 0}));  // the same limits again: suppressed
  limits.erase("CASUpperPrice");
  // Both limits are bad now, the upper one absent and the lower one 12 characters long. One line
  // about the lower limit is expected, so checking stops at the first fault.
  limits["CASLowerPrice"] = std::string(12, '1');
  SetQuotes({limits});
  EXPECT_EQ(Calls(2), (Results{-1, 0}));
  EXPECT_EQ(
      TakeLogs(),
      std::vector<std::string>{
          "DealMD05RealCall：CASLowerPrice取值为空,将不转该笔行情信息stockCode:00700,请检查文件"});
  // The limits are still bad, yet the missing code is the one fault logged: it is checked before
  // the prices.
  limits.erase("SecurityID");
  SetQuotes({limits});
  Calls(2);
  EXPECT_EQ(TakeLogs(), std::vector<std::string>{
                            "DealMD05RealCall：SecurityID取值报错,将不转该笔行情信息,请检查文件"});
}

TEST_F(MktdtPassTest, ARepeatedCodeSendsItsFirstRowOnly) {
  using Lines = std::vector<std::string>;
  const struct {
    Row first, other, later;
    int function;
    const char* field;
    const char* other_sent;
    const char* told;
  } kCases[] = {
      {FakeAnalyzer::Quote("00700", "100"), FakeAnalyzer::Quote("00005", "68.9"),
       FakeAnalyzer::Quote("00700", "200"), 112202, "last_price", "00005=68.9",
       "4 [CDealMktdt::DealMD04RealCall]代码重复,只转第一条记录,代码:00700"},
      {Limits("00700", "100"), Limits("00005", "60"), Limits(" 00700 ", "200"), 112211,
       "down_price", "00005=60",
       "4 [CDealMktdt::DealMD05RealCall]代码重复,只转第一条记录,代码:00700"},
  };
  // Both kinds of row go through the same steps. The second case pads its later code as " 00700 ",
  // which must still count as a repetition of 00700.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.told);
    SetQuotes({c.first, c.other, c.later});
    // One sweep (three rows and its end), newer content found at one call if asked: what it
    // sent of the case's kind, "code=value"; its lines into logs.
    Lines logs;
    // The default of -1 matches no call number, so a plain sweep() meets no newer content.
    auto sweep = [&](int newer_at_call = -1) {
      for (int call = 0; call < 4; ++call) {
        if (call == newer_at_call) quotes_.newer_refreshes = 1;
        mktdt_.MktdtRealCall();
      }
      logs = LevelledLogs();
      Lines out;
      for (const Sent& s : TakeSent()) {
        // Leaves out the market status, which is sent under another function number and would
        // disturb the comparison.
        if (s.function == c.function) out.push_back(s.Value("stock_code") + "=" + s.Value(c.field));
      }
      return out;
    };
    EXPECT_EQ(sweep(), (Lines{"00700=100", c.other_sent}));
    EXPECT_EQ(logs, Lines{c.told});
    for (int again = 0; again < 3; ++again) {  // the same content: never 200, told no more
      EXPECT_TRUE(sweep().empty());
      EXPECT_TRUE(logs.empty());
    }
    // Checked for quotes alone, as the limits rows carry no nominal price. The passed-over 200
    // must not become the last price.
    if (c.function == 112202) {
      char price[100];
      ASSERT_EQ(mktdt_.GetLastPrice("00700", price), 0);
      EXPECT_STREQ(price, "100");
    }
    EXPECT_TRUE(sweep(0).empty());  // newer content from the sweep's start: told again
    EXPECT_EQ(logs, Lines{c.told});
    // Newer content between the code's two rows: the later row is still passed over, untold
    // in this sweep (the new content's first rows were not read), told in the next.
    EXPECT_TRUE(sweep(2).empty());
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(sweep().empty());
    EXPECT_EQ(logs, Lines{c.told});
    quotes_.rows[0] = c.later;  // the rows swapped: the new first row wins, once
    quotes_.rows[2] = c.first;
    // 00005 is unchanged and stays out, and 100, now in the later row, is not sent either.
    EXPECT_EQ(sweep(), Lines{"00700=200"});
    EXPECT_TRUE(sweep().empty());
  }
}

TEST_F(MktdtPassTest, ALaterRowIsCheckedLikeAnyOther) {
  const std::string kFault =
      "DealMD04RealCall:HighPrice取值报错,将不转该笔行情信息stockCode:00700,请检查文件";
  Row faulty = FakeAnalyzer::Quote("00700", "200");
  faulty.erase("HighPrice");
  SetQuotes({FakeAnalyzer::Quote("00700", "100"), faulty});
  EXPECT_EQ(Calls(3), (Results{1, -1, 0}));
  EXPECT_EQ(TakeLogs(), std::vector<std::string>{kFault});  // its fault, not the repetition
  // A refused first row still comes first: the later one is not sent in its place.
  std::swap(quotes_.rows[0], quotes_.rows[1]);
  // Neither row is sent: one is refused for its missing HighPrice, the other passed over as a
  // repetition. So a refused row still claims its code for the sweep.
  EXPECT_EQ(Calls(3), (Results{-1, -1, 0}));
  EXPECT_TRUE(Capture::Pushes().empty());
  EXPECT_EQ(TakeLogs(),
            (std::vector<std::string>{
                kFault, "[CDealMktdt::DealMD04RealCall]代码重复,只转第一条记录,代码:00700"}));
}

TEST_F(MktdtPassTest, OtherTypesNoDataAndAStoppingThread) {
  // One row has a type this pass does not send, the other has no type at all; both answer -1 like
  // an unchanged row.
  SetQuotes({{{"type", "MD404"}, {"SecurityID", "00700"}}, {{"SecurityID", "00005"}}});
  EXPECT_EQ(Calls(3), (Results{-1, -1, 0}));  // consumed, nothing packed or logged
  TakeSent();
  EXPECT_TRUE(TakeLogs().empty());

  quotes_.header.erase("TotNumTradeReports");  // no row count: no row consumed
  EXPECT_EQ(Calls(2), (Results{0, 0}));
  quotes_.header_ok = false;  // nothing readable
  EXPECT_EQ(Calls(1), (Results{0}));

  // An empty file sends at most the status and answers 0.
  quotes_.header_ok = true;
  SetQuotes({});
  // Differs from the status sent before, so there is one message to send; the three calls together
  // send it once.
  quotes_.header["MktStatus"] = "103";
  EXPECT_EQ(Calls(3), (Results{0, 0, 0}));
  EXPECT_EQ(TakeSent().size(), 1u);

  // A stopping scan thread resets the sweep.
  CScanThread thread(&mktdt_);
  mktdt_.SetScanThread(&thread);
  thread.Terminate();
  SetQuotes({FakeAnalyzer::Quote("00700", "1.000")});
  // No row is taken while the attached thread is stopping, so both calls answer 0 although a new
  // row is waiting.
  EXPECT_EQ(Calls(2), (Results{0, 0}));
  // Detached before the local thread object goes out of scope, as mktdt_ outlives it. The waiting
  // row is then sent, from the start of a sweep.
  mktdt_.SetScanThread(nullptr);
  EXPECT_EQ(Calls(2), (Results{1, 0}));
}

TEST_F(MktdtPassTest, LastValueCachesCompareByPrefix) {
  EXPECT_TRUE(mktdt_.IsScanPriceChanged("00700", "12.50"));
  EXPECT_TRUE(mktdt_.IsScanPriceChanged("00700", "12.50"));  // kept only once pushed
  // IsScanPriceChanged compares without storing, so a value has to be kept by this separate call.
  // IsMD05Changed below stores the new value itself when it answers true.
  mktdt_.KeepScanPrice("00700", "12.50");
  EXPECT_FALSE(mktdt_.IsScanPriceChanged("00700", "12.50"));
  EXPECT_FALSE(mktdt_.IsScanPriceChanged("00700", "12.5"));  // a leading part: unchanged
  EXPECT_TRUE(mktdt_.IsMD05Changed("00005", "12.5"));
  EXPECT_TRUE(mktdt_.IsMD05Changed("00005", "12.50"));  // longer: changed, and stored
  EXPECT_FALSE(mktdt_.IsMD05Changed("00005", "12.50"));
  // Without a code both checks answer true, so the value counts as changed; IsMD05Changed logs
  // this and IsTrdses403Changed stays silent.
  EXPECT_TRUE(mktdt_.IsTrdses403Changed(nullptr, "x"));
  EXPECT_TRUE(TakeLogs().empty());
  EXPECT_TRUE(mktdt_.IsMD05Changed(nullptr, "x"));
  EXPECT_EQ(TakeLogs(), std::vector<std::string>{"szStockCode or cMD05Str Is NULL!"});
  // A text longer than a LastValue holds is cut to 127 characters, never overflows.
  std::string long_value(300, 'v');
  EXPECT_TRUE(mktdt_.IsScanPriceChanged("00001", long_value));
  mktdt_.KeepScanPrice("00001", long_value);
  EXPECT_FALSE(mktdt_.IsScanPriceChanged("00001", long_value.substr(0, 127)));

  EXPECT_EQ(mktdt_.IsFirstErrorToday("3x"), 1);
  EXPECT_EQ(mktdt_.IsFirstErrorToday("3x"), 0);
  EXPECT_EQ(mktdt_.IsFirstErrorToday(nullptr), -1);
  // Moves the clock on by 86400000 milliseconds, one whole day, after which the same key counts as
  // a first error again.
  clock_.Advance(24u * 3600 * 1000);
  EXPECT_EQ(mktdt_.IsFirstErrorToday("3x"), 1);
}

}  // namespace
