/*
 * Runs TrdsesRealCall over a fake session analyzer and compares the pushes and log lines it gives
 * out with the expected ones. A test fills session_ through SetSession or edits it in place, runs
 * the pass and then takes what was sent or logged. mktdt_ remembers between passes what it already
 * sent or told, so the steps within a test depend on their order: a pass over unchanged rows is
 * expected to send nothing. Quota rows (MD402) go out as function 112214 and status rows (MD403)
 * as 112215.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/realtime/pass_fixture.h"

namespace {

using Row = FakeAnalyzer::Row;

// The values go in exactly as given, blanks included, so a test can pass padded or faulty text. In
// the push, SecTradingStatus1 comes out as roundlot_ctrlstr and SecTradingStatus2 as
// oddlot_ctrlstr.
Row Status(const std::string& code, const std::string& buy, const std::string& sell) {
  return {{"type", "MD403"},
          {"SecurityID", code},
          {"SecTradingStatus1", buy},
          {"SecTradingStatus2", sell}};
}

class TrdsesPassTest : public PassTest {};

TEST_F(TrdsesPassTest, QuotaIsSentWhenItsKeyChanges) {
  // The blanks around the two amounts must be gone in the push: " 42000000000" goes out as
  // "42000000000".
  SetSession({Quota(" 42000000000", "38512345678 ", "1")});
  ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].function, 112214);
  EXPECT_EQ(sent[0].Value("action_in"), "2");
  EXPECT_EQ(sent[0].Value("exchange_type"), "G");
  EXPECT_EQ(sent[0].Value("total_quota"), "42000000000");
  EXPECT_EQ(sent[0].Value("surplus_quota"), "38512345678");
  EXPECT_EQ(sent[0].Value("hkquota_status"), "1");
  EXPECT_EQ(sent[0].Value("secumarket_ctrlstr"), "102");
  EXPECT_EQ(sent[0].Value("valid_date"), "20261219-10:00:00.000");
  mktdt_.TrdsesRealCall();
  EXPECT_TRUE(TakeSent().empty());                      // unchanged
  session_.header["MDTime"] = "20261219-10:00:03.000";  // the file time alone
  mktdt_.TrdsesRealCall();
  EXPECT_EQ(TakeSent().size(), 1u);
  session_.header.erase("MDTime");  // packs ""; a change of its own
  mktdt_.TrdsesRealCall();
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Value("valid_date"), "");
  // A file time longer than the key holds cannot overflow it.
  session_.header["MDTime"] = std::string(300, '9');
  mktdt_.TrdsesRealCall();
  EXPECT_EQ(TakeSent().size(), 1u);
  // The same overlong time must give the same key again; otherwise the quota would go out on every
  // pass.
  mktdt_.TrdsesRealCall();
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TrdsesPassTest, QuotaRefusalsAreLoggedEveryTime) {
  // Quota() always sets all three fields, so rows lacking one are written out by hand. The two
  // differ: an empty PosAmt is told as faulty (取值有误), an absent one as empty (取值为空).
  const struct {
    Row row;
    const char* header_status;  // null: absent
    const char* message;
  } kCases[] = {
      {Quota("1", "2", "123"), "102",
       "DealTrdses402:AmountStatus取值有误,将不转该笔额度信息,请检查文件"},
      {Quota(std::string(14, '1'), "2", "1"), "102",
       "DealTrdses402:ThresholdAmount取值有误,将不转该笔额度信息,请检查文件"},
      {Quota("1", "", "1"), "102", "DealTrdses402:PosAmt取值有误,将不转该笔额度信息,请检查文件"},
      {{{"type", "MD402"}, {"PosAmt", "2"}, {"AmountStatus", "1"}},
       "102",
       "DealTrdses402:ThresholdAmount取值为空,将不转该笔额度信息,请检查文件"},
      {{{"type", "MD402"}, {"ThresholdAmount", "1"}, {"AmountStatus", "1"}},
       "102",
       "DealTrdses402:PosAmt取值为空,将不转该笔额度信息,请检查文件"},
      {{{"type", "MD402"}, {"ThresholdAmount", "1"}, {"PosAmt", "2"}},
       "102",
       "DealTrdses402:AmountStatus取值为空,将不转该笔额度信息,请检查文件"},
      {Quota("1", "2", "1"), nullptr,
       "DealTrdses402:首行MktStatus字段取值为空,将不转该笔额度信息,请检查文件"},
      {Quota("1", "2", "1"), "123456789",
       "DealTrdses402:首行MktStatus字段取值有误,将不转该笔额度信息,请检查文件"},
  };
  for (const auto& c : kCases) {
    SetSession({c.row});
    // Both branches write the header, so a case does not depend on the MktStatus that was there
    // before.
    if (c.header_status != nullptr) {
      session_.header["MktStatus"] = c.header_status;
    } else {
      session_.header.erase("MktStatus");
    }
    // A refused quota is not a failed pass: it returns 0, and the second call must tell the same
    // line again.
    for (int call = 0; call < 2; ++call) {
      ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
      EXPECT_EQ(TakeLogs(), std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(TakeSent().empty());
  }
}

TEST_F(TrdsesPassTest, StatusesAreSentWhenEitherChanges) {
  SetSession({Quota("1", "2", "1"), Status(" 00700", "1", "1"), Status("00005", "1", "0")});
  ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
  std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 3u);
  // sent[0] is the quota, so the statuses start at index 1, in row order.
  EXPECT_EQ(sent[1].function, 112215);
  EXPECT_EQ(sent[1].Value("stock_code"), "00700");
  EXPECT_EQ(sent[1].Value("roundlot_ctrlstr"), "1");
  EXPECT_EQ(sent[2].Value("oddlot_ctrlstr"), "0");
  mktdt_.TrdsesRealCall();
  EXPECT_TRUE(TakeSent().empty());
  session_.rows[2]["SecTradingStatus2"] = "1";
  mktdt_.TrdsesRealCall();
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Value("stock_code"), "00005");
}

TEST_F(TrdsesPassTest, ARepeatedCodeSendsItsFirstStatusesOnly) {
  using Lines = std::vector<std::string>;
  const std::string kTold = "4 [CDealMktdt::DealTrdses403]代码重复,只转第一条记录,代码:00700";
  SetSession({Quota("1", "2", "1"), Status("00700", "1", "1"), Status("00005", "1", "0"),
              Status(" 00700", "0", "0")});
  Lines logs;
  auto pass = [&] {  // "code=round lot,odd lot" of every status sent by one pass; its lines
    EXPECT_EQ(mktdt_.TrdsesRealCall(), 0);
    logs = LevelledLogs();
    Lines out;
    for (const Sent& s : TakeSent()) {
      if (s.function != 112215) continue;
      out.push_back(s.Value("stock_code") + "=" + s.Value("roundlot_ctrlstr") + "," +
                    s.Value("oddlot_ctrlstr"));
    }
    return out;
  };
  EXPECT_EQ(pass(), (Lines{"00700=1,1", "00005=1,0"}));
  EXPECT_EQ(logs, Lines{kTold});
  // The later 00700 row holds 0,0 while 1,1 was sent. If it were compared as well, the code would
  // flip between the two and go out on every pass.
  for (int again = 0; again < 3; ++again) {
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(logs.empty());
  }
  // Only the version is new and no row differs, so the notice returns while nothing is sent.
  session_.newer_refreshes = 1;  // newer content: told again
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(logs, Lines{kTold});
  session_.rows[1]["SecTradingStatus2"] = "0";  // the first row moves: it alone is sent
  EXPECT_EQ(pass(), Lines{"00700=1,0"});
  // rows[3] is told as row 5, its index plus 2. Its fields are checked although its code is a
  // repeat, so repeating a code does not hide a fault.
  session_.rows[3]["SecTradingStatus1"] = "123456789";  // a faulty later row: told its fault
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(logs, Lines{"4 RealCall中转Trdses403第5行数据有误,错误字段为"
                        "SecTradingStatus1:123456789,当前代码将不转，开始转下一条代码 "});
}

TEST_F(TrdsesPassTest, FaultyStatusRowsAreLoggedOnceADay) {
  // Each row has one fault: an all-zero code, a letter in the code, a status of nine characters
  // (twice), and a status present but empty. The rows at index 0 to 4 are told as rows 2 to 6.
  SetSession({Status("00000", "1", "1"), Status("A0700", "1", "1"),
              Status("00700", "123456789", "1"), Status("00005", "1", ""),
              Status("00388", "1", "123456789")});
  const std::vector<std::string> expected = {
      "RealCall中转Trdses403第2行数据有误,错误字段为SecurityID:00000,"
      "当前代码将不转，开始转下一条代码 ",
      "RealCall中转Trdses403第3行数据有误,错误字段为SecurityID:A0700,"
      "当前代码将不转，开始转下一条代码 ",
      "RealCall中转Trdses403第4行数据有误,错误字段为SecTradingStatus1:123456789,"
      "当前代码将不转，开始转下一条代码 ",
      "RealCall中转Trdses403第5行数据有误,错误字段为SecTradingStatus2:,"
      "当前代码将不转，开始转下一条代码 ",
      "RealCall中转Trdses403第6行数据有误,错误字段为SecTradingStatus2:123456789,"
      "当前代码将不转，开始转下一条代码 ",
  };
  ASSERT_EQ(mktdt_.TrdsesRealCall(), 0);
  EXPECT_EQ(TakeLogs(), expected);
  mktdt_.TrdsesRealCall();
  EXPECT_TRUE(TakeLogs().empty());  // the same rows and values, the same day
  EXPECT_TRUE(TakeSent().empty());
  // CheckTrdsesDay is not called here, so the pass itself has to notice that the date changed.
  clock_.Advance(24u * 3600 * 1000);  // the next day: once again
  mktdt_.TrdsesRealCall();
  EXPECT_EQ(TakeLogs(), expected);

  // Absent fields are logged every time.
  SetSession({{{"type", "MD403"}, {"SecTradingStatus1", "1"}},
              {{"type", "MD403"}, {"SecurityID", "00700"}, {"SecTradingStatus2", "1"}},
              {{"type", "MD403"}, {"SecurityID", "00700"}, {"SecTradingStatus1", "1"}}});
  const std::vector<std::string> absent = {
      "DealTrdses403:SecurityID取值为空,将不转该笔行情，请检查文件",
      "DealTrdses403:SecTradingStatus1取值为空，stockcode:00700，当前代码将不转，开始转下一条代码",
      "DealTrdses403:SecTradingStatus2取值为空，stockcode:00700，当前代码将不转，开始转下一条代码",
  };
  for (int call = 0; call < 2; ++call) {
    mktdt_.TrdsesRealCall();
    EXPECT_EQ(TakeLogs(), absent);
  }
}

TEST_F(TrdsesPassTest, RowCountsAndMissingObjects) {
  SetSession({Quota("1", "2", "1")});
  // A count that is zero, negative or not a number ends the pass with 0 before the quota row is
  // reached.
  for (const char* count : {"0", "-3", "abc"}) {
    session_.header["TotNumTradeReports"] = count;
    EXPECT_EQ(mktdt_.TrdsesRealCall(), 0) << count;
    EXPECT_TRUE(TakeSent().empty()) << count;
  }
  // A missing count fails without a log line, unlike the unreadable header below, which is told.
  session_.header.erase("TotNumTradeReports");
  EXPECT_EQ(mktdt_.TrdsesRealCall(), -1);
  EXPECT_TRUE(TakeLogs().empty());
  session_.header_ok = false;
  EXPECT_EQ(mktdt_.TrdsesRealCall(), -1);
  EXPECT_EQ(TakeLogs(),
            std::vector<std::string>{
                "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze取头部的记录数失败!"});
  // Reaching the move to the first row needs a readable header with a count, so SetSession must
  // restore both after the steps above.
  SetSession({});
  EXPECT_EQ(mktdt_.TrdsesRealCall(), -1);
  EXPECT_EQ(TakeLogs(),
            std::vector<std::string>{
                "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze移动到记录数的第一条记录失败!"});
  // This comes last because the pointer is not set again within the test.
  mktdt_.m_szGGTTrdsesAnalyze = nullptr;
  EXPECT_EQ(mktdt_.TrdsesRealCall(), -1);
  EXPECT_EQ(TakeLogs(),
            std::vector<std::string>{"[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze为空!"});
}

}  // namespace
