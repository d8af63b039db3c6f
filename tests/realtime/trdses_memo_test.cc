// The session file's RealCall pass passes over the rows it walked before unchanged; that must
// change nothing that goes out. Two CDealMktdt over copies of trdses04, one of them walking
// every row in full, are driven alike over a seeded sequence of versions and must give out the
// same results, pushes and log lines, call by call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/realtime/memo_sides.h"

namespace {

// n securities (codes 00001 to n), each with its trading statuses (MD403), after the quota
// (MD402), market status 102.
RowsFile SessionFile(int n, uint64_t seed) {
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(n, seed);
  const vantor::gen::FixedFile f = vantor::gen::Trdses04(market);
  RowsFile file;
  file.layout = "trdses04";
  file.header = f.header;
  for (const vantor::gen::Values& values : f.records) {
    FileRow row;
    row.values = values;
    auto code = values.find("SecurityID");
    if (code != values.end()) row.own_code = code->second;
    file.rows.push_back(std::move(row));
  }
  return file;
}

// The changes a new version of trdses04 may bring, drawn at random.
enum SessionChange {
  kStatuses,    // a few securities' statuses, often back to earlier values
  kQuota,       // the quota's amounts or status
  kHeader,      // the header's MktStatus (blank included) or its time, which the quota reads
  kMove,        // two rows change places, the quota's included
  kRepeatCode,  // a row takes another row's code, or gets its own back
  kBadValue,    // a value blanked or made faulty, or back as it was
  kRows,        // rows removed or added (a second quota row too), at the end or in the middle
  kSessionChanges
};
constexpr const char* kSessionChangeNames[kSessionChanges] = {
    "statuses", "quota", "header", "move", "repeat code", "bad value", "rows"};

class SessionChanges : public RandomChanges {
 public:
  explicit SessionChanges(uint64_t seed)
      : RandomChanges(seed, kSessionChanges, kSessionChangeNames) {}

 private:
  const char* OneOf(const std::vector<const char*>& values) {
    return values[rng_.Below(values.size())];
  }

  std::string Make(RowsFile* file, int kind) override {
    std::vector<FileRow>& rows = file->rows;
    switch (kind) {
      case kStatuses: {
        std::string what;
        for (int k = 1 + static_cast<int>(rng_.Below(3)); k > 0; --k) {
          const int i = Pick(*file, "MD403");
          if (i < 0) return "no statuses";
          FileRow& r = rows[static_cast<size_t>(i)];
          const char* field = rng_.Below(2) == 0 ? "SecTradingStatus1" : "SecTradingStatus2";
          r.Set(field, OneOf({"1", "2", "3"}));
          what += "row " + std::to_string(i) + " " + field + "=" + r.Get(field) + " ";
        }
        return what;
      }
      case kQuota: {
        const int i = Pick(*file, "MD402");
        if (i < 0) return "no quota";
        FileRow& r = rows[static_cast<size_t>(i)];
        static const char* const kFields[] = {"ThresholdAmount", "PosAmt", "AmountStatus"};
        const char* field = kFields[rng_.Below(3)];
        r.Set(field, field == kFields[2] ? OneOf({"1", "2"})
                                         : OneOf({"42000000000", "41999000000", "41000000000"}));
        return "row " + std::to_string(i) + " " + field + "=" + r.Get(field);
      }
      case kHeader: {
        if (rng_.Below(2) == 0) {
          std::string& status = file->header["MktStatus"];
          std::string next = status;
          while (next == status) next = OneOf({"102", "107", "100", "0", ""});
          status = next;
          return "MktStatus '" + next + "'";
        }
        file->header["MDTime"] = "20261219-09:3" + std::to_string(rng_.Below(3)) + ":00.000";
        return file->header["MDTime"];
      }
      case kMove:
        return SwapTwo(file);
      case kRepeatCode: {
        std::string what;
        if (CodeBack(file, &what)) return what;
        const int i = Pick(*file, "MD403");
        const int j = Pick(*file, "MD403");
        if (i < 0 || i == j) return "nothing";
        rows[static_cast<size_t>(i)].Set("SecurityID",
                                         rows[static_cast<size_t>(j)].Get("SecurityID"));
        return "row " + std::to_string(i) + " takes the code of row " + std::to_string(j);
      }
      case kBadValue:
        return BadValue(file);
      default:
        return Rows(file);
    }
  }

  std::string BadValue(RowsFile* file) {
    std::vector<FileRow>& rows = file->rows;
    std::string what;
    if (ValueBack(file, &what)) return what;
    const size_t i = rng_.Below(rows.size());
    FileRow& r = rows[i];
    if (r.Type() == "MD402") {
      static const char* const kFields[] = {"ThresholdAmount", "PosAmt", "AmountStatus"};
      r.Blank(kFields[next_field_++ % 3]);
      return "the quota in row " + std::to_string(i) + " blanked";
    }
    // Blank, or a faulty code (told once a day) that comes back as the row's own.
    static const char* const kFields[] = {"SecTradingStatus1", "SecTradingStatus2", "SecurityID",
                                          "faulty"};
    const std::string field = kFields[next_field_++ % 4];
    if (field == "faulty") {
      r.Blank("SecurityID");
      r.values["SecurityID"] = "00000";
    } else {
      r.Blank(field);
    }
    return "row " + std::to_string(i) + " " + field;
  }

