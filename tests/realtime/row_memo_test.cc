// The passes over mktdt04 pass over the rows they walked before unchanged; that must change
// nothing that goes out. Two CDealMktdt over copies of the same files, read through the real
// analyzer, one of them walking every row in full, are driven alike and must give out the
// same results, pushes and log lines, call by call.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "tests/realtime/memo_sides.h"

namespace {

namespace gen = vantor::gen;

using QuotesFile = RowsFile;

// n securities (codes 00001 to n) at 09:30, market status 102: their quotes (MD401), with
// one volatility-control row (MD404) and their closing-auction limits (MD405) when asked.
QuotesFile Securities(int n, bool closing_auction, bool volatility_control, uint64_t seed) {
  gen::Market market;
  market.securities = gen::SyntheticSecurities(n, seed);
  market.closing_auction = closing_auction;
  market.volatility_control = volatility_control;
  const gen::FixedFile f = gen::Mktdt04(market);
  QuotesFile file;
  file.header = f.header;
  for (const gen::Values& values : f.records) {
    FileRow row;
    row.values = values;
    row.own_code = values.at("SecurityID");
    auto pre_close = values.find("PreClosePx");
    auto ref = values.find("CASRefPrice");
    row.base = atof(pre_close != values.end() ? pre_close->second.c_str()
                    : ref != values.end()     ? ref->second.c_str()
                                              : "1");
    file.rows.push_back(std::move(row));
  }
  return file;
}

// Pushes as the small cases read them: the function and the fields that tell the row.
std::vector<std::string> Summary(const std::vector<Out>& out) {
  std::vector<std::string> lines;
  for (const Out& o : out) {
    auto f = [&o](const char* name) {
      auto it = o.fields.find(name);
      return it == o.fields.end() ? std::string("<none>") : it->second;
    };
    switch (o.function) {
      case 112214:
        lines.push_back("112214 " + f("hkmarket_status"));
        break;
      case 112202:
        lines.push_back("112202 " + f("stock_code") + " " + f("last_price") +
                        " close_flag=" + f("close_flag") + " closing_price=" + f("closing_price"));
        break;
      case 112211:
        lines.push_back("112211 " + f("stock_code") + " " + f("down_price") + "-" + f("up_price"));
        break;
      case 620025:
        lines.push_back("620025 " + f("record"));
        break;
      default:
        break;
    }
  }
  return lines;
}

// The quote scan's record of a row, market open: kind 0, the body's length in bytes 1 to 5.
std::string ScanRecord(const std::string& code, const std::string& price,
                       const std::string& close) {
  const std::string body = "G," + code + "," + price + "," + close + ",0,";
  const std::string length = std::to_string(body.size());
  return "620025 0" + std::string(5 - length.size(), ' ') + length + body;
}

class RowMemoTest : public MemoSidesTest {
 protected:
  RowMemoTest() : MemoSidesTest("mktdt04", &CDealMktdt::m_szGGTRealAnalyze) {}

  std::pair<int, int> RealCall() {
    return Both("MktdtRealCall", [](Side& s) { return s.mktdt.MktdtRealCall(); });
  }
  // Calls RealCall until its sweep ends (it answers 0), going on with one under way.
  void Sweep() {
    for (int n = 0; n < 1000; ++n) {
      const auto rc = RealCall();
      if (rc.first == 0 || rc.second == 0) return;
    }
    ADD_FAILURE() << "a sweep that does not end";
  }
  // n calls of RealCall, stopping where a sweep ends.
  void Calls(int n) {
    for (int i = 0; i < n; ++i) {
      const auto rc = RealCall();
      if (rc.first == 0 || rc.second == 0) return;
    }
  }
  void Scan() {
    Both("MktdtScanGGT", [](Side& s) { return s.mktdt.MktdtScanGGT(); });
  }
};

// The changes a new version of the file may bring, drawn at random.
enum Mutation {
  kPrices,      // prices (and volumes) of a few quotes move, often back to earlier values
  kStatus,      // the header's MktStatus, blank included
  kSwap,        // two rows change places
  kRepeatCode,  // a row takes another row's code, or gets its own back
  kBadField,    // a row's field is blanked (refused), or comes back
  kLimits,      // closing-auction limits of a few MD405 rows
  kRows,        // rows removed, or added (new, or removed before): at the end, or in the middle
  kTime,        // only the header's time moves: every row as it was
  kMutations
};
constexpr const char* kMutationNames[kMutations] = {"prices",    "status", "swap", "repeat code",
                                                    "bad field", "limits", "rows", "time"};

class Mutator : public RandomChanges {
 public:
  explicit Mutator(uint64_t seed) : RandomChanges(seed, kMutations, kMutationNames) {}

