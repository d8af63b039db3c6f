// `vantor-host demo --json`: a simulated day through every call loop; nothing may be lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/host/core/host.h"
#include "tests/e2e/host_runner.h"
#include "tests/scratch.h"

namespace {

TEST(DemoTest, EveryMessageAppearsAndNoPriceIsLost) {
  // The demo makes the folder; a scratch folder of this process, emptied, is where.
  std::string folder = vantor::test::ScratchFolder("e2e_demo");
  std::filesystem::remove_all(folder);
  HostRun run = RunHost("demo --duration 6 --json --folder \"" + folder + "\"");
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_FALSE(run.lines.empty());
  const Json& summary = run.lines.back();
  ASSERT_EQ(summary.value("event", ""), "summary");
  EXPECT_EQ(summary["lost"], 0);
  EXPECT_EQ(summary["problem_logs"], 0);
  EXPECT_GT(summary["rewrites"].get<int>(), 5);

  std::set<int> functions;
  std::map<std::string, std::string> quoted, scanned;
  int replies391 = 0, replies392 = 0;
  for (const Json& line : run.lines) {
    if (line.value("event", "") == "log") {
      int level = line["level"];
      EXPECT_TRUE(level == 2 || level == 31) << line.dump();
    }
    if (line.value("cmd", "") == "demand" && line.value("result", Json(0)) == "buffer") {
      const Json& row = line["reply"][0];
      EXPECT_FALSE(row.contains("error_no")) << line.dump();
      (line["function"] == 391 ? replies391 : replies392)++;
    }
    if (line.value("event", "") != "push") continue;
    int function = line["function"];
    functions.insert(function);
    const Json& item = line["items"]["8"];
    if (function == 112202) quoted[item[0]["stock_code"]] = item[0]["last_price"];
    ScanRecord record;
    if (function == 620025 && ParseScanRecord(item, &record) && record.kind == '0') {
      ASSERT_GE(record.values.size(), 3u) << item.dump();
      scanned[record.values[1]] = record.values[2];
    }
  }
  for (int f : {112202, 112211, 112212, 112213, 112214, 112215, 620025}) {
    EXPECT_TRUE(functions.count(f)) << f;
  }
  EXPECT_GT(replies391, 0);
  EXPECT_GT(replies392, 0);
  // The host's last prices, from RealCall and from the scans, are the simulator's final ones.
  const Json& final_prices = summary["final_prices"];
  EXPECT_EQ(final_prices.size(), 36u);
  for (const auto& [code, price] : final_prices.items()) {
    EXPECT_EQ(quoted[code], price) << code;
    EXPECT_EQ(scanned[code], price) << code;
  }
}

}  // namespace
