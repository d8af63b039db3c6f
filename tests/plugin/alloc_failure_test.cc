// Memory that cannot be had, at every allocation the plug-in makes, in the manner of SQLite's
// malloc tests: this executable replaces operator new with one that fails the Nth allocation
// made on the calling thread while the test has armed it around one call of the plug-in.
// Each call of a session (the exports, the scan thread's passes) is made once unarmed to
// count its allocations, then the whole session is played again for every N up to that
// count. No failure may end the process or leave a leak (the asan build's LeakSanitizer),
// and once memory is back the next call and the rest of the session give what a session
// that never failed gives: the same replies, every row sent, no SDK object left behind.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/osal/os_clock.h"
#include "platform/sdk/sdk_control.h"
#include "platform/sim/generator.h"
#include "platform/sim/simulator.h"
#include "plugin/exports.h"
#include "plugin/globals.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/fake_config.h"

namespace {

// The failing allocator's state, per thread. Armed: inside a call of the plug-in made by the
// test (Inside), counted, and the fail_at-th fails. Host: the test's own thread, whose own
// code never fails. Host code (the callbacks, the configuration) is disarmed. Every: the
// host's case, every Kth allocation made inside the plug-in on any thread fails.
thread_local bool t_step = false;  // the calls of this step are armed
thread_local bool t_armed = false;
thread_local bool t_host = false;
thread_local bool t_disarmed = false;
thread_local long t_count = 0;
thread_local long t_fail_at = 0;        // 0: never
thread_local bool t_and_after = false;  // every allocation after fail_at fails too
std::atomic<long> g_every{0};
std::atomic<long> g_every_count{0};

bool ShouldFail() {
  if (t_disarmed) return false;
  if (t_armed && (++t_count == t_fail_at || (t_and_after && t_count > t_fail_at))) return true;
  const long every = g_every.load(std::memory_order_relaxed);
  return every != 0 && (t_armed || !t_host) &&
         g_every_count.fetch_add(1, std::memory_order_relaxed) % every == every - 1;
}

void* Allocate(size_t size) {
  if (ShouldFail()) return nullptr;
  return malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every form below takes from malloc and gives back to free, as the pair it replaces does.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

// Arms the calls Inside makes while it lives: fail_at 0 only counts.
class Armed {
 public:
  explicit Armed(long fail_at, bool and_after = false) {
    t_count = 0;
    t_fail_at = fail_at;
    t_and_after = and_after;
    t_step = true;
  }
  ~Armed() {
    t_step = false;
    t_and_after = false;
  }
  long count() const { return t_count; }
};

// A call of the plug-in: armed when the step is.
template <typename Call>
auto Inside(Call&& call) {
  struct Arm {
    Arm() { t_armed = t_step; }
    ~Arm() { t_armed = false; }
  } arm;
  return call();
}

// The host's own code never fails: its failures are not the plug-in's.
class Disarmed {
 public:
  Disarmed() : was_(t_disarmed) { t_disarmed = true; }
  ~Disarmed() { t_disarmed = was_; }

 private:
  const bool was_;
};

// What the host receives: every distinct push per kind (a row sent again after a failure
// counts once), and the log lines.
struct Received {
  std::mutex mutex;
  std::set<std::string> pushes[3];
  std::vector<std::string> logs;
};
Received g_received;

int VANTOR_STDCALL OnPush(const char* data, int length, int, int, int kind) {
  Disarmed host;
  std::lock_guard<std::mutex> lock(g_received.mutex);
  if (kind >= 0 && kind < 3) g_received.pushes[kind].emplace(data, static_cast<size_t>(length));
  return 0;
}

int VANTOR_STDCALL OnLog(const char* text, int, int) {
  Disarmed host;
  std::lock_guard<std::mutex> lock(g_received.mutex);
  g_received.logs.emplace_back(text);
  return 0;
}

void ClearReceived() {
  std::lock_guard<std::mutex> lock(g_received.mutex);
  for (auto& kind : g_received.pushes) kind.clear();
  g_received.logs.clear();
}

int LinesContaining(const std::string& piece) {
  std::lock_guard<std::mutex> lock(g_received.mutex);
  int n = 0;
  for (const std::string& line : g_received.logs) n += line.find(piece) != std::string::npos;
  return n;
}

class HostConfig final : public IHostConfig {
 public:
  const char* VANTOR_STDCALL GetString(const char* section, const char* key,
                                       const char* defaultValue) override {
    Disarmed host;
    return values.GetString(section, key, defaultValue);
  }
  int VANTOR_STDCALL GetInt(const char* section, const char* key, int defaultValue) override {
    Disarmed host;
    return values.GetInt(section, key, defaultValue);
  }
  FakeConfig values;
};

// One call of a session: its answer (compared with the session that never failed when
// compare is set: a call that gives the same answer whenever it is made again).
struct Step {
  std::string name;
  std::function<std::string()> call;
  bool compare = true;
};

std::string Reply(intptr_t buffer, int length) {
  return buffer == 0 ? "none" : std::string(reinterpret_cast<const char*>(buffer), length);
}

std::string Demand(int function, const char* code) {
  int length = function;
  const intptr_t buffer = Inside([&] { return DemandStock(0, code, &length, 33); });
  return Reply(buffer, length);
}

// The allocation to fail after n of a call that makes count: every one, but of the
// initialisation's tens of thousands (five templates and files read) the first and the last
// kEnds and kSpread spread evenly between, so that a sanitizer build stays in seconds.
constexpr long kEnds = 30;
constexpr long kSpread = 30;
long NextFailure(long n, long count) {
  if (count <= 2 * kEnds + kSpread || n < kEnds || n >= count - kEnds) return n + 1;
  return std::min(count - kEnds, n + (count - 2 * kEnds) / kSpread);
}

class AllocFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_host = true;
    dir_ = ScratchDir();
    market_ = vantor::sim::SampleMarket("20270101");
    market_.securities.resize(6);  // a small day: every allocation of every call is swept
    market_.closing_auction = true;
    WriteDay();
    OsDateTime now{2027, 1, 1, 10, 0, 0, 0};
    clock_.Set(now);
    config_.values.Set("exchange_enable", "vantor.dll_G_enable", "1");
    config_.values.Set("HGTHQ", "mktdt04", dir_ + "mktdt04.txt");
    config_.values.Set("HGTHQ", "trdses04", dir_ + "trdses04.txt");
    config_.values.Set("HGTHQ", "reff04", dir_ + "reff04MMDD.txt");
    config_.values.Set("HGTHQ", "zxjc", dir_ + "zxjcMMDD.txt");
    config_.values.Set("HGTHQ", "exra04", dir_ + "exra04MMDD.txt");
    baseline_ = vantor::sdk::LiveObjects();
  }
  void TearDown() override {
    g_every.store(0);
    StopScan();
    ReleaseHQScan();
    g_nScanPushSwitch.store(1);
  }