  std::string Rows(RowsFile* file) {
    std::vector<FileRow>& rows = file->rows;
    const bool middle = rng_.Below(3) == 0;
    const size_t at = middle ? rng_.Below(rows.size()) : rows.size();
    if (rows.size() > 12 && rng_.Below(2) == 0) {
      const size_t i = middle ? at : rows.size() - 1;
      removed_.push_back(rows[i]);
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
      return "row " + std::to_string(i) + " removed";
    }
    FileRow r;
    if (!removed_.empty() && rng_.Below(2) == 0) {
      r = removed_.back();
      removed_.pop_back();
    } else {
      const int like = Pick(*file, rng_.Below(4) == 0 ? "MD402" : "MD403");
      if (like < 0) return "nothing";
      r = rows[static_cast<size_t>(like)];
      while (!r.blanked.empty()) r.Unblank(r.blanked.begin()->first);
      if (r.Type() == "MD403") r.values["SecurityID"] = r.own_code = std::to_string(next_code_++);
    }
    const std::string type = r.Type();
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
    return "row " + std::to_string(at) + " added, " + type;
  }

  std::vector<FileRow> removed_;
  int next_code_ = 50001;
  size_t next_field_ = 0;
};

class TrdsesMemoTest : public MemoSidesTest {
 protected:
  TrdsesMemoTest() : MemoSidesTest("trdses04", &CDealMktdt::m_szGGTTrdsesAnalyze) {}

  void Pass() {
    Both("TrdsesRealCall", [](Side& s) { return s.mktdt.TrdsesRealCall(); });
  }
  // The pushes of one function in out.
  static long Sent(const std::vector<Out>& out, int function) {
    return std::count_if(out.begin(), out.end(),
                         [function](const Out& o) { return o.function == function; });
  }
};

// A seeded sequence of versions and passes, the same on both sides; after every step both
// must have given out the same.
TEST_F(TrdsesMemoTest, WhatGoesOutIsTheSameAsWhenEveryRowIsWalkedInFull) {
  constexpr int kSteps = 60;
  int hits[kSessionChanges] = {};
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RowsFile file = SessionFile(30, seed);
    SessionChanges changes(seed);
    Start(file);
    Pass();
    ASSERT_TRUE(Agree()) << "the first pass";
    for (int step = 0; step < kSteps; ++step) {
      calls_ = 0;
      std::string done = changes.ApplySome(&file, 2);
      Write(file);
      if (step % 20 == 7) {  // the caches and the memo go
        Both("Release, InitTrdses", [](Side& s) {
          s.mktdt.Release();
          return s.mktdt.InitTrdses(&s.config);
        });
        done += "released and prepared again; ";
      } else if (step % 20 == 15) {  // a new day: prepared again, the caches stay
        clock_.SetLocalTime({2026, 12, 20 + step / 20, 9, 0, 0, 0});
        Both("CheckTrdsesDay", [](Side& s) { return s.mktdt.CheckTrdsesDay(); });
        done += "the next day; ";
      }
      // One pass, or more over the same content (repeated codes told once per content).
      for (int k = 1 + static_cast<int>(changes.Below(3)); k > 0; --k) Pass();
      ASSERT_TRUE(Agree()) << "step " << step << ": " << done;
    }
    for (int k = 0; k < kSessionChanges; ++k) hits[k] += changes.hits[static_cast<size_t>(k)];

    // The comparison means something only if the memo side passed rows over: with every
    // status's cache entry changed behind its back, only the side that walks in full sees it.
    Pass();
    ASSERT_TRUE(Agree());
    for (Side* s : {&full_, &memo_}) {
      for (const FileRow& r : file.rows) {
        if (r.Type() == "MD403") s->mktdt.IsTrdses403Changed(r.Get("SecurityID").c_str(), "x");
      }
    }
    Pass();
    EXPECT_GT(Sent(full_.out, 112215), 10);
    EXPECT_EQ(Sent(memo_.out, 112215), 0);
    full_.out.clear();
    memo_.out.clear();
    for (Side* s : {&full_, &memo_}) s->mktdt.Release();
  }
  for (int k = 0; k < kSessionChanges; ++k) {
    EXPECT_GE(hits[k], 20) << kSessionChangeNames[k] << " drawn too rarely to tell anything";
  }
  for (const char* kind : {"112214", "112215", "repeated", "refused", "faulty"}) {
    EXPECT_GE(seen_[kind], 20) << kind << " given out too rarely to tell anything";
  }
}

}  // namespace