 private:
  std::string Make(QuotesFile* file, int kind) override {
    std::vector<FileRow>& rows = file->rows;
    const size_t n = rows.size();
    std::string what;
    switch (kind) {
      case kPrices:
        for (int k = 1 + static_cast<int>(rng_.Below(3)); k > 0; --k) {
          const int i = Pick(*file, "MD401");
          if (i < 0) return "no quote";
          FileRow& r = rows[static_cast<size_t>(i)];
          r.Set("NominalPrice",
                gen::Price(r.base * (1 + static_cast<double>(rng_.Below(4)) / 1000)));
          if (rng_.Below(3) == 0) r.Set("TradeVolume", std::to_string(100 * (1 + rng_.Below(4))));
          what += "row " + std::to_string(i) + " at " + r.Get("NominalPrice") + " ";
        }
        return what;
      case kStatus: {
        static const char* const kStatuses[] = {"102", "107", "100", "103", "0", ""};
        std::string& status = file->header["MktStatus"];
        std::string next = status;
        while (next == status) next = kStatuses[rng_.Below(6)];
        what = "'" + status + "' -> '" + next + "'";
        status = next;
        return what;
      }
      case kSwap:
        return SwapTwo(file);
      case kRepeatCode: {
        if (CodeBack(file, &what)) return what;
        // The code of another row of its kind, or of one removed: when that one comes back,
        // its code has gone out with other values meanwhile.
        const size_t i = rng_.Below(n);
        std::vector<std::string> codes;
        for (const FileRow& r : removed_) {
          if (r.Type() == rows[i].Type()) codes.push_back(r.Get("SecurityID"));
        }
        std::string code, from = "a removed row";
        const int j = Pick(*file, rows[i].Type());
        if (codes.empty() || rng_.Below(3) != 0) {
          if (j < 0 || static_cast<size_t>(j) == i) return "nothing";
          code = rows[static_cast<size_t>(j)].Get("SecurityID");
          from = "row " + std::to_string(j);
        } else {
          code = codes[rng_.Below(codes.size())];
        }
        rows[i].Set("SecurityID", code);
        return "row " + std::to_string(i) + " takes code " + code + " of " + from;
      }
      case kBadField: {
        if (ValueBack(file, &what)) return what;
        static const std::vector<std::string> kQuoteFields = {
            "NominalPrice", "HighPrice",  "LowPrice",         "PreClosePx",
            "TradeVolume",  "SecurityID", "TotalValueTraded", "SecTradingStatus"};
        static const std::vector<std::string> kLimitFields = {"CASLowerPrice", "CASUpperPrice",
                                                              "SecurityID"};
        const size_t i = rng_.Below(n);
        const std::vector<std::string>& fields =
            rows[i].Type() == "MD405" ? kLimitFields : kQuoteFields;
        const std::string& field = fields[next_field_++ % fields.size()];  // each in turn
        rows[i].Blank(field);
        return "row " + std::to_string(i) + " " + field + " blanked";
      }
      case kLimits:
        for (int k = 1 + static_cast<int>(rng_.Below(2)); k > 0; --k) {
          const int i = Pick(*file, "MD405");
          if (i < 0) return "no limits";
          FileRow& r = rows[static_cast<size_t>(i)];
          const double step = static_cast<double>(rng_.Below(4)) / 100;
          r.Set("CASLowerPrice", gen::Price(r.base * (0.95 - step)));
          r.Set("CASUpperPrice", gen::Price(r.base * (1.05 + step)));
          what += "row " + std::to_string(i) + " ";
        }
        return what;
      case kRows: {
        // At the end mostly; in the middle too, which moves every later row to another place.
        const bool middle = rng_.Below(3) == 0;
        const size_t at = middle ? rng_.Below(n) : n;
        if (n > 20 && rng_.Below(2) == 0) {
          const int count = middle ? 1 : 1 + static_cast<int>(rng_.Below(3));
          for (int k = 0; k < count; ++k) {
            const size_t i = middle ? at : rows.size() - 1;
            removed_.push_back(rows[i]);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
          }
          return std::to_string(count) + " row(s) removed from " +
                 std::to_string(middle ? at : rows.size());
        }
        FileRow r;
        if (!removed_.empty() && rng_.Below(2) == 0) {
          r = removed_.back();
          removed_.pop_back();
        } else {
          const int like = Pick(*file, "MD401");
          if (like < 0) return "nothing";
          r = rows[static_cast<size_t>(like)];
          while (!r.blanked.empty()) r.Unblank(r.blanked.begin()->first);
          char code[8];
          snprintf(code, sizeof(code), "%05d", next_code_++);
          r.values["SecurityID"] = r.own_code = code;
        }
        const std::string code = r.Get("SecurityID");
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
        return "row " + std::to_string(at) + " added, code " + code;
      }
      case kTime: {
        char time[32];
        snprintf(time, sizeof(time), "20261219-09:%02d:%02d.000", 30 + seconds_ / 60,
                 seconds_ % 60);
        ++seconds_;
        file->header["MDTime"] = time;
        return time;
      }
      default:
        return "?";
    }
  }