  void WriteDay() {
    const vantor::analyzer::Template tmpl = ShippedTemplate();
    for (const char* layout : {"mktdt04", "trdses04", "reff04", "zxjc", "exra04"}) {
      std::string bytes, error;
      ASSERT_TRUE(
          vantor::gen::WriteFile(tmpl, layout, market_, vantor::gen::Tear::kNone, &bytes, &error))
          << error;
      std::string name = layout;
      name += name == "mktdt04" || name == "trdses04" ? ".txt" : "0101.txt";
      WriteAtomically(dir_ + name, bytes);
    }
  }

  // The session: its steps made in order, step `fail` armed to fail at allocation fail_at
  // and then made again unarmed (the next call, memory back). Every step's allocations into
  // counts when asked; every step's answer into answers.
  void Play(const std::vector<Step>& steps, size_t fail, long fail_at, std::vector<long>* counts,
            std::vector<std::string>* answers) {
    ClearReceived();
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string answer;
      if (i == fail || counts != nullptr) {
        Armed armed(i == fail ? fail_at : 0);
        answer = steps[i].call();
        if (counts != nullptr) counts->push_back(armed.count());
      }
      if (i == fail || counts == nullptr) answer = steps[i].call();  // memory is back
      if (answers != nullptr) answers->push_back(answer);
    }
  }

  // Plays the session once to count and answer, then again failing each allocation of each
  // step in turn; after each, compares the answers and what the host received. reset runs
  // before every session.
  void Sweep(const std::vector<Step>& steps, const std::function<void()>& reset) {
    std::vector<long> counts;
    std::vector<std::string> expected;
    // Once before the session that is kept: what a release leaves for the next session (the
    // last texts sent) is then the same before every session.
    reset();
    Play(steps, steps.size(), 0, nullptr, nullptr);
    reset();
    Play(steps, steps.size(), 0, &counts, &expected);
    std::set<std::string> expected_pushes[3];
    for (int kind = 0; kind < 3; ++kind) expected_pushes[kind] = g_received.pushes[kind];
    ASSERT_FALSE(expected_pushes[0].empty() && expected_pushes[2].empty()) << "nothing was sent";
    long failures = 0;
    for (size_t step = 0; step < steps.size(); ++step) {
      for (long n = 1; n <= counts[step]; n = NextFailure(n, counts[step]), ++failures) {
        reset();
        std::vector<std::string> answers;
        Play(steps, step, n, nullptr, &answers);
        const std::string where = steps[step].name + " failing at allocation " + std::to_string(n) +
                                  " of " + std::to_string(counts[step]);
        for (size_t i = 0; i < steps.size(); ++i) {
          if (steps[i].compare) {
            ASSERT_EQ(answers[i], expected[i]) << steps[i].name << ", " << where;
          }
        }
        for (int kind = 0; kind < 3; ++kind) {
          ASSERT_EQ(g_received.pushes[kind], expected_pushes[kind])
              << "the pushes of kind " << kind << ", " << where;
        }
      }
    }
    EXPECT_GT(failures, 0);
  }

  // Released and back to the state of a freshly loaded plug-in: no SDK object left behind.
  void Unload() {
    StopScan();
    ReleaseHQScan();
    ASSERT_EQ(vantor::sdk::LiveObjects(), baseline_) << "SDK objects left behind";
    g_nScanPushSwitch.store(1);
    g_DealMktdt.SetScanPushSwitch(1);
  }

  // The day of the files; the system's ticks.
  class Clock : public OsClock {
   public:
    void Set(const OsDateTime& now) { now_ = now; }
    void LocalTime(OsDateTime* out) override { *out = now_; }
    uint32_t TickCount() override {
      return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    }
    // At most a millisecond: a stop waits for the scan thread's sleep, and the sweep stops
    // it a thousand times.
    void Sleep(uint32_t milliseconds) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(milliseconds, 1)));
    }

   private:
    OsDateTime now_{};  // set before any thread reads it
  };

  std::string dir_;
  vantor::gen::Market market_;
  Clock clock_;
  ScopedClock scoped_{&clock_};
  HostConfig config_;
  int baseline_ = 0;
};

