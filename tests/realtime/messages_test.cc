// Every packed message the plug-in sends or replies with, field by field: for each message
// the table of its declared fields (name, type, width, scale) and the values of the row that
// a record produces, each with the kind it is added as.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sdk/decoder.h"
#include "reference/deal_hgt.h"
#include "tests/platform/analyzer/files.h"
#include "tests/realtime/pass_fixture.h"
#include "tests/reference/reference_fixture.h"

namespace {

using Row = FakeAnalyzer::Row;
using vantor::sdk::Table;

// One declared field of a message and its value in the row checked.
struct ExpectedField {
  const char* name;
  char type;       // as declared: 'S' text, 'C' character, 'I' integer, 'R' raw bytes
  uint32_t width;  // kValueWidth: the byte length of the value
  uint32_t scale;
  const char* value;  // as text, integers in decimal; null: the caller checks it
  char kind;          // the value as added: 'S' text, 'C' character, 'I' integer, 'R' raw
};

// A marker that ExpectMessage looks for, not a real width: it compares the declared width with the
// byte count of the row's value. busi_data uses it, having no fixed length to write down.
constexpr uint32_t kValueWidth = 0;

// The value as text (integers in decimal), "<none>" for a cell left without a value.
std::string AsText(const vantor::sdk::Value& v) {
  if (v.kind == 'I') return std::to_string(v.integer);
  // Kept apart from an empty text, because "" is itself an expected value, as for closing_price
  // under market status 102.
  if (v.kind == 'N') return "<none>";
  return v.bytes;
}

// The table declares exactly the expected fields, in order, and its row `row` holds their
// values.
void ExpectMessage(const Table& table, const std::vector<ExpectedField>& expected, size_t row = 0) {
  // A wrong field count is recorded without stopping, so that the fields present on both sides are
  // still compared one by one.
  EXPECT_EQ(table.fields.size(), expected.size());
  // Has to stop, because the row is indexed next. It ends this helper alone; the calling test goes
  // on.
  ASSERT_GT(table.rows.size(), row);
  const std::vector<vantor::sdk::Value>& values = table.rows[row];
  EXPECT_EQ(values.size(), table.fields.size());
  // Bounded by the shortest of the three lists, as their sizes may still differ after the checks
  // above.
  for (size_t i = 0; i < expected.size() && i < table.fields.size() && i < values.size(); ++i) {
    const ExpectedField& e = expected[i];
    const vantor::sdk::FieldInfo& f = table.fields[i];
    const vantor::sdk::Value& v = values[i];
    SCOPED_TRACE("field " + std::to_string(i + 1) + " " + e.name);
    EXPECT_EQ(f.name, e.name);
    EXPECT_EQ(f.type, e.type);
    EXPECT_EQ(f.width, e.width == kValueWidth ? v.bytes.size() : e.width);
    EXPECT_EQ(f.scale, e.scale);
    // Checked apart from the declared type, since the two may differ: error_no is declared 'S' but
    // added as 'I', and exchange_type in the scan records is declared 'S' but added as 'C'.
    EXPECT_EQ(v.kind, e.kind);
    if (e.value != nullptr) {
      EXPECT_EQ(AsText(v), e.value);
    }
  }
}

// Every quote field blank-padded, each value distinct, so that a field taken from the wrong
// source or packed in the wrong place shows.
Row Quote() {
  // NominalPrice becomes last_price and PreClosePx becomes close_price, so 350.200 and 348.600
  // tell the two apart. BuyPrice1 to SellVolume1 are expected in the 391 reply but have no field
  // in message 112202.
  return {{"type", "MD401"},
          {"SecurityID", " 00700 "},
          {"NominalPrice", " 350.200 "},
          {"HighPrice", "351.000 "},
          {"LowPrice", " 349.400"},
          {"PreClosePx", "348.600"},
          {"TotalValueTraded", " 1234567.89 "},
          {"TradeVolume", "3525 "},
          {"SecTradingStatus", " 2 "},
          {"Symbol", FakeAnalyzer::Units(u"腾讯控股")},
          {"SymbolEn", " TENCENT "},
          {"BuyPrice1", "350.000"},
          {"SellPrice1", " 350.400"},
          {"BuyVolume1", "1000"},
          {"SellVolume1", "1200 "}};
}

// Carries the same SecurityID as Quote(), which lets the 391 reply combine a quote row and a
// limits row for one security.
Row Limits() {
  return {{"type", "MD405"},
          {"SecurityID", " 00700 "},
          {"CASLowerPrice", " 330.000"},
          {"CASUpperPrice", "365.000 "}};
}

// Has no SecurityID. Both amounts are above 4294967295, so passing them through a 32-bit integer
// would change them and show.
Row Quota() {
  return {{"type", "MD402"},
          {"ThresholdAmount", " 42000000000"},
          {"PosAmt", "38512345678 "},
          {"AmountStatus", " 1 "}};
}

// The two statuses differ, 1 and 0, so that exchanging roundlot_ctrlstr and oddlot_ctrlstr in
// message 112215 makes the test fail.
Row Status() {
  return {{"type", "MD403"},
          {"SecurityID", " 00700"},
          {"SecTradingStatus1", "1 "},
          {"SecTradingStatus2", " 0"}};
}

// Sets two fake analyzers into mktdt_: quotes_ where quotes are read, session_ where the trading
// session is. Tests fill the fakes, run a pass, a request or a scan, then decode the bytes that
// come out. The fakes stay the fixture's, so their pointers must be withdrawn before the component
// can free them.
class MessagesTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    // Several pointers lead to the same fake, so rows and header entries set once serve the pass,
    // the request and the scan alike.
    mktdt_.m_sz391Analyze = &quotes_;
    mktdt_.m_sz392Analyze = &session_;
    mktdt_.m_szGGTScanAnalyze = &quotes_;
    mktdt_.m_szTrdsesScanAnalyze = &session_;
    mktdt_.m_szTrdsesMktdtAnalyze = &quotes_;
    // A 392 request for a file not prepared for today is answered with error 620908, as the last
    // case of ErrorReply shows, so tests of real replies need this mark.
    MarkPreparedToday();
    mktdt_.SetScanPushSwitch(1);
    v33_ = NewPacker(33);
    // The fixture's own reference, held for the whole test and given back by Release in TearDown.
    v33_->AddRef();
  }
  void TearDown() override {
    // The borrowed pointers are withdrawn before PassTest::TearDown runs, so that its clean-up
    // does not meet them.
    ForgetSessionAnalyzers();
    mktdt_.m_sz391Analyze = nullptr;  // not the library's to free
    mktdt_.m_szGGTScanAnalyze = nullptr;
    mktdt_.m_szTrdsesMktdtAnalyze = nullptr;
    v33_->Release();
    PassTest::TearDown();
  }
  // Before a roll-over of the trading-session file, which frees the objects it finds.
  void ForgetSessionAnalyzers() {
    mktdt_.m_szGGTTrdsesAnalyze = nullptr;
    mktdt_.m_sz392Analyze = nullptr;
    mktdt_.m_szTrdsesScanAnalyze = nullptr;
  }

  // Failures are recorded without stopping. A null address gives an empty table, on which
  // ExpectMessage then stops at its row check instead of reading a missing row.
  static Table Decoded(intptr_t buffer, int length) {
    Table t;
    std::string error;
    EXPECT_NE(buffer, 0);
    if (buffer != 0) {
      EXPECT_TRUE(vantor::sdk::DecodeTable(reinterpret_cast<const void*>(buffer),
                                           static_cast<size_t>(length), &t, &error))
          << error;
    }
    return t;
  }
  Table Ask391(const char* code, bool quick = false) {
    // Goes in holding the request number and is read back as the byte count of the reply, which
    // the decoding relies on.
    int length = 391;
    const intptr_t buffer = mktdt_.Demand391(code, 0, &length, v33_, quick);
    return Decoded(buffer, length);
  }
  Table Ask392() {
    int length = 392;
    const intptr_t buffer = mktdt_.Demand392(0, nullptr, &length, v33_);
    return Decoded(buffer, length);
  }

  // The packed records (item 54) of the scan pushes since the last call.
  std::vector<Table> TakeScanRecords() {
    // Gets one table per push, an empty one where item 54 is missing, so that its size equals the
    // number of pushes and tests can count them.
    std::vector<Table> out;
    for (const Push& p : Capture::Pushes()) {
      vantor::sdk::Message m;
      std::string error;
      EXPECT_TRUE(vantor::sdk::DecodeMessage(p.data.data(), p.data.size(), &m, &error)) << error;
      EXPECT_EQ(m.function_no, 620025);
      const vantor::sdk::Item* item = m.Find(54);
      EXPECT_NE(item, nullptr);
      Table t;
      if (item != nullptr) {
        EXPECT_TRUE(vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &t, &error))
            << error;
      }
      out.push_back(std::move(t));
    }
    Capture::Clear();
    return out;
  }

  // The message of function among what was pushed, or an empty table.
  static Table Of(const std::vector<Sent>& sent, int function) {
    // Picks by function number, because a sweep can send the market status ahead of the row under
    // test. Where several match, the first is taken.
    for (const Sent& s : sent) {
      if (s.function == function) return s.table;
    }
    ADD_FAILURE() << "nothing sent of function " << function;
    return {};
  }

  IPacker* v33_ = nullptr;
};

