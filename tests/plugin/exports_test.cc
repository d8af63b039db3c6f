/*
 * Tests the plug-in's exported functions as a host would call them, with Capture standing in for
 * the host's callbacks and FakeConfig for its settings. The plug-in keeps its state in globals, so
 * the fixture stops and releases it around each test and compares the count of live SDK objects.
 * The usual order is InitHQScan, StartScan, DemandStock requests, StopScan and ReleaseHQScan;
 * several tests leave steps out or make them fail to pin down what the host then gets.
 */
#include "plugin/exports.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdk/decoder.h"
#include "platform/sdk/sdk_control.h"
#include "plugin/globals.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/wait.h"

namespace {

// Brings the global plug-in state to a known start and checks at the end that no SDK object
// outlives the release.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread is stopped before the release, as in TearDown, so nothing is scanning when the
    // objects go.
    StopScan();
    ReleaseHQScan();
    // StartScan can clear the push switch but not set it, so a test that cleared it would affect
    // the next one without these two lines.
    g_nScanPushSwitch.store(1);
    g_DealMktdt.SetScanPushSwitch(1);
    Capture::Install();
    // Taken after the release above, so the count covers only objects held outside the plug-in's
    // own set.
    baseline_ = vantor::sdk::LiveObjects();
    config_.Set("exchange_enable", "vantor.dll_G_enable", "1");
  }
  void TearDown() override {
    StopScan();
    ReleaseHQScan();
    // The filter is global; left in place it would refuse packers to later tests.
    vantor::sdk::SetCreationFilter(nullptr);
    EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_) << "SDK objects left behind";
    Capture::Clear();
  }

  // Decodes a DemandStock answer, which is an address passed as an integer, with its length given
  // separately. A decoding failure is reported as a test failure and the table is returned as it
  // stands.
  static vantor::sdk::Table Reply(intptr_t buffer, int length) {
    vantor::sdk::Table table;
    std::string error;
    EXPECT_TRUE(vantor::sdk::DecodeTable(reinterpret_cast<const void*>(buffer),
                                         static_cast<size_t>(length), &table, &error))
        << error;
    return table;
  }

  FakeConfig config_;
  int baseline_ = 0;
};

TEST_F(ExportsTest, GetNewPropertyRefusesAnyNullPointerAndWritesNothing) {
  // Each of the seven pointers is null in turn, index 6 being the descriptor block. The other
  // buffers hold 0x7F throughout, so a single byte written before the refusal shows up.
  for (int null_at = 0; null_at < 7; ++null_at) {
    std::vector<std::vector<char>> bufs(6, std::vector<char>(128, '\x7F'));
    std::vector<char> files(kPropertyFileCount * kPropertyFileSize, '\x7F');
    char* p[7] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data(),
                  bufs[4].data(), bufs[5].data(), files.data()};
    p[null_at] = nullptr;
    EXPECT_EQ(GetNewProperty(p[0], p[1], p[2], p[3], p[4], p[5], p[6]), -1) << null_at;
    for (auto& b : bufs) EXPECT_EQ(std::string(b.begin(), b.end()), std::string(128, '\x7F'));
    EXPECT_EQ(std::string(files.begin(), files.end()), std::string(files.size(), '\x7F'));
  }
}

