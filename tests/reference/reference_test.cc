// CDealHGT: the three reference files' records, their transmission, preparation and day
// checks, on files in the exchange layout read through the real analyzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/osal/os_clock.h"
#include "platform/sdk/decoder.h"
#include "platform/sdk/sdk_control.h"
#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "tests/midnight_clock.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/reference/reference_fixture.h"

namespace {

using Table = vantor::sdk::Table;

class ReferenceTest : public ReferenceFilesTest {
 protected:
  void SetUp() override {
    ReferenceFilesTest::SetUp();
    baseline_ = vantor::sdk::LiveObjects();
  }
  void TearDown() override {
    ReferenceFilesTest::TearDown();
    vantor::sdk::SetCreationFilter(nullptr);
    EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_);
  }

  // Pushed records since the last call, as (function, table).
  std::vector<std::pair<int, Table>> Sent() {
    std::vector<std::pair<int, Table>> out;
    for (const Push& p : Capture::Pushes()) {
      EXPECT_EQ(p.kind, 1);
      vantor::sdk::Message m;
      Table t;
      std::string error;
      EXPECT_TRUE(vantor::sdk::DecodeMessage(p.data.data(), p.data.size(), &m, &error));
      const vantor::sdk::Item* item = m.Find(8);
      if (item != nullptr) vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &t, &error);
      out.emplace_back(m.function_no, t);
    }
    Capture::Clear();
    return out;
  }
  std::vector<std::pair<std::string, int>> Logs() {
    std::vector<std::pair<std::string, int>> out;
    for (const LogLine& l : Capture::Logs()) out.emplace_back(l.text.substr(13), l.level);
    Capture::Clear();
    return out;
  }
  static std::string V(const Table& t, const std::string& field, size_t row = 0) {
    int i = t.FieldIndex(field);
    return i < 0 || row >= t.rows.size() ? "<none>" : t.rows[row][static_cast<size_t>(i)].bytes;
  }

  int baseline_ = 0;
};