// Two different messages share function 112214: this one has action_in "1" and carries the market
// status, while the quota message has action_in "2" and a longer field list.
TEST_F(MessagesTest, MarketStatus112214) {
  quotes_.header["MktStatus"] = " 102 ";
  SetQuotes({Quote()});
  // The first call sends the status and then the quote row; the second ends the sweep.
  Calls(2);
  const std::vector<Sent> sent = TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].function, 112214);
  ExpectMessage(sent[0].table, {
                                   {"exchange_type", 'S', 255, 4, "G", 'S'},
                                   {"action_in", 'S', 255, 4, "1", 'S'},
                                   {"hkmarket_status", 'S', 255, 4, "102", 'S'},
                               });
}

// Status 0 gives close_flag 1 and repeats the nominal price as closing_price. Status 102 gives 0
// and an empty closing_price, which is still added as text and not left without a value.
TEST_F(MessagesTest, Quote112202) {
  const struct {
    const char* status;
    const char* close_flag;
    const char* closing_price;
  } kCases[] = {{"0", "1", "350.200"}, {"102", "0", ""}};
  // The quote row is the same in both cases and still goes out twice, because the market status is
  // part of what is compared with the last value sent.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("market status ") + c.status);
    quotes_.header["MktStatus"] = c.status;
    SetQuotes({Quote()});
    Calls(2);
    // open_price has no source in the row and is expected as "0".
    ExpectMessage(Of(TakeSent(), 112202), {
                                              {"exchange_type", 'S', 255, 4, "G", 'S'},
                                              {"stock_code", 'S', 255, 4, "00700", 'S'},
                                              {"last_price", 'S', 255, 4, "350.200", 'S'},
                                              {"high_price", 'S', 255, 4, "351.000", 'S'},
                                              {"low_price", 'S', 255, 4, "349.400", 'S'},
                                              {"open_price", 'S', 255, 4, "0", 'S'},
                                              {"close_price", 'S', 255, 4, "348.600", 'S'},
                                              {"business_balance", 'S', 255, 4, "1234567.89", 'S'},
                                              {"business_amount", 'S', 255, 4, "3525", 'S'},
                                              {"close_flag", 'C', 255, 4, c.close_flag, 'C'},
                                              {"hktrade_ctrlstr", 'S', 255, 4, "2", 'S'},
                                              {"closing_price", 'S', 255, 4, c.closing_price, 'S'},
                                          });
  }
}

