// A CDealMktdt with its packers and messages but analyzers of the test's own, and helpers
// to read back what it pushed.
#ifndef VANTOR_TESTS_REALTIME_PASS_FIXTURE_H_
#define VANTOR_TESTS_REALTIME_PASS_FIXTURE_H_

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/osal/os_clock.h"
#include "platform/sdk/decoder.h"
#include "realtime/deal_mktdt.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/realtime/fake_analyzer.h"

struct Sent {
  int function;
  vantor::sdk::Table table;
  // The value of field name in the first row, as text (integers in decimal).
  std::string Value(const std::string& name) const {
    int i = table.FieldIndex(name);
    if (i < 0 || table.rows.empty()) return "<no field " + name + ">";
    const auto& v = table.rows[0][static_cast<size_t>(i)];
    return v.kind == 'I' ? std::to_string(v.integer) : v.bytes;
  }
};

// Rows of the quotes file: an MD405 price-limit row, and the MD402 quota row.
inline FakeAnalyzer::Row Limits(const std::string& code, const std::string& lower = "330.000") {
  return {{"type", "MD405"},
          {"SecurityID", code},
          {"CASLowerPrice", lower},
          {"CASUpperPrice", "365.000"}};
}
inline FakeAnalyzer::Row Quota(const std::string& total, const std::string& left,
                               const std::string& status) {
  return {
      {"type", "MD402"}, {"ThresholdAmount", total}, {"PosAmt", left}, {"AmountStatus", status}};
}

class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture::Install();
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    // No paths: the preparations fail, the packers and messages are made all the same.
    mktdt_.InitMktdt(&config_);
    mktdt_.InitTrdses(&config_);
    mktdt_.m_szGGTRealAnalyze = &quotes_;
    mktdt_.m_szGGTTrdsesAnalyze = &session_;
    quotes_.header = {
        {"TotNumTradeReports", "0"}, {"MktStatus", "102"}, {"MDTime", "20261219-10:00:00.000"}};
    session_.header = quotes_.header;
    Capture::Clear();
  }
  void TearDown() override {
    mktdt_.m_szGGTRealAnalyze = nullptr;  // not the library's to free
    mktdt_.m_szGGTTrdsesAnalyze = nullptr;
    mktdt_.Release();
    Capture::Clear();
  }

  // Both files prepared today, so that the day checks pass without files.
  void MarkPreparedToday() {
    for (RealtimeFile* f : {&mktdt_.m_mktdt, &mktdt_.m_trdses}) {
      memcpy(f->date, "20261219", 9);
      f->ready.store(true);
    }
  }

  void SetQuotes(std::vector<FakeAnalyzer::Row> rows) {
    quotes_.rows = std::move(rows);
    quotes_.header["TotNumTradeReports"] = std::to_string(quotes_.rows.size());
  }
  void SetSession(std::vector<FakeAnalyzer::Row> rows) {
    session_.rows = std::move(rows);
    session_.header["TotNumTradeReports"] = std::to_string(session_.rows.size());
  }

  // The results of n calls of the quotes pass.
  std::vector<int> Calls(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(mktdt_.MktdtRealCall());
    return out;
  }

  // Everything pushed since the last call, decoded.
  std::vector<Sent> TakeSent() {
    std::vector<Sent> out;
    for (const Push& p : Capture::Pushes()) {
      EXPECT_EQ(p.kind, 0);
      vantor::sdk::Message m;
      std::string error;
      EXPECT_TRUE(vantor::sdk::DecodeMessage(p.data.data(), p.data.size(), &m, &error)) << error;
      Sent s{m.function_no, {}};
      const vantor::sdk::Item* item = m.Find(8);
      EXPECT_NE(item, nullptr);
      if (item != nullptr) {
        EXPECT_TRUE(vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &s.table, &error));
      }
      out.push_back(std::move(s));
    }
    Capture::Clear();
    return out;
  }

  std::vector<std::string> TakeLogs() {
    std::vector<std::string> out;
    for (const LogLine& l : Capture::Logs()) out.push_back(l.text.substr(strlen("vantor.dll...")));
    Capture::Clear();
    return out;
  }
  // The lines so far of at least a level, each after its level and a blank ("4 text"),
  // leaving them recorded.
  std::vector<std::string> LevelledLogs(int from_level = 0) {
    std::vector<std::string> out;
    for (const LogLine& l : Capture::Logs()) {
      if (l.level < from_level) continue;
      out.push_back(std::to_string(l.level) + " " + l.text.substr(strlen("vantor.dll...")));
    }
    return out;
  }

  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  FakeConfig config_;
  FakeAnalyzer quotes_;
  FakeAnalyzer session_;
  CDealMktdt mktdt_;
};

#endif  // VANTOR_TESTS_REALTIME_PASS_FIXTURE_H_