TEST_F(ExportsTest, GetNewPropertyFillsTheFieldsAndDescriptors) {
  char market[128] = {}, module[128] = {}, version[128] = {}, code[128] = {};
  char functions[128], section[128];
  // Filled with a non-zero byte, unlike the four buffers above, so that zero fill can be told from
  // untouched memory.
  memset(functions, '\x7F', sizeof(functions));
  memset(section, '\x7F', sizeof(section));
  // Sentinels everywhere, and a tail past the five descriptors that must stay untouched.
  std::vector<char> files(kPropertyFileCount * kPropertyFileSize + 64, '\x7F');
  ASSERT_EQ(GetNewProperty(market, module, version, code, functions, section, files.data()), 0);
  EXPECT_STREQ(market, "港股通");
  EXPECT_STREQ(module, "vantor.dll");
  EXPECT_STREQ(version, "V8.0.9.4");
  EXPECT_STREQ(code, "G");
  EXPECT_STREQ(functions, ",391,392,");
  EXPECT_EQ(functions[99], '\0');  // at most 100 characters, the rest zero-filled
  EXPECT_EQ(functions[100], '\x7F');
  EXPECT_STREQ(section, "HGTHQ");

  const struct {
    const char* key;
    const char* name;
    const char* pattern;
  } kEntries[] = {
      {"zxjc", "最小价差", "zxjcMMDD.txt"},       {"reff04", "基础信息", "reff04MMDD.txt"},
      {"exra04", "参考汇率", "exra04MMDD.txt"},   {"mktdt04", "实时行情", "mktdt04.txt"},
      {"trdses04", "交易盘状态", "trdses04.txt"},
  };
  for (int i = 0; i < kPropertyFileCount; ++i) {
    // Descriptors lie back to back in one block, entry i starting at i * kPropertyFileSize.
    const char* entry = files.data() + i * kPropertyFileSize;
    size_t key_len = strlen(kEntries[i].key);
    EXPECT_EQ(std::string(entry, key_len), kEntries[i].key);
    EXPECT_EQ(entry[key_len], '\x7F') << "the key is copied without a terminator";
    EXPECT_STREQ(entry + kPropertyNameOffset, kEntries[i].name);
    EXPECT_STREQ(entry + kPropertyPatternOffset, kEntries[i].pattern);
    // The name field ends after 100 bytes; the next byte must keep its sentinel.
    EXPECT_EQ(entry[kPropertyNameOffset + 100], '\x7F');
  }
  // The last pattern field ends at offset 13912: nothing from there on is written.
  ASSERT_EQ(4 * kPropertyFileSize + kPropertyPatternOffset + 100, 13912);
  // The fifth pattern, trdses04.txt, is far shorter than its 100-byte field, so the field's last
  // byte, 13912 - 1, is zero fill.
  EXPECT_EQ(files[13911], '\0');
  for (size_t i = 13912; i < files.size(); ++i) ASSERT_EQ(files[i], '\x7F') << i;
}

TEST_F(ExportsTest, CallbackRegisterKnowsTwoTypes) {
  // Types 3 and 0 are refused even though the function pointer is a valid one.
  EXPECT_EQ(CallbackRegister(3, reinterpret_cast<void*>(&Capture::OnLog)), -1);
  EXPECT_EQ(CallbackRegister(0, reinterpret_cast<void*>(&Capture::OnLog)), -1);
  EXPECT_EQ(CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&Capture::OnLog)), 0);
  EXPECT_EQ(CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&Capture::OnPush)), 0);
  EXPECT_EQ(SpecialDeal(7), 0);
}

TEST_F(ExportsTest, InitHQScanReadsTheSwitchesAndCreatesTheReplyPackers) {
  config_.Set("miscconfig", "enable_quick", "1");
  EXPECT_EQ(InitHQScan("ignored", 5, 6, &config_), 0);
  EXPECT_EQ(g_nQuickMode.load(), 1);
  EXPECT_EQ(g_nExchangeEnabled.load(), 1);
  EXPECT_NE(g_p397ErrorV1Packer, nullptr);
  EXPECT_NE(g_p397ErrorV33Packer, nullptr);
  EXPECT_EQ(g_ScanThread.Interval(), 100u);
  // Two reply packers; the reference files' four packers and three messages; the real-time
  // files' six packers and four messages.
  EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_ + 19);
  EXPECT_EQ(InitHQScan("", 0, 0, &config_), 0);  // a second init keeps what it made
  EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_ + 19);

  // No configuration: the look-ups are skipped and both switches are off.
  EXPECT_EQ(InitHQScan("", 0, 0, nullptr), 0);
  EXPECT_EQ(g_nQuickMode.load(), 0);
  EXPECT_EQ(g_nExchangeEnabled.load(), 0);
  EXPECT_EQ(RealCall(), 1);
  EXPECT_EQ(TimeCall(0), 1);
}