// Function 112211 also carries the basic information of a security, with another field list.
// action_in is an integer here, though 112214 has it as text, and stock_type is "0" without a
// source in the row.
TEST_F(MessagesTest, ClosingAuctionLimits112211) {
  SetQuotes({Limits()});
  Calls(2);
  ExpectMessage(Of(TakeSent(), 112211), {
                                            {"exchange_type", 'S', 255, 4, "G", 'S'},
                                            {"stock_code", 'S', 255, 4, "00700", 'S'},
                                            {"action_in", 'I', 255, 4, "1", 'I'},
                                            {"stock_type", 'S', 255, 4, "0", 'S'},
                                            {"down_price", 'S', 255, 4, "330.000", 'S'},
                                            {"up_price", 'S', 255, 4, "365.000", 'S'},
                                        });
}

TEST_F(MessagesTest, Quota112214) {
  session_.header["MktStatus"] = " 102";
  session_.header["MDTime"] = " 20261219-10:00:03.000 ";
  SetSession({Quota(), Status()});
  // A single call works through both session rows: with the same two rows the next test finds
  // message 112215 after one call as well. The quote pass differs, taking one row per call.
  ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
  ExpectMessage(Of(TakeSent(), 112214),
                {
                    {"action_in", 'S', 255, 4, "2", 'S'},
                    {"exchange_type", 'S', 255, 4, "G", 'S'},
                    {"total_quota", 'S', 255, 4, "42000000000", 'S'},
                    {"surplus_quota", 'S', 255, 4, "38512345678", 'S'},
                    {"hkquota_status", 'S', 255, 4, "1", 'S'},
                    {"secumarket_ctrlstr", 'S', 255, 4, "102", 'S'},
                    {"valid_date", 'S', 255, 4, "20261219-10:00:03.000", 'S'},
                });
}