std::string Number(int n) { return std::to_string(n); }

// Every export through one session of the host: the properties, the callbacks, the
// initialisation, a whole RealCall sweep and TimeCall cycle, the requests, start and stop,
// and the release.
TEST_F(AllocFailureTest, EveryExportAnswersItsFailureAndTheNextCallIsRight) {
  std::vector<Step> steps = {
      {"GetNewProperty",
       [] {
         char m[128] = {}, mo[128] = {}, v[128] = {}, c[128] = {}, f[128] = {}, s[128] = {};
         std::vector<char> files(kPropertyFileCount * kPropertyFileSize, 0);
         const int rc = Inside([&] { return GetNewProperty(m, mo, v, c, f, s, files.data()); });
         return Number(rc) + m + f;
       }},
      {"CallbackRegister",
       [] {
         const int push = Inside(
             [] { return CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&OnPush)); });
         const int log =
             Inside([] { return CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&OnLog)); });
         return Number(push) + Number(log);
       }},
      {"SpecialDeal", [] { return Number(Inside([] { return SpecialDeal(0); })); }},
      {"InitHQScan",
       [this] { return Number(Inside([this] { return InitHQScan("", 0, 0, &config_); })); }},
  };
  // Started first: the passes stop early while the scan thread is told to stop. Its scans do
  // not push (the scan passes are swept by the next test).
  steps.push_back(
      {"StartScan", [] { return Number(Inside([] { return StartScan(0, 0, 0, 0); })); }});
  // A whole sweep of the quotes file (a row a call, then the session file) and a whole
  // time-call cycle, as many calls as the session that never fails makes; a failed call is
  // a row passed over, and the calls after it finish the sweep.
  const int rows = static_cast<int>(market_.securities.size()) * 2 + 2;
  for (int i = 0; i < rows; ++i)
    steps.push_back({"RealCall", [] { return Number(Inside(RealCall)); }, false});
  for (int i = 0; i < rows; ++i)
    steps.push_back({"TimeCall", [] { return Number(Inside([] { return TimeCall(0); })); }, false});
  const std::string code = market_.securities[1].code;
  steps.push_back({"DemandStock 391", [code] { return Demand(391, code.c_str()); }});
  steps.push_back({"DemandStock 391 unknown", [] { return Demand(391, "99999"); }});
  steps.push_back({"DemandStock 392", [] { return Demand(392, nullptr); }});
  // What the calls left, seen by calls that never fail: every row sent by a sweep at last.
  steps.push_back({"RealCall sweeps", [] {
                     Disarmed never;
                     for (int sweeps = 0, calls = 0; sweeps < 2 && calls < 1000; ++calls) {
                       sweeps += RealCall() == 1;
                     }
                     return std::string("swept");
                   }});
  // A basic-information record carries the last price sent for its security, so records
  // sent while a failed quote row waited to go again differ: the records compared are those
  // of the cycles after every quote went out.
  steps.push_back({"TimeCall cycles", [] {
                     Disarmed never;
                     {
                       std::lock_guard<std::mutex> lock(g_received.mutex);
                       g_received.pushes[1].clear();
                     }
                     for (int cycles = 0, calls = 0; cycles < 2 && calls < 1000; ++calls) {
                       cycles += TimeCall(0) == 1;
                     }
                     return std::string("cycled");
                   }});
  steps.push_back({"StopScan", [] { return Inside(StopScan), std::string("stopped"); }});
  steps.push_back({"ReleaseHQScan", [] { return Inside(ReleaseHQScan), std::string("released"); }});
  Sweep(steps, [this] { Unload(); });
  Unload();
}

