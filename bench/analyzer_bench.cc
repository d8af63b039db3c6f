// The market-file analyzer against its floors: reading the file, memcpy of its bytes, and a
// plain getline+split+std::map reader, at 3,000 to 99,999 securities; and the cost of a sync
// at 99,999 securities, with the file's time in the past and in the future.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/read_split.h"
#include "external/market_analyzer.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/market_file.h"
#include "platform/sim/generator.h"

namespace {

using vantor::analyzer::Template;

const Template& Shipped() {
  static const Template t = [] {
    Template out;
    vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &out, nullptr);
    return out;
  }();
  return t;
}

// mktdt04 for n securities, written once per size.
const std::string& FileFor(int n) {
  static std::map<int, std::string> paths;
  auto it = paths.find(n);
  if (it != paths.end()) return it->second;
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(n, 7);
  std::string bytes, error;
  vantor::gen::WriteFile(Shipped(), "mktdt04", market, vantor::gen::Tear::kNone, &bytes, &error);
  std::string path = "/tmp/vantor_bench_" + std::to_string(n) + "/mktdt04.txt";
  std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.c_str(), 0755);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return paths[n] = path;
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The physical floor: open, read, close.
void BM_ReadFile(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<int>(state.range(0)));
  std::vector<char> buf(64 << 20);
  size_t total = 0;
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    total = 0;
    for (ssize_t n; (n = read(fd, buf.data() + total, buf.size() - total)) > 0;)
      total += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
  SetBytes(state, total);
}

void BM_Memcpy(benchmark::State& state) {
  std::string bytes;
  vantor::analyzer::ReadWholeFile(FileFor(static_cast<int>(state.range(0))), &bytes);
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    memcpy(&copy[0], bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  SetBytes(state, bytes.size());
}

// What a user would write instead: lines, split at '|', a map of code -> price.
void BM_NaiveReader(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, std::string> prices;
    std::string line;
    bytes = 0;
    while (std::getline(in, line)) {
      bytes += line.size() + 1;
      std::vector<std::string> fields;
      std::stringstream ss(line);
      for (std::string f; std::getline(ss, f, '|');) fields.push_back(f);
      if (fields.size() > 7 && fields[0] == "MD401") prices[fields[1]] = fields[7];
    }
    benchmark::DoNotOptimize(prices.size());
  }
  SetBytes(state, bytes);
}

// A new version loaded (read, checked, parsed) and walked, reading two fields a record.
void BM_LoadAndWalk(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<int>(state.range(0)));
  auto tmpl = std::make_shared<Template>(Shipped());
  const auto* layout = tmpl->Match(path);
  size_t bytes = 0, footprint = 0;
  ReadSplit split;
  for (auto _ : state) {
    split.Begin();
    vantor::analyzer::ByteBuffer data;
    vantor::analyzer::ReadWholeFile(path, &data);
    bytes = data.size();
    auto file = vantor::analyzer::MarketFile::Parse(std::move(data), tmpl, layout, nullptr);
    // Field indexes resolved once per layout, as the interface's name cache does.
    const vantor::analyzer::RecordLayout* last = nullptr;
    size_t code = 0, price = 0, sum = 0;
    for (size_t i = 0; i < file->record_count(); ++i) {
      const auto* rec = file->record(i).layout;
      if (rec == nullptr) continue;
      if (rec != last) {
        last = rec;
        code = static_cast<size_t>(rec->FieldIndex("SecurityID"));
        price = static_cast<size_t>(rec->FieldIndex("NominalPrice"));
      }
      sum += file->FieldAt(i, code)[0] + file->FieldAt(i, price)[0];
    }
    benchmark::DoNotOptimize(sum);
    split.End();
    footprint = file->footprint();
  }
  split.Report(state);
  SetBytes(state, bytes);
  state.counters["memory_ratio"] = static_cast<double>(footprint) / static_cast<double>(bytes);
}

