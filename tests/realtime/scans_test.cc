/*
 * Drives the quote scan (MktdtScanGGT) and the quota scan (TradsesScanGGT) of a CDealMktdt and
 * checks what each call returns, pushes and logs. Most tests feed it two fake analyzers: a test
 * edits their rows, headers or refresh result, runs a scan, then decodes and empties the captured
 * pushes. The object remembers the values it last compared, so the passes within a test build on
 * each other and their order matters. The last fixture reads generated files through real
 * analyzers instead, to compare the scan's date check with that of MktdtRealCall.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/generator.h"
#include "plugin/scan_thread.h"
#include "tests/platform/analyzer/files.h"
#include "tests/realtime/pass_fixture.h"

namespace {

using Row = FakeAnalyzer::Row;

// One decoded push. The same row travels twice in it: as comma-separated text in record and as a
// packed table.
struct Scanned {
  std::string record;  // item 8
  int item53;
  vantor::sdk::Table packed;  // item 54
};

// Fixture of the scan tests. quotes_ stands for mktdt04 and session_ for trdses04. The quota scan
// reads both files, so quotes_ is plugged in twice, and a change to its header or refresh_result
// reaches both scans.
class ScansTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    mktdt_.m_szGGTScanAnalyze = &quotes_;
    mktdt_.m_szTrdsesScanAnalyze = &session_;
    mktdt_.m_szTrdsesMktdtAnalyze = &quotes_;
    MarkPreparedToday();
    // A result of 1 tells the scans that newer content was read, so each call makes a full pass
    // even if the test changed nothing. With 0 a scan returns -1 without a pass.
    quotes_.refresh_result = 1;
    session_.header["MDTime"] = "20261219-10:00:00.000";
    mktdt_.SetScanPushSwitch(1);
  }
  // Unhooks the fakes before the base class tears down, and puts the push switch back to 1
  // whatever the test left it at.
  void TearDown() override {
    mktdt_.m_szGGTScanAnalyze = nullptr;
    mktdt_.m_szTrdsesScanAnalyze = nullptr;
    mktdt_.m_szTrdsesMktdtAnalyze = nullptr;
    mktdt_.SetScanPushSwitch(1);
    PassTest::TearDown();
  }

  // Decodes the pushes captured since the last call and empties the capture, so each call shows
  // only what the passes in between sent. It also checks that every push is of kind 2 and carries
  // function 620025.
  std::vector<Scanned> TakeScanned() {
    std::vector<Scanned> out;
    for (const Push& p : Capture::Pushes()) {
      EXPECT_EQ(p.kind, 2);
      vantor::sdk::Message m;
      EXPECT_TRUE(vantor::sdk::DecodeMessage(p.data.data(), p.data.size(), &m, nullptr));
      EXPECT_EQ(m.function_no, 620025);
      // A missing item becomes a value no test expects (an empty record, or -1 for item 53), so it
      // shows up as a failed comparison and not as a null dereference.
      Scanned s{m.Find(8) ? m.Find(8)->raw : "", m.Find(53) ? m.Find(53)->integer : -1, {}};
      if (const auto* item = m.Find(54)) {
        EXPECT_TRUE(
            vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &s.packed, nullptr));
      }
      out.push_back(std::move(s));
    }
    Capture::Clear();
    return out;
  }
  // Takes the pushes as TakeScanned does: a second call right after the first returns nothing.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const Scanned& s : TakeScanned()) out.push_back(s.record);
    return out;
  }
};

// A quote row with its previous close filled in, since the scan refuses a row where that is blank.
// The default 348.6 is the fourth field in the expected records.
Row Quote(const std::string& code, const std::string& price, const std::string& close = "348.6") {
  Row r = FakeAnalyzer::Quote(code, price);
  r["PreClosePx"] = close;
  return r;
}

// The record is a kind character, the body's length right-aligned in five places, then the body.
// Here "G,00700,350.2,348.6,1," is 2+6+6+6+2 = 22 bytes, and with the six in front 28.
TEST_F(ScansTest, TheQuoteRecordByteForByte) {
  quotes_.header["MktStatus"] = "0";
  SetQuotes({Quote("00700", "350.2")});
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  auto scanned = TakeScanned();
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].record, "0   22G,00700,350.2,348.6,1,");
  EXPECT_EQ(scanned[0].record.size(), 28u);
  EXPECT_EQ(scanned[0].item53, 11);
  ASSERT_EQ(scanned[0].packed.rows.size(), 1u);
  EXPECT_EQ(scanned[0].packed.rows[0][0].bytes, "00700");
  EXPECT_EQ(scanned[0].packed.rows[0][1].kind, 'C');
  EXPECT_EQ(scanned[0].packed.rows[0][1].bytes, "G");
}

// The MD405 row between the quotes is stepped over without a record, but it still takes a place:
// rows[2] below is 00005 and rows[3] is 00388.
TEST_F(ScansTest, OnlyChangedPricesArePushed) {
  SetQuotes({Quote("00700", "350.2"),
             {{"type", "MD405"}, {"SecurityID", "00700"}},
             Quote("00005", "68.9"),
             Quote("00388", "256.8")});
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_EQ(Records(),
            (std::vector<std::string>{"0   22G,00700,350.2,348.6,0,", "0   21G,00005,68.9,348.6,0,",
                                      "0   22G,00388,256.8,348.6,0,"}));
  quotes_.refresh_result = 0;  // unchanged file: no pass
  // The return value tells no pass (-1) from a pass that ran, which gives 0 even when it pushes
  // nothing.
  EXPECT_EQ(mktdt_.MktdtScanGGT(), -1);
  quotes_.refresh_result = 1;
  quotes_.rows[2]["NominalPrice"] = "69.0";
  quotes_.rows[3]["HighPrice"] = "300.000";  // not compared
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_EQ(Records(), std::vector<std::string>{"0   21G,00005,69.0,348.6,0,"});
}

// Three ways to be refused: a code of six characters, a price of twelve digits and a blank
// previous close. Had the refused values been remembered, 00388 would look unchanged at 2.0 once
// its close is filled in and would not go out.
TEST_F(ScansTest, RefusedRowsAreNotCachedAndGoOutOnceWhole) {
  SetQuotes(
      {Quote("007000", "1.0"), Quote("00005", std::string(12, '1')), Quote("00388", "2.0", "")});
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_TRUE(Records().empty());
  quotes_.rows[0]["SecurityID"] = "00700";
  quotes_.rows[1]["NominalPrice"] = "1.5";
  quotes_.rows[2]["PreClosePx"] = "1.9";  // the same price as before, now complete
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_EQ(Records().size(), 3u);
  // The same rows read once more: now they are remembered, so the pass runs and sends nothing.
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_TRUE(Records().empty());
}

TEST_F(ScansTest, CloseFlagFromTheMarketStatus) {
  // The status is not judged by its first or last character: "100" closes while "1" and "101" do
  // not, and "01" counts as "0". A blank or nine-character status yields no record at all.
  const struct {
    const char* status;
    const char* flag;  // null: the row is skipped
  } kCases[] = {{"0", "1"},   {"01", "1"}, {"100", "1"},  {"1", "0"},
                {"101", "0"}, {"2", "0"},  {"", nullptr}, {"123456789", nullptr}};
  // Each case gets a price of its own (1.0, 2.0 and so on). With a repeated price the row could
  // stay unsent for being unchanged, which would look the same as being skipped.
  int price = 1;
  for (const auto& c : kCases) {
    quotes_.header["MktStatus"] = c.status;
    SetQuotes({Quote("00700", std::to_string(price++) + ".0")});
    mktdt_.MktdtScanGGT();
    auto records = Records();
    if (c.flag == nullptr) {
      EXPECT_TRUE(records.empty()) << c.status;
    } else {
      ASSERT_EQ(records.size(), 1u) << c.status;
      // The flag is the last field of the record, so the final two characters are the flag and its
      // comma.
      EXPECT_EQ(records[0].substr(records[0].size() - 2), std::string(c.flag) + ",") << c.status;
    }
  }
}

// The switch stops only the sending: the pass still compares and remembers, so prices seen while
// it is off are not sent later. A terminated scan thread ends the pass before its first row, and
// the call still returns 0.
TEST_F(ScansTest, PushSwitchOffAndAStoppingThread) {
  SetQuotes({Quote("00700", "1.0")});
  mktdt_.SetScanPushSwitch(0);
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_TRUE(Records().empty());
  mktdt_.SetScanPushSwitch(1);
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);
  EXPECT_TRUE(Records().empty());  // compared and cached while the switch was off

  CScanThread thread(&mktdt_);
  mktdt_.SetScanThread(&thread);
  thread.Terminate();
  SetQuotes({Quote("00005", "2.0")});
  EXPECT_EQ(mktdt_.MktdtScanGGT(), 0);  // stops before the row
  EXPECT_TRUE(Records().empty());
  // The thread object is local to this test, so the pointer to it must be taken back before it is
  // destroyed.
  mktdt_.SetScanThread(nullptr);
}

// Codes are compared without their surrounding blanks, so " 00700 " repeats the first row's code.
// Its price of 200 is never sent, and the repetition is logged.
TEST_F(ScansTest, ARepeatedCodePushesItsFirstRowOnly) {
  using Lines = std::vector<std::string>;
  const Lines kTold = {"4 [CDealMktdt::MktdtScanGGT]代码重复,只转第一条记录,代码:00700"};
  SetQuotes({Quote("00700", "100"), Quote("00005", "68.9"), Quote(" 00700 ", "200")});
  Lines logs;
  auto scan = [&](int expected = 0) {  // the records of one pass; its lines into logs
    EXPECT_EQ(mktdt_.MktdtScanGGT(), expected);
    logs = LevelledLogs(3);  // not the count of pushes (level 2)
    return Records();
  };
  EXPECT_EQ(scan(), (Lines{"0   20G,00700,100,348.6,0,", "0   21G,00005,68.9,348.6,0,"}));
  EXPECT_EQ(logs, kTold);
  // Repeating the pass also shows that the later row leaves the remembered price alone: if it
  // overwrote 100 with 200, the two rows would differ from it in turn and be pushed on every pass.
  for (int again = 0; again < 3; ++again) {  // every pass reads newer content: told each time
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(logs, kTold);
  }
  quotes_.refresh_result = 0;  // nothing newer: no pass, no line
  EXPECT_TRUE(scan(-1).empty());
  EXPECT_TRUE(logs.empty());
  quotes_.refresh_result = 1;
  quotes_.rows[2]["PreClosePx"] = "";  // a later row refused, as the scan refuses: untold
  EXPECT_TRUE(scan().empty());
  EXPECT_TRUE(logs.empty());
  quotes_.rows[0]["NominalPrice"] = "101";
  EXPECT_EQ(scan(), Lines{"0   20G,00700,101,348.6,0,"});
}

// The record ends with the trdses04 status, the mktdt04 status and the date from the front of
// MDTime, here 102, 3 and 20261219. A change of the mktdt04 status alone sends it again, while a
// later time on the same day does not.
TEST_F(ScansTest, TheQuotaRecord) {
  SetQuotes({});
  quotes_.header["MktStatus"] = "3";
  session_.header["MktStatus"] = "102";
  SetSession({Quota("42000000000", "38500000000", "1")});
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  auto scanned = TakeScanned();
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].record, "8   43G,42000000000,38500000000,1,102,3,20261219,");
  EXPECT_EQ(scanned[0].packed.rows[0][0].bytes, " ");

  session_.header["MDTime"] = "20261219-10:00:03.000";  // the file time alone: nothing
  // Unlike the quote scan, this one returns -1 when the pass finds nothing changed.
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  session_.rows[0]["PosAmt"] = "38400000000";
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  EXPECT_EQ(Records().size(), 1u);
  quotes_.header["MktStatus"] = "4";  // mktdt04's status
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  EXPECT_EQ(Records().size(), 1u);
  quotes_.refresh_result = 0;  // mktdt04 unchanged: no pass, whatever trdses04 says
  session_.rows[0]["PosAmt"] = "1";
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  EXPECT_TRUE(Records().empty());
}

// A refused row or header returns -1, sends nothing, logs nothing and leaves the last sent values
// in place. A change that cannot go out yet must not be remembered as sent, or it would be lost
// once the header is complete again.
TEST_F(ScansTest, QuotaRefusalsKeepTheLastValuesAndAChangeGoesOutOnceWhole) {
  SetQuotes({});
  session_.header["MktStatus"] = "102";
  SetSession({Quota("1", "2", "1")});
  ASSERT_EQ(mktdt_.TradsesScanGGT(), 0);
  TakeScanned();
  for (const Row& bad : {Quota(std::string(14, '1'), "2", "1"), Quota("1", "2", "123")}) {
    SetSession({bad});
    EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  }
  SetSession({Quota("1", "2", "1")});
  session_.header["MktStatus"] = "";
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  EXPECT_TRUE(TakeLogs().empty());
  EXPECT_TRUE(Records().empty());

  // A change while MDTime is missing goes out once MDTime is back.
  session_.header["MktStatus"] = "102";
  session_.rows[0]["PosAmt"] = "3";
  session_.header.erase("MDTime");
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  session_.header["MDTime"] = "20261219-10:00:09.000";
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(",3,"), std::string::npos);
  // A short file time is appended as it stands.
  session_.rows[0]["PosAmt"] = "4";
  session_.header["MDTime"] = "2026";
  EXPECT_EQ(mktdt_.TradsesScanGGT(), 0);
  records = Records();
  ASSERT_EQ(records.size(), 1u);
  // The date is normally the first eight characters of MDTime; "2026" has only four, and all of
  // them are used.
  EXPECT_EQ(records[0].substr(records[0].size() - 5), "2026,");

  // A first row that is not MD402: the level-8 line on every pass.
  SetSession({{{"type", "MD403"}, {"SecurityID", "00700"}}});
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
    EXPECT_EQ(TakeLogs(),
              std::vector<std::string>{
                  "[CDealMktdt::TradsesScanGGT]trdses04.txt第一行数据有问题，请检查文件，"
                  "数据类型应该为MD402!"});
  }
  SetSession({});  // cannot move to a first row: logged once per preparation
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  EXPECT_EQ(mktdt_.TradsesScanGGT(), -1);
  EXPECT_EQ(TakeLogs(), std::vector<std::string>{
                            "[CDealMktdt::TradsesScanGGT()]移动到记录数的第一条记录失败!"});
}

// The quotes' date check (init_date / check_init_date) on files written by the generator
// and read through the real analyzers.
class ScanDateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture::Install();
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
  }
  void TearDown() override { Capture::Clear(); }

  ManualClock clock_;
  // Holds the address of clock_, so it must stay declared after it: members are destroyed in
  // reverse order, and the clock then outlives its user.
  ScopedClock scoped_{&clock_};
};

// The quotes are held back only when the check is on and the file's date differs from the clock's.
// Each case builds its own CDealMktdt, so nothing remembered in one case hides a push in the next.
TEST_F(ScanDateCheckTest, TheScanHoldsBackWhatRealCallHoldsBack) {
  const std::string kHeldBack =
      "mktdt04.txt文件中时间：20261218与系统时间：20261219不匹配,将不转沪港通文件mktdt04.txt中的"
      "代码行情信息!";
  const struct {
    const char* check;
    const char* date;
    bool held_back;
  } kCases[] = {{"1", "20261218", true}, {"0", "20261218", false}, {"1", "20261219", false}};
  const vantor::analyzer::Template shipped = ShippedTemplate();
  auto lines = [] {  // of level 3 and above: not the count of pushes
    std::vector<std::string> out;
    for (const LogLine& l : Capture::Logs()) {
      // Cuts the fixed prefix off each line, so that the expected text can be written without it.
      if (l.level >= 3) out.push_back(l.text.substr(strlen("vantor.dll...")));
    }
    return out;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("check_init_date=") + c.check + ", file of " + c.date);
    vantor::gen::Market market;
    market.date = c.date;
    market.securities = vantor::gen::SampleSecurities();
    market.securities.resize(3);
    std::string bytes, error;
    ASSERT_TRUE(vantor::gen::WriteFile(shipped, "mktdt04", market, vantor::gen::Tear::kNone, &bytes,
                                       &error))
        << error;
    const std::string path = ScratchDir() + "mktdt04.txt";
    WriteAtomically(path, bytes);
    FakeConfig config;
    config.Set("HGTHQ", "mktdt04", path);
    config.Set("init_date", "check_init_date", c.check);
    CDealMktdt mktdt;
    ASSERT_EQ(mktdt.InitMktdt(&config), 0);
    Capture::Clear();

    EXPECT_EQ(mktdt.MktdtScanGGT(), c.held_back ? -1 : 0);
    EXPECT_EQ(Capture::Pushes().size(), c.held_back ? 0u : 3u);
    EXPECT_TRUE(lines().empty());  // the line is RealCall's, not repeated here
    // Three calls, yet one line is expected when the quotes are held back: the mismatch is not
    // logged again on each call.
    for (int call = 0; call < 3; ++call) mktdt.MktdtRealCall();
    EXPECT_EQ(lines(),
              c.held_back ? std::vector<std::string>{kHeldBack} : std::vector<std::string>{});

    // 391 answers from the file it holds, whatever its date.
    IPacker* packer = NewPacker(33);
    packer->AddRef();
    // length goes in as 391 and comes back as the number of bytes at the address in reply.
    int length = 391;
    intptr_t reply = mktdt.Demand391(market.securities[0].code.c_str(), 0, &length, packer, false);
    vantor::sdk::Table table;
    ASSERT_NE(reply, 0);
    ASSERT_TRUE(vantor::sdk::DecodeTable(reinterpret_cast<const void*>(reply),
                                         static_cast<size_t>(length), &table, nullptr));
    // A negative index means the table has no such column: without error_no the reply is an answer
    // and not an error.
    EXPECT_LT(table.FieldIndex("error_no"), 0);
    const int price = table.FieldIndex("last_price");
    ASSERT_GE(price, 0);
    EXPECT_FALSE(table.rows.at(0).at(static_cast<size_t>(price)).bytes.empty());
    packer->Release();
    mktdt.Release();
  }
}

}  // namespace