TEST_F(MessagesTest, TradingStatus112215) {
  SetSession({Quota(), Status()});
  ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
  ExpectMessage(Of(TakeSent(), 112215), {
                                            {"exchange_type", 'S', 255, 4, "G", 'S'},
                                            {"stock_code", 'S', 255, 4, "00700", 'S'},
                                            {"roundlot_ctrlstr", 'S', 255, 4, "1", 'S'},
                                            {"oddlot_ctrlstr", 'S', 255, 4, "0", 'S'},
                                        });
}

TEST_F(MessagesTest, QuoteReply391) {
  const struct {
    std::vector<Row> rows;
    const char* down_price;
    const char* up_price;
  } kCases[] = {
      {{Quote(), Limits()}, "330.000", "365.000"},
      {{Quote()}, "0.0", "0.0"},  // no closing-auction limits for the security
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rows.size());
    SetQuotes(c.rows);
    // Runs after SetQuotes in both cases, so that the reply follows the new rows: the second must
    // no longer show the limits 330.000 and 365.000 of the first.
    mktdt_.UpDate391Map();
    ExpectMessage(Ask391(" 00700 "), {
                                         {"exchange_index", 'S', 255, 4, "0", 'S'},
                                         {"last_price", 'S', 255, 4, "350.200", 'S'},
                                         {"open_price", 'S', 255, 4, "0", 'S'},
                                         {"close_price", 'S', 255, 4, "348.600", 'S'},
                                         {"high_price", 'S', 255, 4, "351.000", 'S'},
                                         {"low_price", 'S', 255, 4, "349.400", 'S'},
                                         {"business_balance", 'S', 255, 4, "1234567.89", 'S'},
                                         {"business_amount", 'S', 255, 4, "3525", 'S'},
                                         {"buy_price1", 'S', 255, 4, "350.000", 'S'},
                                         {"sale_price1", 'S', 255, 4, "350.400", 'S'},
                                         {"buy_amount1", 'S', 255, 4, "1000", 'S'},
                                         {"sale_amount1", 'S', 255, 4, "1200", 'S'},
                                         {"stock_name", 'S', 255, 4, "腾讯控股", 'S'},
                                         {"nominal_price", 'S', 255, 4, "350.200", 'S'},
                                         {"english_name", 'S', 255, 4, "TENCENT", 'S'},
                                         {"down_price", 'S', 255, 4, c.down_price, 'S'},
                                         {"up_price", 'S', 255, 4, c.up_price, 'S'},
                                     });
  }
}

// The quota row stands behind a status row, so the reply has to look for it rather than take the
// first row. secumarket_ctrlstr comes from the header.
TEST_F(MessagesTest, QuotaReply392) {
  session_.header["MktStatus"] = "102 ";
  SetSession({Status(), Quota()});
  ExpectMessage(Ask392(), {
                              {"total_quota", 'S', 255, 4, "42000000000", 'S'},
                              {"surplus_quota", 'S', 255, 4, "38512345678", 'S'},
                              {"hkquota_status", 'S', 255, 4, "1", 'S'},
                              {"secumarket_ctrlstr", 'S', 255, 4, "102", 'S'},
                          });
}

