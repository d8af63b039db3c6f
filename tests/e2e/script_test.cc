// The plug-in driven through vantor-host's script mode, as a separate process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/host_runner.h"

namespace {

// Each test hands the host a configuration and a newline-separated script, then checks the exit
// code and the JSON lines that come back. Results are looked up by command name and by occurrence,
// counted from 0, so inserting or reordering script commands shifts the indexes used in the
// checks. Script steps that depend on the scan thread use `wait` conditions, and a bad command
// shows up as a line with an "error" key while the rest of the script still runs.
const char kEnabledIni[] =
    "[miscconfig]\nenable_quick=1\n[exchange_enable]\nvantor.dll_G_enable=1\n";

// Matches a whole text, not a part of one.
bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(ScriptTest, LifecycleOfTheLoadedPlugin) {
  // The wait holds `stop` back until the scan thread has logged its start; without it the stop
  // could overtake the thread.
  HostRun run = RunHostScript(
      kEnabledIni, "props\ninit\nstart\n" + WaitLine("log 上海扫描线程启动") + "stop\nrelease\n");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.WaitsCame(1));
  Json props = run.Result("props");
  EXPECT_EQ(props["result"], 0);
  EXPECT_EQ(props["market"], "港股通");
  EXPECT_EQ(props["module"], "vantor.dll");
  EXPECT_EQ(props["version"], "V8.0.9.4");
  EXPECT_EQ(props["market_code"], "G");
  EXPECT_EQ(props["functions"], ",391,392,");
  EXPECT_EQ(props["section"], "HGTHQ");
  // The files are checked by position, so their order counts as well as their content.
  ASSERT_EQ(props["files"].size(), 5u);
  EXPECT_EQ(props["files"][3]["key"], "mktdt04");
  EXPECT_EQ(props["files"][4]["name"], "交易盘状态");
  EXPECT_EQ(props["files"][1]["pattern"], "reff04MMDD.txt");
  EXPECT_EQ(run.Result("init")["result"], 0);
  EXPECT_EQ(run.Result("start")["result"], 0);

  auto logs = run.LogTexts();
  EXPECT_TRUE(Has(logs, "上海扫描线程启动"));
  EXPECT_TRUE(Has(logs, "上海扫描线程停止"));
  EXPECT_TRUE(Has(logs, "释放资源退出完闭!"));
  for (const Json& line : run.lines) {
    if (line.value("event", "") == "log") {
      EXPECT_EQ(line["category"], 3);
    }
  }
  // The thread's stop line comes before StopScan returns.
  auto index_of = [&](const std::function<bool(const Json&)>& pred) {
    // A line that is not found gives `lines.size()`, so a missing stop message fails the
    // comparison below instead of passing it.
    return std::find_if(run.lines.begin(), run.lines.end(), pred) - run.lines.begin();
  };
  EXPECT_LT(index_of([](const Json& j) {
              // The raw event carries the "vantor.dll..." prefix, which the texts compared through
              // `Has` do not.
              return j.value("text", "") == "vantor.dll...上海扫描线程停止";
            }),
            index_of([](const Json& j) { return j.value("cmd", "") == "stop"; }));
}

// This configuration has no [exchange_enable] section, unlike `kEnabledIni`.
TEST(ScriptTest, CallsWithTheExchangeDisabledAnswer1) {
  HostRun run = RunHostScript("[HGTHQ]\nmktdt04=/nonexistent/mktdt04.txt\n",
                              "init\nrealcall\ntimecall\nrelease\n");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Result("realcall")["result"], 1);
  EXPECT_EQ(run.Result("timecall")["result"], 1);
}