  std::vector<FileRow> removed_;
  int next_code_ = 50001;
  size_t next_field_ = 0;
  int seconds_ = 1;
};

// The strong one: a seeded sequence of versions and calls, the same on both sides; after
// every step both must have given out the same.
TEST_F(RowMemoTest, WhatGoesOutIsTheSameAsWhenEveryRowIsWalkedInFull) {
  constexpr int kSteps = 60;
  int hits[kMutations] = {};
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    QuotesFile file = Securities(40, true, true, seed);
    Mutator mutator(seed);
    Start(file);
    ASSERT_TRUE(Agree()) << "after the preparation";
    for (int step = 0; step < kSteps; ++step) {
      calls_ = 0;
      std::string done = mutator.ApplySome(&file, 2);
      Write(file);
      const int rows = static_cast<int>(file.rows.size());
      if (step % 10 == 5) {
        // Released and prepared again in the middle of a sweep: the caches and memos go, and
        // the sweep under way ends on the content read afresh; then the file moves on.
        Calls(1 + static_cast<int>(mutator.Below(static_cast<uint64_t>(rows))));
        Both("Release, InitMktdt", [](Side& s) {
          s.mktdt.Release();
          return s.mktdt.InitMktdt(&s.config);
        });
        Sweep();
        done += "released and prepared again in the sweep, then ";
        done += mutator.ApplySome(&file, 3);
        Write(file);
        Sweep();
        Scan();
      } else {
        switch (mutator.Below(6)) {
          case 0:
            Sweep();
            break;
          case 1:  // the second sweep finds every row as the first left it
            Sweep();
            Sweep();
            break;
          case 2:  // a sweep cut by a new version
            Calls(1 + static_cast<int>(mutator.Below(static_cast<uint64_t>(rows))));
            done += "then, in the sweep, " + mutator.Apply(&file) + "; ";
            Write(file);
            Sweep();
            Sweep();
            break;
          case 3:  // the second finds no new version
            Scan();
            Scan();
            break;
          case 4:
            Scan();
            Sweep();
            break;
          default:  // a scan in the middle of a sweep
            Calls(1 + static_cast<int>(mutator.Below(static_cast<uint64_t>(rows))));
            Scan();
            Sweep();
            break;
        }
      }
      ASSERT_TRUE(Agree()) << "step " << step << ": " << done;
    }
    for (int k = 0; k < kMutations; ++k) hits[k] += mutator.hits[static_cast<size_t>(k)];

    // The comparison means something only if the memo side passed rows over: with every
    // quote's cache entry changed behind its back, only the side that walks in full sees it.
    file.header["MktStatus"] = "102";  // a blank one would refuse every quote
    Write(file);
    Sweep();
    Sweep();
    ASSERT_TRUE(Agree()) << "the last sweeps";
    for (Side* s : {&full_, &memo_}) {
      for (const FileRow& r : file.rows) {
        if (r.Type() == "MD401") s->mktdt.IsMD04Changed(r.Get("SecurityID").c_str(), "stale");
      }
    }
    Sweep();
    auto quotes = [](const std::vector<Out>& out) {
      return std::count_if(out.begin(), out.end(),
                           [](const Out& o) { return o.function == 112202; });
    };
    EXPECT_GT(quotes(full_.out), 20);
    EXPECT_EQ(quotes(memo_.out), 0);
    full_.out.clear();
    memo_.out.clear();
    for (Side* s : {&full_, &memo_}) s->mktdt.Release();
  }
  for (int k = 0; k < kMutations; ++k) {
    EXPECT_GE(hits[k], 10) << kMutationNames[k] << " drawn too rarely to tell anything";
  }
  for (const char* kind : {"112202", "112211", "112214", "620025", "repeated", "refused"}) {
    EXPECT_GE(seen_[kind], 20) << kind << " given out too rarely to tell anything";
  }
}