TEST_F(ReferenceTest, BasicInformationRecordsAndTheirFields) {
  Write("reff041219.txt",
        "R0401| 00700|\xCC\xDA\xD1\xB6 |TENCENT |00700.HK|ES|HKD|0.100|20041216| 100 ||12.34| N |  "
        "note  \n"
        "R0401|123456789|x|X||||||||1.5|  |\n"
        "R0401|00005|||||||||2|1.5|\n"
        "R0401|00001|||||||||300|1|\n"
        "R0401\n");
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hgt_.SendReffRecord(), 1);
  EXPECT_EQ(hgt_.SendReffRecord(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  const Table& t = sent[0].second;
  EXPECT_EQ(sent[0].first, 112211);
  ASSERT_EQ(t.fields.size(), 15u);
  EXPECT_EQ(V(t, "exchange_type"), "G");
  EXPECT_EQ(V(t, "stock_code"), "00700");
  EXPECT_EQ(V(t, "stock_name"), "\xCC\xDA\xD1\xB6");
  EXPECT_EQ(V(t, "relative_code"), "00700.HK");
  EXPECT_EQ(V(t, "buy_unit"), "100");
  EXPECT_EQ(V(t, "sell_unit"), "100");
  EXPECT_EQ(V(t, "close_price"), "12.340000");
  EXPECT_EQ(V(t, "last_price"), "0");
  EXPECT_EQ(V(t, "stkcode_ctrlstr"), "  N");
  EXPECT_EQ(V(t, "english_name"), "TENCENT");
  EXPECT_EQ(V(t, "remark"), "  note  ");                    // as written
  EXPECT_EQ(V(sent[1].second, "stock_code"), "123456789");  // packed whole
  EXPECT_EQ(V(sent[1].second, "stkcode_ctrlstr"), "  ");
  EXPECT_EQ(V(sent[1].second, "close_price"), "1.500000");
  EXPECT_EQ(V(sent[2].second, "close_price"), "150.000000");  // AmountTimes 2
  // 1 with AmountTimes 300: every digit of 1e300 is packed.
  char huge[400];
  snprintf(huge, sizeof(huge), "%f", 1e300);
  EXPECT_EQ(V(sent[3].second, "close_price"), huge);
  EXPECT_EQ(V(sent[3].second, "close_price").size(), 308u);
  const Table& bare = sent[4].second;  // no field at all
  EXPECT_EQ(V(bare, "stock_code"), "");
  EXPECT_EQ(V(bare, "close_price"), "");
  EXPECT_EQ(V(bare, "last_price"), "0");
  EXPECT_EQ(V(bare, "stkcode_ctrlstr"), "");
  EXPECT_EQ(bare.rows[0].size(), 15u);
}

TEST_F(ReferenceTest, LastPriceIsLookedUpByTheCodeAsRead) {
  Write("reff041219.txt", "R0401| 00700|n\nR0401|123456789|n\n");
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  mktdt_.IsMD04Changed(" 00700", "a,350.200");
  mktdt_.IsMD04Changed("12345678", "a,1.000");
  EXPECT_EQ(hgt_.SendReffRecord(), 1);
  EXPECT_EQ(hgt_.SendReffRecord(), 1);
  auto sent = Sent();
  EXPECT_EQ(V(sent[0].second, "last_price"), "350.200");
  EXPECT_EQ(V(sent[1].second, "last_price"), "1.000");  // the first 8 characters
}

TEST_F(ReferenceTest, PassOverAnotherTypeAndTheTimeCallProtocol) {
  Write("reff041219.txt", "R0401|00700\nX0000|y\nR04011|00005\n");
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  EXPECT_EQ(hgt_.SendReffRecord(), 1);
  EXPECT_EQ(hgt_.SendReffRecord(), -1);
  EXPECT_EQ(hgt_.SendReffRecord(), 1);  // six characters beginning with R0401
  EXPECT_EQ(hgt_.SendReffRecord(), 0);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(hgt_.SendReffRecord(), 1);  // a new pass
}

TEST_F(ReferenceTest, SpreadRecordsWithTheirStepTables) {
  Write("zxjc1219.txt",
        "R0403|02|0.01|9995| 0.01 |2|1.00|0.001|9995|0.010\n"
        "R0403| 01|0.01|9995|0.01|1|1|1\n"  // leading blank: refused
        "R0403|01|0.01|9995|0.01\n"         // no step count: an empty step table
        "R0403|03|1|2|3|0\n"
        "R0403|03|1|2|3|-4\n"
        "R0403|01|1|2|3|3|a1|b1|a2\n"  // three steps, the last ones short
        "R0403|0|1|2|3|1|a|b\n"        // in 01;02;03 but no code: refused
        "R0403||1|2|3\n"
        "R0403|;0|1|2|3\n"
        // A corrupt count, nine steps declared and one written (just past what the record's
        // values can hold): refused, never sent with nine rows.
        "R0403|02|1|2|3|9|a|b\n"
        "Q9999|02\n");
  ASSERT_EQ(hgt_.InitZxjc(&config_), 0);
  EXPECT_EQ(hgt_.SendZxjcFile(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  auto steps = [](const Table& t) {
    Table s;
    int i = t.FieldIndex("busi_data");
    std::string raw = t.rows[0][static_cast<size_t>(i)].bytes;
    EXPECT_EQ(t.fields[static_cast<size_t>(i)].type, 'R');
    EXPECT_EQ(t.fields[static_cast<size_t>(i)].width, raw.size());
    EXPECT_TRUE(vantor::sdk::DecodeTable(raw.data(), raw.size(), &s, nullptr));
    return s;
  };
  EXPECT_EQ(sent[0].first, 112212);
  EXPECT_EQ(V(sent[0].second, "spread_type"), "2");
  EXPECT_EQ(V(sent[0].second, "begin_price"), "0.01");
  Table two = steps(sent[0].second);
  ASSERT_EQ(two.rows.size(), 2u);
  EXPECT_EQ(V(two, "end_price", 1), "9995");
  EXPECT_EQ(V(two, "step_price", 1), "0.010");
  Table none = steps(sent[1].second);
  EXPECT_TRUE(none.fields.empty());
  EXPECT_TRUE(none.rows.empty());
  for (size_t i : {2u, 3u}) {
    Table zero = steps(sent[i].second);
    EXPECT_EQ(zero.fields.size(), 2u);
    EXPECT_TRUE(zero.rows.empty());
  }
  Table three = steps(sent[4].second);
  ASSERT_EQ(three.rows.size(), 3u);
  EXPECT_EQ(V(three, "end_price", 1), "a2");
  EXPECT_EQ(V(three, "step_price", 1), "");
  EXPECT_EQ(V(three, "end_price", 2), "");
  EXPECT_EQ(hgt_.SendZxjcFile(), 0);  // again: the same records
  EXPECT_EQ(Sent().size(), 5u);
}

TEST_F(ReferenceTest, ExchangeRateRecords) {
  Write("exra041219.txt", "X0000|1\nQ0402| 0.9183 |0.9187||HKD/CNY|20261219\nQ0402|1|2|  |x|d\n");
  ASSERT_EQ(hgt_.InitExra(&config_), 0);
  EXPECT_EQ(hgt_.SendExraFile(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, 112213);
  EXPECT_EQ(V(sent[0].second, "exchange_type"), "G");
  EXPECT_EQ(V(sent[0].second, "buy_exchange_rate"), "0.9183");
  EXPECT_EQ(V(sent[0].second, "middle_exchange_rate"), "");
  EXPECT_EQ(V(sent[0].second, "init_date"), "20261219");
  EXPECT_EQ(V(sent[1].second, "middle_exchange_rate"), "");  // blanks only
}

TEST_F(ReferenceTest, InitResultsAndTheirMessages) {
  EXPECT_EQ(hgt_.InitReff(nullptr), -1);
  EXPECT_EQ(Logs(),
            (std::vector<std::pair<std::string, int>>{{"[CDealMktdt::InitReff]配置为空!", 8}}));
  config_.Erase("HGTHQ", "zxjc");
  EXPECT_EQ(hgt_.InitZxjc(&config_), -5);
  EXPECT_EQ(Logs(), (std::vector<std::pair<std::string, int>>{
                        {"沪港通最小价差文件路径为空，请确认!", 4},
                        {"[CDealMktdt::InitZxjc]最小价差准备失败，返回值: !-2", 4}}));
  EXPECT_EQ(hgt_.InitExra(&config_), -4);  // the file is not there
  EXPECT_EQ(Logs(), (std::vector<std::pair<std::string, int>>{
                        {"沪港通参考汇率文件[" + dir_ + "exra041219.txt]不存在,请确认路径!", 4},
                        {"[CDealMktdt::InitExra]汇率文件准备失败，返回值: !-2", 4}}));
  Write("exra041219.txt", "Q0402|1|2|3|4|5");  // its last record has no line end
  EXPECT_EQ(hgt_.CheckExraDay(), -1);
  auto logs = Logs();
  ASSERT_EQ(logs.size(), 4u);
  const std::string exra = "[CDealHGT::LoadExraCodeXml]参考汇率文件[" + dir_ + "exra041219.txt]";
  EXPECT_EQ(logs[1], std::make_pair(exra + "初始化失败!", 8));
  EXPECT_EQ(logs[2], std::make_pair(exra + "初始化失败的原因: the last record is incomplete", 8));
  EXPECT_EQ(logs[3],
            std::make_pair(std::string("[CDealHGT::PrepareExra] 加载参考汇率文件XML失败!"), 8));
  // Failing again for the same reason, the file is not reported at every check; once it
  // reads, that it was found is said.
  EXPECT_EQ(hgt_.CheckExraDay(), -1);
  EXPECT_TRUE(Logs().empty());
  Write("exra041219.txt", "Q0402|1|2|3|4|5\n");
  EXPECT_EQ(hgt_.CheckExraDay(), 0);
  EXPECT_EQ(Logs(), (std::vector<std::pair<std::string, int>>{
                        {"读取沪港通参考汇率文件成功!路径:[" + dir_ + "exra041219.txt]", 2}}));

  config_.Set("HGTHQ", "reff04", std::string(1100, 'r'));
  Write("reff041219.txt", "");
  EXPECT_EQ(hgt_.InitReff(&config_), -4);
  EXPECT_EQ(
      Logs().front(),
      std::make_pair(std::string("沪港通基础信息文件路径(reff04)超过1023个字符，请确认!"), 4));

  // Packer and message failures, with the spread file's shifted codes.
  hgt_.Release();
  Logs();
  const struct {
    bool fail_message;
    int nth_packer;  // which creation of a packer fails (1-based), 0 none
    int reff, zxjc, exra;
  } kCases[] = {{false, 1, -2, -2, -2}, {false, 2, 0, -3, 0}, {true, 0, -3, -4, -3}};
  for (const auto& c : kCases) {
    int packers = 0;
    vantor::sdk::SetCreationFilter([&](vantor::sdk::ObjectKind kind, int) {
      if (kind == vantor::sdk::ObjectKind::kMessage) return !c.fail_message;
      return ++packers != c.nth_packer;
    });
    Write("reff041219.txt", "R0401|1\n");
    Write("zxjc1219.txt", "R0403|01\n");
    Write("exra041219.txt", "Q0402|1\n");
    config_.Set("HGTHQ", "reff04", dir_ + "reff04MMDD.txt");
    packers = 0;
    EXPECT_EQ(hgt_.InitReff(&config_), c.reff);
    packers = 0;
    EXPECT_EQ(hgt_.InitZxjc(&config_), c.zxjc);
    packers = 0;
    EXPECT_EQ(hgt_.InitExra(&config_), c.exra);
    vantor::sdk::SetCreationFilter(nullptr);
    // Such a file may be prepared, but is never sent (the basic-information pass ends).
    EXPECT_EQ(hgt_.CheckReffDay(), 0);
    Capture::Clear();
    if (c.reff != 0) {
      EXPECT_EQ(hgt_.SendReffRecord(), 0);
    }
    if (c.zxjc != 0) hgt_.SendZxjcFile();
    if (c.exra != 0) hgt_.SendExraFile();
    EXPECT_TRUE(Sent().empty());
    hgt_.Release();
    Logs();
  }
}

TEST_F(ReferenceTest, DayChecksAndTheFirstCheckAfterMidnight) {
  Write("reff041219.txt", "R0401|00700\nR0401|00005\nR0401|00388\n");
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  Logs();
  EXPECT_EQ(hgt_.CheckReffDay(), 0);
  EXPECT_EQ(hgt_.CheckReffDay(), 0);
  EXPECT_TRUE(Logs().empty());  // the same day: nothing freed, nothing prepared
  EXPECT_EQ(hgt_.SendReffRecord(), 1);

  clock_.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});
  EXPECT_EQ(hgt_.CheckReffDay(), -1);  // the old file freed, the new one not there
  EXPECT_EQ(hgt_.m_szReffAnalyze, nullptr);
  EXPECT_EQ(Logs(), (std::vector<std::pair<std::string, int>>{
                        {"沪港通基础信息文件[" + dir_ + "reff041220.txt]不存在,请确认路径!", 4}}));
  EXPECT_EQ(hgt_.CheckReffDay(), -1);
  EXPECT_EQ(Logs().size(), 1u);  // logged again on every check
  Write("reff041220.txt", "R0401|09988\n");
  EXPECT_EQ(hgt_.CheckReffDay(), 0);
  EXPECT_EQ(Logs(), (std::vector<std::pair<std::string, int>>{
                        {"读取沪港通基础信息文件成功!路径:[" + dir_ + "reff041220.txt]", 2}}));
  EXPECT_STREQ(hgt_.m_szReffDate, "20261220");
  // The pass interrupted by the roll-over starts again on the new file.
  Capture::Clear();
  EXPECT_EQ(hgt_.SendReffRecord(), 1);
  EXPECT_EQ(hgt_.SendReffRecord(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(V(sent[0].second, "stock_code"), "09988");
}

// Each reference file keeps its own resolved path, whatever order the three are prepared
// in, and reads its own file: today's names after a roll-over, each in its own buffer.
TEST_F(ReferenceTest, EachFileKeepsItsOwnPath) {
  auto write_day = [this](const std::string& mmdd) {
    Write("reff04" + mmdd + ".txt", "R0401|00700\n");
    Write("zxjc" + mmdd + ".txt", "R0403|01|0.01|9995|0.01|1|9995|0.010\n");
    Write("exra04" + mmdd + ".txt", "Q0402|0.9183|0.9187|0.9185|HKD/CNY|2026" + mmdd + "\n");
  };
  auto expect_paths = [this](const std::string& mmdd) {
    EXPECT_EQ(hgt_.m_szReffPath, dir_ + "reff04" + mmdd + ".txt");
    EXPECT_EQ(hgt_.m_szZxjcPath, dir_ + "zxjc" + mmdd + ".txt");
    EXPECT_EQ(hgt_.m_szExraPath, dir_ + "exra04" + mmdd + ".txt");
    EXPECT_EQ(hgt_.SendReffRecord(), 1);
    EXPECT_EQ(hgt_.SendZxjcFile(), 0);
    EXPECT_EQ(hgt_.SendExraFile(), 0);
    std::vector<int> functions;
    for (const auto& [function, table] : Sent()) functions.push_back(function);
    EXPECT_EQ(functions, (std::vector<int>{112211, 112212, 112213}));
  };
  write_day("1219");
  ASSERT_EQ(hgt_.InitExra(&config_), 0);
  ASSERT_EQ(hgt_.InitZxjc(&config_), 0);
  ASSERT_EQ(hgt_.InitReff(&config_), 0);
  expect_paths("1219");
  clock_.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});
  write_day("1220");
  ASSERT_EQ(hgt_.CheckZxjcDay(), 0);
  ASSERT_EQ(hgt_.CheckReffDay(), 0);
  ASSERT_EQ(hgt_.CheckExraDay(), 0);
  expect_paths("1220");
}

// A key that names another reference file (the analyzer picks the layout by the file's
// name, so the file reads well): refused, told once with the key, the path and the layout
// found, and nothing of it is sent.
TEST_F(ReferenceTest, AKeyNamingAnotherFilesLayoutIsRefused) {
  Write("reff041219.txt", "R0401|00700\n");
  config_.Set("HGTHQ", "zxjc", dir_ + "reff04MMDD.txt");
  EXPECT_EQ(hgt_.InitZxjc(&config_), -5);
  const std::string refused = "[CDealHGT::Prepare]配置项zxjc的文件[" + dir_ +
                              "reff041219.txt]是reff04格式的文件,不转该文件!";
  auto logs = Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), std::make_pair(refused, 8)), logs.end());
  EXPECT_EQ(hgt_.m_szZxjcAnalyze, nullptr);
  EXPECT_EQ(hgt_.CheckZxjcDay(), -1);
  logs = Logs();
  EXPECT_EQ(std::find(logs.begin(), logs.end(), std::make_pair(refused, 8)), logs.end());
  hgt_.SendZxjcFile();
  EXPECT_TRUE(Sent().empty());
}

