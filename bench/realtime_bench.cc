// RealCall's passes on unchanged files: the row step of the quotes pass, a whole sweep, the
// trading-session pass, and the last-value cache, at 3,000 to 99,999 securities.
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/read_split.h"
#include "external/host_config.h"
#include "platform/analyzer/change_watch.h"
#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "tests/plugin/fake_config.h"

namespace {

// The analyzers' handles made meanwhile follow the file's stamps alone (no change watch).
class StampsOnly {
 public:
  explicit StampsOnly(bool on) : on_(on) {
    const vantor::analyzer::WatchMode off = vantor::analyzer::WatchMode::kOff;
    if (on_) vantor::analyzer::SetWatchModeForTesting(&off);
  }
  ~StampsOnly() {
    if (on_) vantor::analyzer::SetWatchModeForTesting(nullptr);
  }

 private:
  const bool on_;
};

// A prepared CDealMktdt over files of n securities, made once per size; with future, the
// files' time stands an hour ahead (a writer whose clock is ahead); with stamps, its analyzers
// have no change watch.
CDealMktdt& Prepared(int n, bool future = false, bool stamps = false) {
  static std::map<int, std::unique_ptr<CDealMktdt>> made;
  static std::map<int, std::unique_ptr<FakeConfig>> configs;
  const int key = 4 * n + (future ? 1 : 0) + (stamps ? 2 : 0);
  auto it = made.find(key);
  if (it != made.end()) return *it->second;
  vantor::analyzer::Template t;
  vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, nullptr);
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(n, 11);
  std::string dir = "/tmp/vantor_rtbench_" + std::to_string(n) + (future ? "_future" : "") +
                    (stamps ? "_stamps" : "");
  mkdir(dir.c_str(), 0755);
  auto config = std::make_unique<FakeConfig>();
  for (const char* layout : {"mktdt04", "trdses04"}) {
    std::string bytes, error;
    vantor::gen::WriteFile(t, layout, market, vantor::gen::Tear::kNone, &bytes, &error);
    std::string path = dir + "/" + layout + ".txt";
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (future) {
      timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec += 3600;
      times[1] = times[0];
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    config->Set("HGTHQ", layout, path);
  }
  auto m = std::make_unique<CDealMktdt>();
  {
    StampsOnly scope(stamps);
    m->InitMktdt(config.get());
    m->InitTrdses(config.get());
  }
  while (m->MktdtRealCall() != 0) {
  }  // the first sweep sends every row; afterwards rows are unchanged
  m->TrdsesRealCall();
  configs[key] = std::move(config);
  return *(made[key] = std::move(m));
}

// One RealCall step as the export makes it: the day check, then the quotes pass's row.
void RowSteps(benchmark::State& state, CDealMktdt& m) {
  for (auto _ : state) {
    if (m.CheckMktdtDay() == 0) benchmark::DoNotOptimize(m.MktdtRealCall());
  }
}

// 391 requests for a code the index holds.
void Hits391(benchmark::State& state, CDealMktdt& m) {
  IPacker* packer = NewPacker(33);
  packer->AddRef();
  for (auto _ : state) {
    int length = 391;
    benchmark::DoNotOptimize(m.Demand391("00042", 0, &length, packer, false));
  }
  packer->Release();
}

void BM_RealCallRowStep(benchmark::State& state) {
  RowSteps(state, Prepared(static_cast<int>(state.range(0))));
}

void BM_RealCallRowStepStamps(benchmark::State& state) {
  RowSteps(state, Prepared(static_cast<int>(state.range(0)), false, true));
}

// A RealCall row step and a 391 request at the file's largest size, its time in the future
// (arg 1) beside the normal one (arg 0): within twice the normal figure.
void BM_RealCallRowStepFileTime(benchmark::State& state) {
  RowSteps(state, Prepared(static_cast<int>(state.range(0)), state.range(1) != 0));
}

void BM_Demand391FileTime(benchmark::State& state) {
  Hits391(state, Prepared(static_cast<int>(state.range(0)), state.range(1) != 0));
}

void BM_RealCallSweep(benchmark::State& state) {
  CDealMktdt& m = Prepared(static_cast<int>(state.range(0)));
  if (!m.IsMktdtReady()) state.SkipWithError("mktdt04 was not prepared");
  while (m.MktdtRealCall() != 0) {
  }
  for (auto _ : state) {
    while (m.MktdtRealCall() != 0) {
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// trdses04 holds the quota's row and a row per security: at 99,999 rows (the most its
// five-digit record count holds) 99,998 securities.
void BM_TrdsesPass(benchmark::State& state) {
  const int securities = std::min(static_cast<int>(state.range(0)), 99998);
  CDealMktdt& m = Prepared(securities);
  if (!m.IsTrdsesReady()) state.SkipWithError("trdses04 was not prepared");
  for (auto _ : state) benchmark::DoNotOptimize(m.TrdsesRealCall());
  state.SetItemsProcessed(state.iterations() * (securities + 1));
}

void BM_CacheUnchanged(benchmark::State& state) {
  CDealMktdt m;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> codes;
  for (int i = 0; i < n; ++i) {
    char code[16];
    snprintf(code, sizeof(code), "%05d", i);
    codes.push_back(code);
    m.IsMD04Changed(code, "13.00012.00012.5001000.00100102  0,12.340");
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        m.IsMD04Changed(codes[i].c_str(), "13.00012.00012.5001000.00100102  0,12.340"));
    i = (i + 1) % codes.size();
  }
}

// TimeCall's basic-information pass: one record a call; the first call of a pass also counts
// the records. Measured over whole passes, so the figure is the mean cost per call.
void BM_SendReffRecord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  vantor::analyzer::Template t;
  vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, nullptr);
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(n, 5);
  std::string bytes, error;
  vantor::gen::WriteFile(t, "reff04", market, vantor::gen::Tear::kNone, &bytes, &error);
  std::string dir = "/tmp/vantor_rtbench_" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/reff04.txt";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FakeConfig config;
  config.Set("HGTHQ", "reff04", path);
  CDealMktdt mktdt;
  CDealHGT hgt(&mktdt);
  if (hgt.InitReff(&config) != 0) state.SkipWithError("the basic-information file did not load");
  hgt.SendReffRecord();  // the pass's first call, which counts the records
  for (auto _ : state) {
    if (hgt.SendReffRecord() == 0) hgt.SendReffRecord();  // a pass ended: the next begins
  }
  hgt.Release();
}

// Requests: a 391 that hits the index, a 392, and 391 misses with quick mode off.
void BM_Demand391Hit(benchmark::State& state) {
  Hits391(state, Prepared(static_cast<int>(state.range(0))));
}

void BM_Demand392(benchmark::State& state) {
  CDealMktdt& m = Prepared(static_cast<int>(state.range(0)));
  IPacker* packer = NewPacker(33);
  packer->AddRef();
  for (auto _ : state) {
    int length = 392;
    benchmark::DoNotOptimize(m.Demand392(0, nullptr, &length, packer));
  }
  packer->Release();
}

void Misses391(benchmark::State& state, CDealMktdt& m) {
  IPacker* packer = NewPacker(33);
  packer->AddRef();
  for (auto _ : state) {
    int length = 391;
    benchmark::DoNotOptimize(m.Demand391("ZZZZZ", 0, &length, packer, false));
  }
  packer->Release();
}

// A miss on an unchanged file: the sync, and the index already read from the content in view.
void BM_Demand391MissUnchanged(benchmark::State& state) {
  Misses391(state, Prepared(static_cast<int>(state.range(0))));
}

// A miss that rebuilds the index: the sync and a whole walk. The file stays unchanged (a new
// content would add its load to the figure); the analyzer's table is cut short of
// ViewVersion, so that the miss cannot tell the content and rebuilds, as every miss did
// before the index kept its content's version.
void BM_Demand391MissRebuild(benchmark::State& state) {
  CDealMktdt& m = Prepared(static_cast<int>(state.range(0)));
  const HqExtensions* shipped = m.m_mktdt.ext;
  HqExtensions cut = {};
  if (shipped != nullptr) cut = *shipped;
  cut.size = static_cast<unsigned>(offsetof(HqExtensions, ViewVersion));
  m.m_mktdt.ext = &cut;
  Misses391(state, m);
  m.m_mktdt.ext = shipped;  // the other benchmarks run with the library's own table
}

// The quote scan after the exchange rewrote mktdt04 with 1% of the prices moved: load, walk,
// compare and build the pushes (the rewrite itself is not timed, nor the moment the change
// watch takes to tell it). Two versions alternate. stamps: the analyzer has no change watch;
// then settled: the file's time is set a second back, as if the scan came later than the
// analyzer's window for same-size rewrites (250 ms on a file system with sub-second times);
// else the analyzer reads a file that recent again to compare, at most every 100 ms.
void ScanPassAfterRewrite(benchmark::State& state, bool stamps, bool settled) {
  const int n = static_cast<int>(state.range(0));
  vantor::analyzer::Template t;
  vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, nullptr);
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(n, 7);
  std::string versions[2], error;
  vantor::gen::WriteFile(t, "mktdt04", market, vantor::gen::Tear::kNone, &versions[0], &error);
  vantor::gen::MoveMarket(&market, 10, 99);  // 1%
  vantor::gen::WriteFile(t, "mktdt04", market, vantor::gen::Tear::kNone, &versions[1], &error);
  std::string dir = "/tmp/vantor_scanbench_" + std::to_string(n);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/mktdt04.txt";
  auto write = [&](const std::string& bytes) {
    std::ofstream(path + ".tmp", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    rename((path + ".tmp").c_str(), path.c_str());
    if (settled) {
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 1;
      times[1] = times[0];
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  };
  write(versions[0]);
  FakeConfig config;
  config.Set("HGTHQ", "mktdt04", path);
  CDealMktdt m;
  {
    StampsOnly scope(stamps);
    m.InitMktdt(&config);
  }
  m.MktdtScanGGT();  // the first pass pushes every row
  size_t next = 1;
  ReadSplit split;
  for (auto _ : state) {
    state.PauseTiming();
    write(versions[next]);
    next ^= 1;
    vantor::analyzer::SettleWatches();  // the watch has seen the rename
    state.ResumeTiming();
    split.Begin();
    benchmark::DoNotOptimize(m.MktdtScanGGT());
    split.End();
  }
  split.Report(state);
  state.counters["file_bytes"] = static_cast<double>(versions[0].size());
}

void BM_ScanPassAfterRewrite(benchmark::State& state) { ScanPassAfterRewrite(state, false, false); }
void BM_ScanPassAfterRewriteStamps(benchmark::State& state) {
  ScanPassAfterRewrite(state, true, false);
}
void BM_ScanPassAfterSettledRewrite(benchmark::State& state) {
  ScanPassAfterRewrite(state, true, true);
}

// A scan cycle on an unchanged file: the quote scan's and the trading-session scan's reloads
// (with the day checks they begin with), with a live change watch or on the stamps alone.
void ScanCycles(benchmark::State& state, CDealMktdt& m) {
  m.MktdtScanGGT();
  m.TradsesScanGGT();
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.MktdtScanGGT());
    benchmark::DoNotOptimize(m.TradsesScanGGT());
  }
}
void BM_ScanCycleUnchanged(benchmark::State& state) {
  ScanCycles(state, Prepared(static_cast<int>(state.range(0))));
}
void BM_ScanCycleUnchangedStamps(benchmark::State& state) {
  ScanCycles(state, Prepared(static_cast<int>(state.range(0)), false, true));
}

