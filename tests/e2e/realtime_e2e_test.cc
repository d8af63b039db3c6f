// The real-time side end to end: vantor-host driving RealCall over the sample day, then over
// a rewrite, and across a real midnight.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "tests/e2e/host_runner.h"

namespace {

TEST(RealtimeE2eTest, SampleDayThenARewriteSendsExactlyTheChangedRows) {
  std::string dir = E2eScratch("rt_sample");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  // The rewrite: the sample day again, two prices moved.
  vantor::gen::Market market = SampleDayMarket();
  market.time = "16:02:33.000";
  market.securities[0].price += 0.2;
  market.securities[5].price += 0.01;
  std::string rewrite, error;
  ASSERT_TRUE(vantor::gen::WriteFile(ShippedTemplate(), "mktdt04", market, vantor::gen::Tear::kNone,
                                     &rewrite, &error))
      << error;

  std::atomic<int> results{0};
  const int kCalls = 80;  // one sweep of 73 rows, the trading-session pass, and a few more
  const std::string rewritten = dir + "rewritten";  // made once the rewrite is in place
  HostRun run =
      RunHostScript(RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt"),
                    "init\n" + Repeat("realcall", kCalls) + WaitLine("file " + rewritten) +
                        Repeat("realcall", kCalls) + "release\n",
                    [&](const Json& line) {
                      if (line.value("cmd", "") == "realcall" && ++results == kCalls) {
                        SaveAtomically(dir + "mktdt04.txt", rewrite);  // while the host waits
                        std::ofstream(rewritten) << "done\n";
                      }
                    });
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.WaitsCame(1));

  // The first half, up to the first realcall that answered 1.
  size_t half = 0;
  int calls = 0;
  for (; half < run.lines.size(); ++half) {
    if (run.lines[half].value("cmd", "") == "realcall" && ++calls == kCalls) break;
  }
  std::vector<Json> first(run.lines.begin(), run.lines.begin() + static_cast<long>(half));
  std::vector<Json> second(run.lines.begin() + static_cast<long>(half), run.lines.end());
  EXPECT_EQ(run.Result("realcall", 73)["result"], 1);  // the sweep and the session pass done

  auto status = PushesOf(first, 112214);
  ASSERT_EQ(status.size(), 2u);  // the market status, then the quota
  EXPECT_EQ(status[0]["items"]["8"][0]["hkmarket_status"], "102");
  EXPECT_EQ(status[1]["items"]["8"][0]["action_in"], "2");
  EXPECT_EQ(status[1]["items"]["8"][0]["total_quota"], "42000000000");
  auto quotes = PushesOf(first, 112202);
  ASSERT_EQ(quotes.size(), 36u);
  EXPECT_EQ(quotes[0]["kind"], 0);
  EXPECT_EQ(quotes[0]["items"]["8"][0]["stock_code"], "00700");
  EXPECT_EQ(PushesOf(first, 112211).size(), 36u);  // closing-auction limits
  EXPECT_EQ(PushesOf(first, 112215).size(), 36u);  // trading statuses

  // The moved securities' quotes and, as their auction limits follow the price, their limits;
  // in whatever order the running sweep meets them.
  for (int function : {112202, 112211}) {
    std::set<std::string> codes;
    for (const Json& push : PushesOf(second, function))
      codes.insert(push["items"]["8"][0]["stock_code"]);
    EXPECT_EQ(codes, (std::set<std::string>{"00700", "00939"})) << function;
    EXPECT_EQ(PushesOf(second, function).size(), 2u) << function;
  }
  for (const Json& push : PushesOf(second, 112202)) {
    if (push["items"]["8"][0]["stock_code"] == "00700") {
      EXPECT_EQ(push["items"]["8"][0]["last_price"],
                vantor::gen::Price(market.securities[0].price));
    }
  }
  EXPECT_TRUE(PushesOf(second, 112215).empty());
  EXPECT_TRUE(PushesOf(second, 112214).empty());  // neither status nor quota changed
}

#if !defined(_WIN32)
// faketime moves the host's clock; Wine's clock it does not reach.
TEST(RealtimeE2eTest, AcrossARealMidnightTheNewDaysFileIsOpened) {
  if (system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "faketime is missing";
  std::string dir = E2eScratch("rt_midnight");
  for (const char* day : {"1219", "1220"}) {
    std::filesystem::copy_file(VANTOR_DATA_DIR "/mktdt04.txt", dir + "mktdt04_" + day + ".txt");
  }
  CopySample(dir, {"trdses04.txt"});
  HostRun run =
      RunHostScript(RealtimeIni(dir + "mktdt04_MMDD.txt", dir + "trdses04.txt"),
                    "init\nrealcall\n" + WaitLine("date 20261220") + "realcall\nrelease\n", nullptr,
                    // faketime preloads its library ahead of a sanitizer's runtime
                    "env ASAN_OPTIONS=verify_asan_link_order=0 "
                    "faketime -f '@2026-12-19 23:59:58' ");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.WaitsCame(1));
  auto logs = run.LogTexts();
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "读取港股通行情文件路径成功！[" + dir + "mktdt04_1219.txt]"),
            logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "读取港股通行情文件路径成功！[" + dir + "mktdt04_1220.txt]"),
            logs.end());
}
#endif

}  // namespace