TEST_F(ExportsTest, PackerCreationFailuresThenRelease) {
  // The filter refuses version 1 only. The result tells which packer failed: -10 for version 1,
  // -11 for version 33 further down.
  vantor::sdk::SetCreationFilter([](vantor::sdk::ObjectKind, int version) { return version != 1; });
  EXPECT_EQ(InitHQScan("", 0, 0, &config_), -10);
  ASSERT_EQ(Capture::Logs().size(), 1u);
  EXPECT_EQ(Capture::Logs()[0].text,
            "vantor.dll...[InitHQScan] g_p397ErrorV1Packer获取版本号: 1, 打包器失败!");
  EXPECT_EQ(Capture::Logs()[0].level, 16);
  StartScan(0, 1, 0, 0);
  // When DemandStock answers 0 it leaves length as it was, so the caller still finds the 391 it
  // passed in.
  int length = 391;
  EXPECT_EQ(DemandStock(0, "00700", &length, 33), 0);  // no reply packer to answer with
  EXPECT_EQ(length, 391);
  StopScan();
  ReleaseHQScan();

  vantor::sdk::SetCreationFilter(
      [](vantor::sdk::ObjectKind, int version) { return version != 33; });
  EXPECT_EQ(InitHQScan("", 0, 0, &config_), -11);
  EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_ + 1);  // the version-1 packer exists
  StartScan(0, 1, 0, 0);
  EXPECT_EQ(DemandStock(0, "00700", &length, 33), 0);
  ReleaseHQScan();
  EXPECT_EQ(vantor::sdk::LiveObjects(), baseline_);
  ReleaseHQScan();  // twice is harmless
}

TEST_F(ExportsTest, DemandStockGuardsAndErrorReplies) {
  ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
  // The length works both ways: it carries the function number in, 391 or 392, and the size of the
  // reply out.
  int length = 391;
  EXPECT_EQ(DemandStock(0, "00700", &length, 33), 0);  // not started
  EXPECT_EQ(length, 391);
  StartScan(0, 1, 0, 0);
  EXPECT_EQ(DemandStock(0, "00700", nullptr, 33), 0);

  // The quotes file is not prepared: the not-ready reply, in the packer of the version asked.
  for (int version : {1, 33, 0}) {
    // Set again on every round, because the last reply replaced the function number with its size.
    length = 391;
    intptr_t buffer = DemandStock(0, "00700", &length, version);
    ASSERT_NE(buffer, 0);
    // Only version 1 gets the version-1 packer; 0 and 33 both get the other.
    IPacker* expected = version == 1 ? g_p397ErrorV1Packer : g_p397ErrorV33Packer;
    // The answer is the packer's own buffer, not a copy, so it has to be read before
    // ReleaseHQScan.
    EXPECT_EQ(reinterpret_cast<void*>(buffer), expected->GetPackBuf());
    EXPECT_EQ(length, expected->GetPackLen());
    vantor::sdk::Table reply = Reply(buffer, length);
    ASSERT_EQ(reply.rows.size(), 1u);
    EXPECT_EQ(reply.fields[0].name, "error_no");
    EXPECT_EQ(reply.fields[0].type, 'S');
    EXPECT_EQ(reply.fields[1].name, "error_info");
    EXPECT_EQ(reply.rows[0][0].integer, 620908);
    EXPECT_EQ(reply.rows[0][1].bytes, "行情组件没有初始化完成");
  }
  // 392 has its own day check, and the same choice of packer.
  for (int version : {1, 0, 2, 33}) {
    length = 392;
    // A null stock code is accepted for 392 here and still gets the not-ready reply.
    intptr_t buffer = DemandStock(0, nullptr, &length, version);
    ASSERT_NE(buffer, 0);
    IPacker* expected = version == 1 ? g_p397ErrorV1Packer : g_p397ErrorV33Packer;
    EXPECT_EQ(reinterpret_cast<void*>(buffer), expected->GetPackBuf());
    EXPECT_EQ(Reply(buffer, length).rows[0][0].integer, 620908);
  }
  // An error reply's buffer is still held when the plug-in is released.
  ReleaseHQScan();
  ReleaseHQScan();
}

