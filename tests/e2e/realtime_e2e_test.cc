// The real-time side end to end: vantor-host driving RealCall over the sample day, then over
// a rewrite, and across a real midnight.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "tests/e2e/host_runner.h"

namespace {

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

std::string Scratch(const std::string& name) {
  std::string dir = ::testing::TempDir() + "vantor_e2e_rt_" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir + "/";
}

void Save(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::filesystem::rename(tmp, path);
}

std::string Ini(const std::string& mktdt, const std::string& trdses) {
  return "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nmktdt04=" + mktdt +
         "\ntrdses04=" + trdses + "\n";
}

const vantor::analyzer::Template& Shipped() {
  static const vantor::analyzer::Template t = [] {
    vantor::analyzer::Template out;
    vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &out, nullptr);
    return out;
  }();
  return t;
}

TEST(RealtimeE2eTest, SampleDayThenARewriteSendsExactlyTheChangedRows) {
  std::string dir = Scratch("sample");
  std::filesystem::copy_file(VANTOR_DATA_DIR "/mktdt04.txt", dir + "mktdt04.txt");
  std::filesystem::copy_file(VANTOR_DATA_DIR "/trdses04.txt", dir + "trdses04.txt");
  // The rewrite: the sample day again, two prices moved.
  vantor::gen::Market market;
  market.date = "20261219";
  market.time = "16:02:33.000";
  market.securities = vantor::gen::SampleSecurities();
  market.closing_auction = true;
  market.volatility_control = true;
  market.securities[0].price += 0.2;
  market.securities[5].price += 0.01;
  std::string rewrite, error;
  ASSERT_TRUE(vantor::gen::WriteFile(Shipped(), "mktdt04", market, vantor::gen::Tear::kNone,
                                     &rewrite, &error))
      << error;

  std::atomic<int> results{0};
  const int kCalls = 70;  // one sweep of 65 rows, the trading-session pass, and a few more
  HostRun run = RunHostScript(Ini(dir + "mktdt04.txt", dir + "trdses04.txt"),
                              "init\n" + Repeat("realcall", kCalls) + "sleep 1500\n" +
                                  Repeat("realcall", kCalls) + "release\n",
                              [&](const Json& line) {
                                if (line.value("cmd", "") == "realcall" && ++results == kCalls) {
                                  Save(dir + "mktdt04.txt", rewrite);  // while the host sleeps
                                }
                              });
  ASSERT_EQ(run.exit_code, 0);

  // The first half, up to the first realcall that answered 1.
  size_t half = 0;
  int calls = 0;
  for (; half < run.lines.size(); ++half) {
    if (run.lines[half].value("cmd", "") == "realcall" && ++calls == kCalls) break;
  }
  std::vector<Json> first(run.lines.begin(), run.lines.begin() + static_cast<long>(half));
  std::vector<Json> second(run.lines.begin() + static_cast<long>(half), run.lines.end());
  EXPECT_EQ(run.Result("realcall", 65)["result"], 1);  // the sweep and the session pass done

  auto status = PushesOf(first, 112214);
  ASSERT_EQ(status.size(), 2u);  // the market status, then the quota
  EXPECT_EQ(status[0]["items"]["8"][0]["hkmarket_status"], "102");
  EXPECT_EQ(status[1]["items"]["8"][0]["action_in"], "2");
  EXPECT_EQ(status[1]["items"]["8"][0]["total_quota"], "42000000000");
  auto quotes = PushesOf(first, 112202);
  ASSERT_EQ(quotes.size(), 32u);
  EXPECT_EQ(quotes[0]["kind"], 0);
  EXPECT_EQ(quotes[0]["items"]["8"][0]["stock_code"], "00700");
  EXPECT_EQ(PushesOf(first, 112211).size(), 32u);  // closing-auction limits
  EXPECT_EQ(PushesOf(first, 112215).size(), 32u);  // trading statuses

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
  std::string dir = Scratch("midnight");
  for (const char* day : {"1219", "1220"}) {
    std::filesystem::copy_file(VANTOR_DATA_DIR "/mktdt04.txt", dir + "mktdt04_" + day + ".txt");
  }
  std::filesystem::copy_file(VANTOR_DATA_DIR "/trdses04.txt", dir + "trdses04.txt");
  HostRun run = RunHostScript(Ini(dir + "mktdt04_MMDD.txt", dir + "trdses04.txt"),
                              "init\nrealcall\nsleep 2500\nrealcall\nrelease\n", nullptr,
                              "faketime -f '@2026-12-19 23:59:58' ");
  ASSERT_EQ(run.exit_code, 0);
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