// Midnight passes after the k-th reading of the clock, somewhere inside the initialisation or
// a day check that prepares the file: whichever file that preparation opened, the first
// check on the new day ends on the new day's file (never yesterday's kept for today).
TEST_F(ReferenceTest, MidnightDuringAPreparationNeverKeepsYesterdaysFileForToday) {
  struct RefFileCase {
    const char* name;  // before MMDD
    const char* content;
    int (CDealHGT::*init)(IHostConfig*);
    int (CDealHGT::*check)();
    char (CDealHGT::*path)[1024];
  };
  const RefFileCase kFiles[] = {
      {"reff04", "R0401|00700\n", &CDealHGT::InitReff, &CDealHGT::CheckReffDay,
       &CDealHGT::m_szReffPath},
      {"zxjc", "R0403|01|0.01|9995|0.01\n", &CDealHGT::InitZxjc, &CDealHGT::CheckZxjcDay,
       &CDealHGT::m_szZxjcPath},
      {"exra04", "Q0402|1|2||HKD/CNY|20261219\n", &CDealHGT::InitExra, &CDealHGT::CheckExraDay,
       &CDealHGT::m_szExraPath},
  };
  for (const RefFileCase& f : kFiles) {
    for (const char* mmdd : {"1218", "1219", "1220"})
      Write(f.name + std::string(mmdd) + ".txt", f.content);
    for (bool at_init : {true, false}) {
      for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(std::string(f.name) + (at_init ? ", initialisation" : ", day check") +
                     ", midnight after clock reading " + std::to_string(k));
        hgt_.Release();
        clock_.SetLocalTime({2026, 12, 18, 10, 0, 0, 0});
        if (!at_init) {
          ASSERT_EQ((hgt_.*f.init)(&config_), 0);  // prepared the day before
        }
        MidnightClock midnight({2026, 12, 19, 23, 59, 59, 900}, {2026, 12, 20, 0, 0, 0, 0}, k);
        int rc;
        {
          ClockFor scope(&midnight, &clock_);
          rc = at_init ? (hgt_.*f.init)(&config_) : (hgt_.*f.check)();
        }
        ASSERT_EQ(rc, 0);
        clock_.SetLocalTime({2026, 12, 20, 0, 0, 1, 0});
        ASSERT_EQ((hgt_.*f.check)(), 0);
        EXPECT_EQ(std::string(hgt_.*f.path), dir_ + f.name + "1220.txt");
      }
    }
    Logs();
  }
}

}  // namespace