// The scan thread's passes over a day's files and over the same files with prices moved:
// each pass that fails is made again on the next cycle, and every changed row is pushed.
TEST_F(AllocFailureTest, EveryScanPassIsMadeAgainAndPushesEveryChange) {
  CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&OnPush));
  CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&OnLog));
  const vantor::gen::Market opening = market_;
  vantor::gen::Market moved = market_;
  vantor::gen::MoveMarket(&moved, 500, 7);
  moved.quota_left -= 1000;
  auto scan = [] { return Inside([] { g_ScanThread.ScanOnce(); }), std::string("scanned"); };
  const std::vector<Step> steps = {
      {"scan of the day's files", scan},
      {"files rewritten",
       [&] {
         Disarmed never;
         market_ = moved;
         WriteDay();
         return std::string("written");
       }},
      {"scan of the moved prices", scan},
  };
  Sweep(steps, [&] {
    Unload();
    market_ = opening;
    WriteDay();
    ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
    // Passes made here, with no scan thread that a stop request would cut short.
    g_DealMktdt.SetScanThread(nullptr);
  });
  Unload();
}

// A failure is told once, not at every call that fails the same way, and again after a
// call that succeeded.
TEST_F(AllocFailureTest, AFailureIsToldOncePerEpisode) {
  CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&OnPush));
  CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&OnLog));
  ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
  ASSERT_EQ(StartScan(0, 0, 0, 0), 0);  // the passes stop early while the thread is stopped
  ClearReceived();
  const std::string told = "[RealCall]";
  for (int i = 0; i < 3; ++i) {
    Armed armed(1, /*and_after=*/true);
    EXPECT_EQ(Inside(RealCall), -1);
  }
  EXPECT_EQ(LinesContaining(told), 1);
  RealCall();  // made whole: the episode ends
  {
    Armed armed(1, /*and_after=*/true);
    EXPECT_EQ(Inside(RealCall), -1);
  }
  EXPECT_EQ(LinesContaining(told), 2);
  Unload();
}

// A host short of memory: every third allocation of the plug-in's threads fails while it starts,
// scans and answers; nothing ends the process, and once memory is back it works as ever.
TEST_F(AllocFailureTest, EveryThirdAllocationFailingNeverEndsTheProcess) {
  CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&OnPush));
  CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&OnLog));
  const std::string code = market_.securities[0].code;
  g_every.store(3);
  {
    Armed counted(0);
    Inside([this] { return InitHQScan("", 0, 0, &config_); });
    Inside([] { return StartScan(0, 1, 0, 0); });
    for (int i = 0; i < 50; ++i) {
      Inside(RealCall);
      Inside([] { return TimeCall(0); });
      Demand(391, code.c_str());
      Demand(392, nullptr);
    }
    Inside(StopScan);
  }
  g_every.store(0);
  // Memory is back: a new start works as a first one.
  ReleaseHQScan();
  ClearReceived();
  ASSERT_EQ(InitHQScan("", 0, 0, &config_), 0);
  ASSERT_EQ(StartScan(0, 1, 0, 0), 0);
  EXPECT_NE(Demand(391, code.c_str()), "none");
  for (int sweeps = 0, calls = 0; sweeps < 1 && calls < 1000; ++calls) sweeps += RealCall() == 1;
  EXPECT_FALSE(g_received.pushes[0].empty());
  Unload();
}

}  // namespace