// The same walk through the analyzer interface, on a version already loaded.
void BM_WalkThroughInterface(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<int>(state.range(0)));
  HqHandle h = HqInitEx(path.c_str(), VANTOR_TEMPLATE);
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  for (auto _ : state) {
    size_t sum = 0;
    if (a->MoveFirst() == 0) {
      do {
        sum += a->GetField("SecurityID")[0] + a->GetField("NominalPrice")[0];
      } while (a->MoveNext() == 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  FreeAnalyzeEx(a);
  HqUninitEx(h);
}

// An unchanged file: the refresh that every scan cycle starts with.
void BM_RefreshUnchanged(benchmark::State& state) {
  const std::string& path = FileFor(static_cast<int>(state.range(0)));
  HqHandle h = HqInitEx(path.c_str(), VANTOR_TEMPLATE);
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  a->Refresh();
  for (auto _ : state) {
    a->LockReload();
    benchmark::DoNotOptimize(a->Refresh());
    a->UnlockReload();
  }
  FreeAnalyzeEx(a);
  HqUninitEx(h);
}

// The syncs the plug-in makes on an unchanged file of n securities: the quotes pass's
// (RealCall: LockReload, Refresh, UnlockReload) and a 391 request's (MoveTo the security's
// position, read its code). normal: the file's time lies a minute back, so its stamp is
// trusted; future: an hour ahead (a writer's clock ahead of ours), so the file is read and
// compared again, at most every 100 ms, its cost spread over the calls in between.
const std::string& DatedCopy(int n, bool future) {
  static std::map<std::pair<int, bool>, std::string> paths;
  auto it = paths.find({n, future});
  if (it != paths.end()) return it->second;
  const std::string& source = FileFor(n);
  std::string path = source.substr(0, source.rfind('/')) + (future ? "/future" : "/normal");
  mkdir(path.c_str(), 0755);
  path += "/mktdt04.txt";
  std::string bytes;
  vantor::analyzer::ReadWholeFile(source, &bytes);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += future ? 3600 : -60;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  return paths[{n, future}] = path;
}

void SyncCost(benchmark::State& state, bool future, bool request) {
  const int n = static_cast<int>(state.range(0));
  HqHandle h = HqInitEx(DatedCopy(n, future).c_str(), VANTOR_TEMPLATE);
  if (h == nullptr) {
    state.SkipWithError("the file did not load");
    return;
  }
  IMarketAnalyzer* a = NewAnalyzeEx(h);
  a->Refresh();
  int position = 1;
  for (auto _ : state) {
    if (request) {
      benchmark::DoNotOptimize(a->MoveTo(position));
      benchmark::DoNotOptimize(a->GetField("SecurityID"));
      position = position % n + 1;
    } else {
      a->LockReload();
      benchmark::DoNotOptimize(a->Refresh());
      a->UnlockReload();
    }
  }
  FreeAnalyzeEx(a);
  HqUninitEx(h);
}

}  // namespace

#define SYNC_COST(name, future, request)             \
  BENCHMARK_CAPTURE(SyncCost, name, future, request) \
      ->Arg(99999)                                   \
      ->MinTime(2)                                   \
      ->Unit(benchmark::kMicrosecond)
SYNC_COST(RealCall_normal, false, false);
SYNC_COST(RealCall_future, true, false);
SYNC_COST(MoveTo391_normal, false, true);
SYNC_COST(MoveTo391_future, true, true);

// The passes also at 99,999 securities, the most a five-digit record count holds.
#define SIZES ->Arg(3000)->Arg(30000)->Arg(90000)->Unit(benchmark::kMicrosecond)
#define PASS_SIZES ->Arg(3000)->Arg(30000)->Arg(90000)->Arg(99999)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ReadFile) PASS_SIZES;
BENCHMARK(BM_Memcpy) PASS_SIZES;
BENCHMARK(BM_NaiveReader) PASS_SIZES;
BENCHMARK(BM_LoadAndWalk) PASS_SIZES;
BENCHMARK(BM_WalkThroughInterface) PASS_SIZES;
BENCHMARK(BM_RefreshUnchanged) SIZES;

BENCHMARK_MAIN();