// The quotes' messages read the header's MktStatus: a new status with every row as it was
// sends every quote again, with its close_flag and closing_price (the limits read no header
// field and stay unsent).
TEST_F(RowMemoTest, ANewMarketStatusSendsEveryQuoteAgain) {
  QuotesFile file = Securities(3, true, false, 5);
  Start(file);
  Sweep();
  ASSERT_TRUE(Agree());
  const struct {
    const char* status;
    const char* close_flag;
    bool closing_price;
  } kStatuses[] = {{"100", "1", false}, {"107", "0", true}, {"102", "0", false}, {"0", "1", true}};
  for (const auto& s : kStatuses) {
    SCOPED_TRACE(std::string("MktStatus ") + s.status);
    file.header["MktStatus"] = s.status;
    Write(file);
    Sweep();
    std::vector<Out> out;
    ASSERT_TRUE(Agree(&out));
    std::vector<std::string> expected = {std::string("112214 ") + s.status};
    for (const FileRow& r : file.rows) {
      if (r.Type() != "MD401") continue;
      const std::string price = r.Get("NominalPrice");
      expected.push_back("112202 " + r.own_code + " " + price + " close_flag=" + s.close_flag +
                         " closing_price=" + (s.closing_price ? price : ""));
    }
    EXPECT_EQ(Summary(out), expected);
    EXPECT_EQ(Lines(out), std::vector<std::string>{});
  }
}

// A row that takes the code of a later row, unchanged, is that code's first: its values go
// out and the later row is told as repeated. Once it has its own code back, the later row is
// the first again and its own values go out once more, though its bytes never changed; so
// too when the later row was away meanwhile (removed from the end, then back as it was).
TEST_F(RowMemoTest, ARowTakingTheCodeOfALaterOneGoesOutInItsPlace) {
  QuotesFile file = Securities(3, false, false, 5);
  const FileRow later = file.rows[2];
  const std::string first = file.rows[0].Get("NominalPrice");
  const std::string third = later.Get("NominalPrice");
  const std::string close_first = file.rows[0].Get("PreClosePx");
  const std::string close_third = later.Get("PreClosePx");
  ASSERT_NE(first, third);
  const std::vector<std::string> kFirstFor00003 = {
      "112202 00003 " + first + " close_flag=0 closing_price=",
      ScanRecord("00003", first, close_first)};
  const std::vector<std::string> kThirdFor00003 = {
      "112202 00003 " + third + " close_flag=0 closing_price=",
      ScanRecord("00003", third, close_third)};
  Start(file);
  Sweep();
  Scan();
  ASSERT_TRUE(Agree());
  std::vector<Out> out;
  auto next = [&] {
    Write(file);
    Sweep();
    Scan();
    return Agree(&out);
  };

  file.rows[0].Set("SecurityID", "00003");
  ASSERT_TRUE(next());
  EXPECT_EQ(Summary(out), kFirstFor00003);
  EXPECT_EQ(Lines(out), (std::vector<std::string>{
                            "4 [CDealMktdt::DealMD04RealCall]代码重复,只转第一条记录,代码:00003",
                            "4 [CDealMktdt::MktdtScanGGT]代码重复,只转第一条记录,代码:00003"}));

  file.rows[0].Set("SecurityID", "00001");  // its own last values still stand
  ASSERT_TRUE(next());
  EXPECT_EQ(Summary(out), kThirdFor00003);
  EXPECT_EQ(Lines(out), std::vector<std::string>{});

  file.rows.pop_back();  // the later row away while the first takes its code
  file.rows[0].Set("SecurityID", "00003");
  ASSERT_TRUE(next());
  EXPECT_EQ(Summary(out), kFirstFor00003);
  EXPECT_EQ(Lines(out), std::vector<std::string>{});

  file.rows[0].Set("SecurityID", "00001");
  file.rows.push_back(later);
  ASSERT_TRUE(next());
  EXPECT_EQ(Summary(out), kThirdFor00003);
  EXPECT_EQ(Lines(out), std::vector<std::string>{});
  char price[100];
  ASSERT_EQ(memo_.mktdt.GetLastPrice("00003", price), 0);
  EXPECT_EQ(price, third);
}