namespace {

TEST(ReferenceE2eTest, TimeCallCyclesOverTheSampleDay) {
  std::string dir = E2eScratch("rt_timecall");
  const std::string mmdd = TodayMmdd();
  for (const char* name : {"reff04", "zxjc", "exra04"}) {
    std::string sample = std::string(VANTOR_DATA_DIR) + "/" + name + "1219.txt";
    std::filesystem::copy_file(sample, dir + name + mmdd + ".txt");
  }
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  std::string ini = RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt") + "reff04=" + dir +
                    "reff04MMDD.txt\nzxjc=" + dir + "zxjcMMDD.txt\nexra04=" + dir +
                    "exra04MMDD.txt\n";
  HostRun run = RunHostScript(ini, "init\n" + Repeat("timecall", 37) + Repeat("realcall", 80) +
                                       Repeat("timecall", 37) + "release\n");
  ASSERT_EQ(run.exit_code, 0);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(run.Result("timecall", i)["result"], 0) << i;
  EXPECT_EQ(run.Result("timecall", 36)["result"], 1);  // the cycle ends
  EXPECT_EQ(run.Result("timecall", 73)["result"], 1);

  // Pushes of the first cycle come before the first realcall's result.
  size_t split = 0;
  while (split < run.lines.size() && run.lines[split].value("cmd", "") != "realcall") ++split;
  std::vector<Json> first(run.lines.begin(), run.lines.begin() + static_cast<long>(split));
  std::vector<Json> later(run.lines.begin() + static_cast<long>(split), run.lines.end());
  ASSERT_EQ(PushesOf(first, 112213).size(), 1u);
  EXPECT_EQ(PushesOf(first, 112213)[0]["kind"], 1);
  ASSERT_EQ(PushesOf(first, 112212).size(), 3u);
  EXPECT_EQ(PushesOf(first, 112212)[0]["items"]["8"][0]["busi_data"].size(), 3u);
  auto reff = PushesOf(first, 112211);
  ASSERT_EQ(reff.size(), 36u);
  EXPECT_EQ(reff[0]["items"]["8"][0]["stock_code"], "00700");
  EXPECT_EQ(reff[0]["items"]["8"][0]["stock_name"], "腾讯控股");
  EXPECT_EQ(reff[0]["items"]["8"][0]["last_price"], "0");  // nothing sent by RealCall yet
  // The first call of the cycle sends the two small files first.
  size_t first_exra = 0, first_reff = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].value("function", 0) == 112213 && first_exra == 0) first_exra = i;
    if (first[i].value("function", 0) == 112211 && first_reff == 0) first_reff = i;
  }
  EXPECT_LT(first_exra, first_reff);

  // The second cycle sends everything again, with the prices RealCall has sent.
  std::string quoted;
  for (const Json& push : PushesOf(run.lines, 112202)) {
    if (push["items"]["8"][0]["stock_code"] == "00700")
      quoted = push["items"]["8"][0]["last_price"];
  }
  ASSERT_FALSE(quoted.empty());
  std::vector<Json> basic;
  for (const Json& push : PushesOf(later, 112211)) {
    if (push["kind"] == 1) basic.push_back(push);  // MD405 limits use 112211 too, kind 0
  }
  ASSERT_EQ(basic.size(), 36u);
  EXPECT_EQ(basic[0]["items"]["8"][0]["last_price"], quoted);
  EXPECT_EQ(PushesOf(later, 112213).size(), 1u);
  EXPECT_EQ(PushesOf(later, 112212).size(), 3u);
}

}  // namespace