// A refused request still returns a packed table, of two fields. error_no is added as an integer,
// so 620900 is compared in its decimal form.
TEST_F(MessagesTest, ErrorReply) {
  SetQuotes({Quote()});
  mktdt_.UpDate391Map();
  SetSession({Status()});
  // The requests are stored as functions and run in the loop below, not while the table is built.
  // Their order counts: the last case withdraws the session analyzers and empties the date, which
  // the case before it still needs.
  const struct {
    const char* request;
    std::function<Table()> ask;
    const char* error_no;
    const char* error_info;
  } kCases[] = {
      {"391 of an unknown code", [this] { return Ask391("00005", /*quick=*/true); }, "620900",
       "找不到对应的证券代码"},
      {"392 without a quota record", [this] { return Ask392(); }, "620900", "找不到对应的信息"},
      {"392 of a file not prepared for today",
       [this] {
         ForgetSessionAnalyzers();  // the roll-over it starts frees them: not its to free
         // With its date emptied the file no longer counts as prepared for today, and that is
         // reported instead of a missing quota: 620908, not 620900.
         mktdt_.m_trdses.date[0] = '\0';
         return Ask392();
       },
       "620908", "行情组件没有初始化完成"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    ExpectMessage(c.ask(), {
                               {"error_no", 'S', 255, 4, c.error_no, 'I'},
                               {"error_info", 'S', 255, 4, c.error_info, 'S'},
                           });
  }
}

// A scan record names the security and the exchange but carries no prices, so a receiver learns
// from it that something changed, not the new values.
TEST_F(MessagesTest, ScanPushRecords620025) {
  quotes_.refresh_result = 1;  // every scan finds newer content
  quotes_.header["MktStatus"] = "0";
  SetQuotes({Quote()});
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  std::vector<Table> records = TakeScanRecords();
  ASSERT_EQ(records.size(), 1u);
  ExpectMessage(records[0], {
                                {"stock_code", 'S', 255, 4, "00700", 'S'},
                                {"exchange_type", 'S', 255, 4, "G", 'C'},
                            });

  session_.header["MktStatus"] = "102";
  SetSession({Quota()});
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  records = TakeScanRecords();
  ASSERT_EQ(records.size(), 1u);
  ExpectMessage(records[0], {
                                {"stock_code", 'S', 255, 4, " ", 'S'},  // names no security
                                {"exchange_type", 'S', 255, 4, "G", 'C'},
                            });
}

// The reference records, from files in the exchange layout read through the real analyzer.
class ReferenceMessagesTest : public ReferenceFilesTest {
 protected:
  // The one record pushed since the last call, of function.
  Table TakeOne(int function) {
    // Copied before the capture is cleared on the next line, since the bytes are decoded further
    // down.
    const std::vector<Push> pushes = Capture::Pushes();
    Capture::Clear();
    EXPECT_EQ(pushes.size(), 1u);
    Table t;
    if (pushes.empty()) return t;
    EXPECT_EQ(pushes[0].kind, 1);
    vantor::sdk::Message m;
    std::string error;
    EXPECT_TRUE(
        vantor::sdk::DecodeMessage(pushes[0].data.data(), pushes[0].data.size(), &m, &error))
        << error;
    EXPECT_EQ(m.function_no, function);
    // The reference records travel in item 8 of the message, the scan records above in item 54.
    const vantor::sdk::Item* item = m.Find(8);
    EXPECT_NE(item, nullptr);
    if (item != nullptr) {
      EXPECT_TRUE(vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &t, &error))
          << error;
    }
    return t;
  }
};