// The same cycle with the staleness alarm on (range(1) 1: stale_seconds and trading hours
// set) or off (0): what the check costs a call beside the unchanged cycle.
void BM_ScanCycleStaleCheck(benchmark::State& state) {
  CDealMktdt& m = Prepared(static_cast<int>(state.range(0)));
  FakeConfig keys;
  keys.Set("HGTHQ", "stale_seconds", state.range(1) != 0 ? "30" : "0");
  keys.Set("HGTHQ", "trading_hours", "09:30-12:00,13:00-16:10");
  IHostConfig* shipped = m.m_pConfig;
  m.m_pConfig = &keys;
  m.ReadStaleSwitches();
  m.MktdtScanGGT();
  m.TradsesScanGGT();
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.MktdtScanGGT());
    benchmark::DoNotOptimize(m.TradsesScanGGT());
  }
  keys.Set("HGTHQ", "stale_seconds", "0");  // the other benchmarks run without it
  m.ReadStaleSwitches();
  m.m_pConfig = shipped;
}

}  // namespace

BENCHMARK(BM_ScanPassAfterRewrite)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Arg(99999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanPassAfterRewriteStamps)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Arg(99999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanPassAfterSettledRewrite)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Arg(99999)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCycleUnchanged)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCycleUnchangedStamps)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCycleStaleCheck)
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->ArgNames({"rows", "stale"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demand391Hit)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demand392)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demand391MissUnchanged)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demand391MissRebuild)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendReffRecord)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealCallRowStep)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealCallRowStepStamps)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealCallRowStepFileTime)
    ->Args({99999, 0})
    ->Args({99999, 1})
    ->ArgNames({"rows", "future"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demand391FileTime)
    ->Args({99999, 0})
    ->Args({99999, 1})
    ->ArgNames({"rows", "future"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealCallSweep)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Arg(99999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrdsesPass)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(90000)
    ->Arg(99999)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheUnchanged)->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