namespace {

TEST(RequestsE2eTest, EverySampleSecurityAndTheQuota) {
  std::string dir = E2eScratch("rt_requests");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  auto securities = vantor::gen::SampleSecurities();
  std::string commands = "init\nstart\n";
  for (const auto& s : securities) commands += "demand 391 " + s.code + "\n";
  commands += "demand 391 99999\ndemand 392\ndemand 392 - 1\nstop\nrelease\n";
  HostRun run = RunHostScript(RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt"), commands);
  ASSERT_EQ(run.exit_code, 0);
  for (size_t i = 0; i < securities.size(); ++i) {
    Json reply = run.Result("demand", static_cast<int>(i));
    ASSERT_EQ(reply["result"], "buffer") << securities[i].code;
    const Json& row = reply["reply"][0];
    EXPECT_EQ(row["stock_name"], securities[i].name) << securities[i].code;
    EXPECT_EQ(row["english_name"], securities[i].name_en);
    EXPECT_EQ(row["last_price"], vantor::gen::Price(securities[i].price));
    EXPECT_EQ(row["down_price"], vantor::gen::Price(securities[i].price * 0.95));
  }
  Json missing = run.Result("demand", static_cast<int>(securities.size()));
  EXPECT_EQ(missing["reply"][0]["error_no"], 620900);
  EXPECT_EQ(missing["reply"][0]["error_info"], "找不到对应的证券代码");
  for (int k : {1, 2}) {
    Json quota = run.Result("demand", static_cast<int>(securities.size()) + k);
    EXPECT_EQ(quota["reply"][0]["total_quota"], "42000000000");
    EXPECT_EQ(quota["reply"][0]["secumarket_ctrlstr"], "102");
  }
}

}  // namespace

namespace {

TEST(ScansE2eTest, ARewriteBetweenScanCyclesPushesTheChangedSecurities) {
  std::string dir = E2eScratch("rt_scans");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  vantor::gen::Market market = SampleDayMarket();
  market.time = "16:02:36.000";
  market.securities[2].price += 0.5;   // 03690
  market.securities[10].price -= 0.1;  // 00005
  std::string rewrite, error;
  ASSERT_TRUE(vantor::gen::WriteFile(ShippedTemplate(), "mktdt04", market, vantor::gen::Tear::kNone,
                                     &rewrite, &error));
  // The first pass pushes every security and the quota record; after the mark, the rewrite's
  // two moved prices.
  const std::string first_pass =
      "push 620025 " + std::to_string(vantor::gen::SampleSecurities().size() + 1);
  HostRun run = RunHostScript(RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt"),
                              "init\nstart\n" + WaitLine(first_pass) + "mark\n" +
                                  WaitLine("push 620025 2") + "stop\nrelease\n",
                              [&](const Json& line) {
                                if (line.value("cmd", "") == "mark") {
                                  SaveAtomically(dir + "mktdt04.txt", rewrite);  // between passes
                                }
                              });
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.WaitsCame(2));
  size_t split = 0;
  while (split < run.lines.size() && run.lines[split].value("cmd", "") != "mark") ++split;
  std::vector<Json> before(run.lines.begin(), run.lines.begin() + static_cast<long>(split));
  std::vector<Json> after(run.lines.begin() + static_cast<long>(split), run.lines.end());

  auto quotes = [](const std::vector<Json>& lines) {
    std::vector<Json> out;
    for (const Json& p : PushesOf(lines, 620025)) {
      EXPECT_EQ(p["kind"], 2);
      if (p["items"]["8"].get<std::string>()[0] == '0') out.push_back(p);
    }
    return out;
  };
  EXPECT_EQ(quotes(before).size(), 36u);            // the first pass pushes every security
  EXPECT_EQ(PushesOf(before, 620025).size(), 37u);  // and one quota record
  auto changed = quotes(after);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0]["items"]["54"][0]["stock_code"], "03690");
  EXPECT_EQ(changed[1]["items"]["54"][0]["stock_code"], "00005");
  std::string record = changed[0]["items"]["8"];
  EXPECT_EQ(record.substr(6),
            "G,03690," + vantor::gen::Price(market.securities[2].price) + ",121.300,0,");
  EXPECT_EQ(std::stoi(record.substr(1, 5)), static_cast<int>(record.size()) - 6);
  EXPECT_EQ(changed[0]["items"]["53"], 11);
}

// A writer whose clock is an hour ahead rewrites the quotes in place with the same size and
// the same (future) time: nothing tells the two versions apart but their bytes, and the
// scan still publishes the moved price (the analyzer reads such a file again, at most every
// 100 ms, rather than at every call).
TEST(ScansE2eTest, ASameSizeRewriteWithAFutureFileTimeIsSeen) {
  std::string dir = E2eScratch("rt_future");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  const std::string path = dir + "mktdt04.txt";
  const auto future = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
  std::filesystem::last_write_time(path, future);
  vantor::gen::Market market = SampleDayMarket();
  market.securities[2].price += 0.5;  // 03690
  std::string rewrite, error;
  ASSERT_TRUE(vantor::gen::WriteFile(ShippedTemplate(), "mktdt04", market, vantor::gen::Tear::kNone,
                                     &rewrite, &error));
  ASSERT_EQ(rewrite.size(), std::filesystem::file_size(path));
  const std::string first_pass =
      "push 620025 " + std::to_string(vantor::gen::SampleSecurities().size() + 1);
  HostRun run =
      RunHostScript(RealtimeIni(path, dir + "trdses04.txt"),
                    "init\nstart\n" + WaitLine(first_pass) + "mark\n" + WaitLine("push 620025 1") +
                        "demand 391 03690\nstop\nrelease\n",
                    [&](const Json& line) {
                      if (line.value("cmd", "") != "mark") return;
                      {  // in place: the same file, the same size
                        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
                        out.write(rewrite.data(), static_cast<std::streamsize>(rewrite.size()));
                      }
                      std::filesystem::last_write_time(path, future);  // and the same time
                    });
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.WaitsCame(2));
  const Json reply = run.Result("demand");
  ASSERT_EQ(reply.value("result", Json(0)), "buffer") << reply.dump();
  EXPECT_EQ(reply["reply"][0]["last_price"], vantor::gen::Price(market.securities[2].price));
}

}  // namespace
