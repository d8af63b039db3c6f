// A pass's time split into its read's system calls and the rest, reported as counters.
#ifndef VANTOR_BENCH_READ_SPLIT_H_
#define VANTOR_BENCH_READ_SPLIT_H_

#include <stdint.h>

#include <chrono>

#include <benchmark/benchmark.h>

#include "platform/analyzer/file_io.h"

// Begin and End around each timed pass (in the thread that reads); Report sets, per
// iteration, read_us (the time in the read's system calls) and rest_us (the pass's time
// beyond it).
class ReadSplit {
 public:
  void Begin() {
    read_at_ = vantor::analyzer::ReadCallNs();
    start_ = std::chrono::steady_clock::now();
  }
  void End() {
    pass_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start_)
                    .count();
    read_ns_ += vantor::analyzer::ReadCallNs() - read_at_;
  }
  void Report(benchmark::State& state) const {
    const auto per_pass = benchmark::Counter::kAvgIterations;
    state.counters["read_us"] = benchmark::Counter(static_cast<double>(read_ns_) / 1e3, per_pass);
    state.counters["rest_us"] =
        benchmark::Counter(static_cast<double>(pass_ns_ - read_ns_) / 1e3, per_pass);
  }

 private:
  std::chrono::steady_clock::time_point start_;
  int64_t read_at_ = 0;
  int64_t read_ns_ = 0;
  int64_t pass_ns_ = 0;
};

#endif  // VANTOR_BENCH_READ_SPLIT_H_