TEST(ScriptTest, RequestsBeforeAndAfterStartAndBadCommands) {
  HostRun run = RunHostScript(kEnabledIni,
                              "init\ndemand 391 00700\nbogus 1\nstart\ndemand 391 00700 1\n"
                              "demand 391\nsleep x\nstop\nrelease\n");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Result("demand", 0)["result"], 0);  // not started: no reply
  Json reply = run.Result("demand", 1);
  EXPECT_EQ(reply["result"], "buffer");
  EXPECT_EQ(reply["packer"], 1);
  ASSERT_EQ(reply["reply"].size(), 1u);
  EXPECT_EQ(reply["reply"][0]["error_no"], 620908);
  EXPECT_EQ(reply["reply"][0]["error_info"], "行情组件没有初始化完成");
  // A `demand` without a code is still run and answered with a null code; it is not one of the
  // errors counted below.
  EXPECT_TRUE(run.Result("demand", 2)["code"].is_null());
  int errors = 0;
  // Looks at top-level keys only, so the `error_no` nested in a reply is not counted.
  for (const Json& line : run.lines) errors += line.contains("error");
  EXPECT_EQ(errors, 2);  // "bogus 1" and "sleep x"; the session went on
  EXPECT_FALSE(run.Result("release").is_null());
}

// Each condition of `wait` once as it comes and once in vain; `mark` forgets what came
// before it.
TEST(ScriptTest, WaitsForAConditionWithinItsBound) {
  std::string dir = E2eScratch("script_wait");
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  // The first scan pass pushes every security and the quota record.
  const std::string first_pass =
      "push 620025 " + std::to_string(vantor::gen::SampleSecurities().size() + 1);
  const std::string flag = dir + "flag";
  HostRun run = RunHostScript(
      RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt"),
      "init\nstart\n" + WaitLine(first_pass) + WaitLine("log 上海扫描线程启动") +
          "mark\nwait 300 log 上海扫描线程启动\nwait 300 push 620025\n" + WaitLine("file " + flag) +
          "wait 0 date 20000101\nwait 200 date 99991231\n"
          "wait 100 push x\nwait push 620025\nwait 100 log\nwait 100 nothing 1\nstop\nrelease\n",
      [&](const Json& line) {
        // The flag file is written only once the host has answered `mark`, while the script is
        // still running, so the `file` wait is met by something that happens during the session.
        if (line.value("cmd", "") == "mark") std::ofstream(flag) << "done\n";
      });
  ASSERT_EQ(run.exit_code, 0);
  struct Expected {
    std::string condition;
    bool came;
  };
  // In script order, since the index is also the occurrence passed to `Result`. The date 20000101
  // has a bound of 0 and still comes, so a condition is tested at least once before time runs out.
  const std::vector<Expected> expected = {
      {first_pass, true},
      {"log 上海扫描线程启动", true},
      {"log 上海扫描线程启动", false},  // it came before the mark
      {"push 620025", false},           // nothing changes after the first pass
      {"file " + flag, true},
      {"date 20000101", true},
      {"date 99991231", false},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    Json wait = run.Result("wait", static_cast<int>(i));
    SCOPED_TRACE(wait.dump());
    EXPECT_EQ(wait["for"], expected[i].condition);
    EXPECT_EQ(wait["came"], expected[i].came);
    // A wait in vain must last its full bound; the check that the bound is above 0 keeps this from
    // holding trivially.
    if (!expected[i].came) {
      EXPECT_GE(wait["ms"].get<int>(), wait["bound"].get<int>());
      EXPECT_GT(wait["bound"].get<int>(), 0);
    }
  }
  // The four malformed waits leave no `wait` result, so there is none after the seven expected.
  EXPECT_TRUE(run.Result("wait", static_cast<int>(expected.size())).is_null());
  // Index 3 is the push wait after `mark`: the pushes of the first pass no longer count.
  EXPECT_EQ(run.Result("wait", 3)["seen"], 0);
  // The result comes after the last push it counted.
  size_t pushes = 0, at = 0;
  // Stops at the first wait's result, so a push printed late would leave the count short.
  for (; at < run.lines.size() && run.lines[at].value("cmd", "") != "wait"; ++at) {
    pushes += run.lines[at].value("function", 0) == 620025;
  }
  EXPECT_EQ(pushes, vantor::gen::SampleSecurities().size() + 1);
  int errors = 0;
  for (const Json& line : run.lines) errors += line.contains("error");
  EXPECT_EQ(errors, 4);  // the malformed waits; the session went on
  EXPECT_FALSE(run.Result("release").is_null());
}

// An unclosed section header ends the host with 1, and its one line is the error, with no separate
// answer to `props`.
TEST(ScriptTest, MissingConfigurationIsReported) {
  HostRun run = RunHostScript("[broken\n", "props\n");
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].contains("error"));
}

}  // namespace