TEST_F(ReferenceMessagesTest, BasicInformation112211) {
  // The line is cut at the bars. The single 100 fills both buy_unit and sell_unit, 12.34 is
  // rewritten with six decimals as 12.340000, and remark keeps its blanks while the code and the
  // names lose theirs. The line end does not become part of remark.
  Write("reff041219.txt",
        "R0401| 00700 | 腾讯控股 | TENCENT |00700.HK | ES|HKD |0.100| 20041216 | 100 ||12.34| N |"
        "  note  \n");
  // The file line holds no 350.200, so last_price can come from this call alone: the text after
  // the comma is kept as the price. It has to run before the record is sent.
  mktdt_.IsMD04Changed(" 00700 ", "k,350.200");  // the last price sent, by the code as read
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  // Drops whatever the initialisation pushed, as TakeOne expects exactly one push.
  Capture::Clear();
  ASSERT_EQ(hgt_.SendReffRecord(), 1);
  ExpectMessage(TakeOne(112211), {
                                     {"exchange_type", 'S', 255, 4, "G", 'C'},
                                     {"stock_code", 'S', 255, 4, "00700", 'S'},
                                     {"stock_name", 'S', 255, 4, "腾讯控股", 'S'},
                                     {"relative_code", 'S', 255, 4, "00700.HK", 'S'},
                                     {"stock_type", 'S', 255, 4, "ES", 'S'},
                                     {"money_type", 'S', 255, 4, "HKD", 'S'},
                                     {"par_value", 'S', 255, 4, "0.100", 'S'},
                                     {"issue_date", 'S', 255, 4, "20041216", 'S'},
                                     {"buy_unit", 'S', 255, 4, "100", 'S'},
                                     {"sell_unit", 'S', 255, 4, "100", 'S'},
                                     {"close_price", 'S', 255, 4, "12.340000", 'S'},
                                     {"last_price", 'S', 255, 4, "350.200", 'S'},
                                     {"stkcode_ctrlstr", 'S', 255, 4, "  N", 'S'},
                                     {"english_name", 'S', 255, 4, "TENCENT", 'S'},
                                     {"remark", 'S', 255, 4, "  note  ", 'S'},
                                 });
}

TEST_F(ReferenceMessagesTest, MinimumSpread112212WithItsStepTable) {
  // After the four values of the spread itself comes the number of steps, 2, then that many pairs
  // of end price and step: 100.00 with 0.050, then 9995.00 with 0.100.
  Write("zxjc1219.txt", "R0403|02| 0.01 |9995.00|0.010 |2| 100.00|0.050 |9995.00 | 0.100\n");
  ASSERT_EQ(hgt_.InitZxjc(&config_), 0);
  Capture::Clear();
  ASSERT_EQ(hgt_.SendZxjcFile(), 0);
  const Table spread = TakeOne(112212);
  ExpectMessage(spread, {
                            {"spread_type", 'S', 255, 4, "2", 'C'},
                            {"down_price", 'S', 255, 4, "0.01", 'S'},
                            {"up_price", 'S', 255, 4, "9995.00", 'S'},
                            {"begin_price", 'S', 255, 4, "0.010", 'S'},
                            {"busi_data", 'R', kValueWidth, 4, nullptr, 'R'},
                        });
  const int busi_data = spread.FieldIndex("busi_data");
  // Stops on a missing field, because a negative index cast to size_t would read far outside the
  // row.
  ASSERT_GE(busi_data, 0);
  ASSERT_FALSE(spread.rows.empty());
  // Refers to bytes inside spread: a second packed table, nested in the field of the first.
  const std::string& raw = spread.rows[0][static_cast<size_t>(busi_data)].bytes;
  Table steps;
  std::string error;
  ASSERT_TRUE(vantor::sdk::DecodeTable(raw.data(), raw.size(), &steps, &error)) << error;
  ASSERT_EQ(steps.rows.size(), 2u);
  ExpectMessage(steps,
                {
                    {"end_price", 'S', 255, 4, "100.00", 'S'},
                    {"step_price", 'S', 255, 4, "0.050", 'S'},
                },
                0);
  ExpectMessage(steps,
                {
                    {"end_price", 'S', 255, 4, "9995.00", 'S'},
                    {"step_price", 'S', 255, 4, "0.100", 'S'},
                },
                1);
}

TEST_F(ReferenceMessagesTest, ExchangeRate112213) {
  // The three rates differ in their last digit, 3, 7 and 5, so that a mix-up shows. The currency
  // pair HKD/CNY has no field in the message.
  Write("exra041219.txt", "Q0402| 0.9183 |0.9187 | 0.9185|HKD/CNY| 20261219\n");
  ASSERT_EQ(hgt_.InitExra(&config_), 0);
  Capture::Clear();
  ASSERT_EQ(hgt_.SendExraFile(), 0);
  ExpectMessage(TakeOne(112213), {
                                     {"exchange_type", 'S', 255, 4, "G", 'C'},
                                     {"buy_exchange_rate", 'S', 255, 4, "0.9183", 'S'},
                                     {"sell_exchange_rate", 'S', 255, 4, "0.9187", 'S'},
                                     {"middle_exchange_rate", 'S', 255, 4, "0.9185", 'S'},
                                     {"init_date", 'S', 255, 4, "20261219", 'S'},
                                 });
}

}  // namespace