// A row refused for a blank field is refused and told again on every sweep, the content
// unchanged, exactly as when every row is walked in full.
TEST_F(RowMemoTest, ARefusedRowIsToldOnEverySweep) {
  const struct {
    const char* type;
    const char* field;
    const char* line;
  } kCases[] = {
      {"MD401", "NominalPrice",
       "DealMD04RealCall:NominalPrice取值有误,将不转该笔行情信息stockCode:00002,请检查文件"},
      {"MD401", "SecTradingStatus",
       "DealMD04RealCall:SecTradingStatus取值有误,将不转该笔行情信息stockCode:00002,请检查文件"},
      {"MD401", "SecurityID", "DealMD04RealCall：SecurityID取值有误,将不转该笔行情信息,请检查文件"},
      {"MD405", "CASLowerPrice",
       "DealMD05RealCall：CASLowerPrice取值为空,将不转该笔行情信息stockCode:00002,请检查文件"},
      {"MD405", "CASUpperPrice",
       "DealMD05RealCall：CASUpperPrice取值有误,将不转该笔行情信息stockCode:00002,请检查文件"},
  };
  QuotesFile file = Securities(3, true, false, 5);
  Start(file);
  Sweep();
  ASSERT_TRUE(Agree());
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.field);
    FileRow& row = file.rows[static_cast<size_t>(file.Find(c.type, "00002"))];
    row.Blank(c.field);
    Write(file);
    for (int sweep = 0; sweep < 3; ++sweep) {
      Sweep();
      std::vector<Out> out;
      ASSERT_TRUE(Agree(&out)) << "sweep " << sweep;
      EXPECT_EQ(Lines(out), std::vector<std::string>{std::string("4 ") + c.line})
          << "sweep " << sweep;
      EXPECT_EQ(Summary(out), std::vector<std::string>{}) << "sweep " << sweep;
    }
    row.Unblank(c.field);  // as before: nothing new to send
    Write(file);
    Sweep();
    std::vector<Out> out;
    ASSERT_TRUE(Agree(&out));
    EXPECT_EQ(Summary(out), std::vector<std::string>{});
    EXPECT_EQ(Lines(out), std::vector<std::string>{});
  }
}

// How a sweep under way finds the file prepared again: released and initialised anew (the
// caches go), or prepared for the next day by the day check (the caches stay).
enum class PreparedAgain { kReleaseAndInit, kNextDay };
void PrintTo(PreparedAgain way, std::ostream* os) {
  *os << (way == PreparedAgain::kReleaseAndInit ? "released and initialised" : "the next day");
}

class RowMemoPreparedAgainTest : public RowMemoTest,
                                 public ::testing::WithParamInterface<PreparedAgain> {};

// A sweep under way goes on after the new preparation; the next version, in which one row
// has another code, is swept in full. Whatever place the rows read meanwhile were kept at,
// what goes out is what a full walk sends, and every row of the file has gone out once since
// the caches were last emptied (a release empties them, the day check does not).
TEST_P(RowMemoPreparedAgainTest, TheNextVersionSendsWhatAFullWalkSends) {
  QuotesFile file = Securities(10, false, false, 5);  // 00001 to 00010, quotes only
  std::set<std::string> sent;
  std::vector<Out> out;
  auto note = [&sent, &out] {
    for (const Out& o : out) {
      if (o.function == 112202) sent.insert(o.fields.at("stock_code"));
    }
  };
  Start(file);
  Calls(3);
  ASSERT_TRUE(Agree(&out));
  note();
  if (GetParam() == PreparedAgain::kReleaseAndInit) {
    Both("Release, InitMktdt", [](Side& s) {
      s.mktdt.Release();
      return s.mktdt.InitMktdt(&s.config);
    });
    sent.clear();
  } else {
    clock_.SetLocalTime({2026, 12, 20, 9, 0, 0, 0});
    Both("CheckMktdtDay", [](Side& s) { return s.mktdt.CheckMktdtDay(); });
  }
  Sweep();
  ASSERT_TRUE(Agree(&out));
  note();

  file.rows[4].Set("SecurityID", "00099");
  Write(file);
  Sweep();
  EXPECT_TRUE(Agree(&out));
  note();
  for (const FileRow& r : file.rows) {
    EXPECT_EQ(sent.count(r.Get("SecurityID")), 1u) << r.Get("SecurityID") << " never went out";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RowMemoPreparedAgainTest,
                         ::testing::Values(PreparedAgain::kReleaseAndInit, PreparedAgain::kNextDay),
                         [](const ::testing::TestParamInfo<PreparedAgain>& param) {
                           return param.param == PreparedAgain::kReleaseAndInit ? "ReleaseAndInit"
                                                                                : "NextDay";
                         });

}  // namespace