TEST_F(ExportsTest, StartScanRunsOneThreadAndCanRunAgainAfterStop) {
  ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
  EXPECT_EQ(StartScan(0, 1, 0, 0), 0);
  // The second call also returns 0, so the result cannot show that no thread was added; the single
  // start line counted below does.
  EXPECT_EQ(StartScan(0, 1, 0, 0), 0);  // no second thread
  EXPECT_EQ(g_nStarted.load(), 1);
  StopScan();
  EXPECT_EQ(g_nStarted.load(), 0);
  EXPECT_FALSE(g_ScanThread.IsRunning());
  EXPECT_EQ(Capture::Count("上海扫描线程启动"), 1);
  EXPECT_EQ(Capture::Count("上海扫描线程停止"), 1);

  EXPECT_EQ(StartScan(0, 1, 0, 0), 0);
  StopScan();
  // Nothing is cleared between the two runs, so the counts add up: 1 after the first, 2 after the
  // second.
  EXPECT_EQ(Capture::Count("上海扫描线程启动"), 2);
  EXPECT_EQ(Capture::Count("上海扫描线程停止"), 2);
  for (const LogLine& line : Capture::Logs()) {
    // Level 31 is expected only of the thread's start and stop lines, category 3 of every line.
    if (line.text.find("扫描线程") != std::string::npos) {
      EXPECT_EQ(line.level, 31);
    }
    EXPECT_EQ(line.category, 3);
  }
}

TEST_F(ExportsTest, PushSwitchIsOnlyEverCleared) {
  EXPECT_EQ(g_nScanPushSwitch.load(), 1);
  // The second argument is the switch: 0 clears it, and the 1 passed after the restart does not
  // bring it back.
  StartScan(0, 0, 0, 0);
  EXPECT_EQ(g_nScanPushSwitch.load(), 0);
  StopScan();
  StartScan(0, 1, 0, 0);
  EXPECT_EQ(g_nScanPushSwitch.load(), 0);
}

TEST_F(ExportsTest, ReleaseWaitsForALoopStuckInASlowCallback) {
  ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
  std::mutex m;
  std::condition_variable cv;
  bool blocked = false, let_go = false;
  // Runs on the scan thread, inside the log callback, and holds the loop there. It refers to
  // locals of this test, so they must outlive the loop.
  Capture::SetLogHook([&](const std::string& text) {
    // Other lines pass straight through, the stop line among them, or the loop could block again
    // on its way out.
    if (text != "vantor.dll...上海扫描线程启动") return;
    std::unique_lock<std::mutex> lock(m);
    blocked = true;
    cv.notify_all();
    // Waiting gives up m, which lets the test thread read blocked. The condition also covers
    // let_go being set before the wait starts.
    cv.wait(lock, [&] { return let_go; });
  });
  // However the test ends, the loop is let go and has ended before what the hook uses is gone.
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } let_go_at_exit{[&] {
    {
      std::lock_guard<std::mutex> lock(m);
      let_go = true;
    }
    cv.notify_all();
    g_ScanThread.Stop(CThread::kWaitForever);
  }};
  StartScan(0, 1, 0, 0);
  // Without this wait StopScan could end the loop before it reached the callback, and there would
  // be nothing slow to wait for.
  ASSERT_TRUE(vantor::test::WaitUntil("the loop held in the start line's callback", [&] {
    std::lock_guard<std::mutex> lock(m);
    return blocked;
  }));
  auto start = std::chrono::steady_clock::now();
  StopScan();  // gives up after its limit; the loop is still in the callback
  // Shows that StopScan really waited before giving up; one that returned at once would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(g_ScanThread.IsRunning());

  std::atomic<bool> released{false};
  // A second thread has to free the loop, because this one is about to block in ReleaseHQScan.
  std::thread unblock([&] {
    // Time for ReleaseHQScan to return too early; nothing asserted depends on its length.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(released.load()) << "ReleaseHQScan returned while the loop still ran";
    std::lock_guard<std::mutex> lock(m);
    let_go = true;
    cv.notify_all();
  });
  ReleaseHQScan();
  // Set only once ReleaseHQScan is back, so finding it true while let_go is still false means the
  // release came too early.
  released.store(true);
  unblock.join();
  EXPECT_FALSE(g_ScanThread.IsRunning());
  // The stop line appears once although stopping was tried twice, since the loop ends once.
  EXPECT_EQ(Capture::Count("上海扫描线程停止"), 1);
}

TEST_F(ExportsTest, NothingReachesAnUnregisteredHost) {
  Capture::Uninstall();
  // Refuses every object, so the init fails and has something to log while no callback is
  // registered.
  vantor::sdk::SetCreationFilter([](vantor::sdk::ObjectKind, int) { return false; });
  EXPECT_EQ(InitHQScan("", 0, 0, &config_), -10);  // logs, with no callback to take it
  StartScan(0, 1, 0, 0);
  StopScan();
  ReleaseHQScan();
  EXPECT_TRUE(Capture::Logs().empty());
}

}  // namespace
