#!/usr/bin/env bash
# Builds the release preset and prints the benchmark table: each measured pass beside its
# floors (reading the file, memcpy of its bytes) and the naive getline+split+map reader of
# the same file, with the ratios, at 3,000 / 30,000 / 90,000 securities.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages cmake ninja-build g++ libbenchmark-dev libboost-dev nlohmann-json3-dev libcli11-dev
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target analyzer_bench realtime_bench >/dev/null
out=$(mktemp)
min_time="${VANTOR_BENCH_MIN_TIME:-0.5}"
build/release/bin/analyzer_bench --benchmark_min_time="$min_time" 2>/dev/null >"$out"
build/release/bin/realtime_bench --benchmark_min_time="$min_time" 2>/dev/null >>"$out"
# Console lines: BM_Name/rows  time us  cpu us  iterations  counters...
awk '
  /^BM_/ {
    split($1, p, "/"); name = substr(p[1], 4); n = p[2]; t[name, n] = $2; sizes[n] = 1
    for (i = 7; i <= NF; i++) if ($i ~ /^memory_ratio=/) { sub(/memory_ratio=/, "", $i); mem[n] = $i }
  }
  END {
    printf "%-22s %6s %11s %8s %9s %10s %7s\n", "pass (us a pass)", "rows", "time (us)", "x read", "x memcpy",
           "naive / it", "memory"
    split("ScanPassAfterRewrite ScanCycleUnchanged LoadAndWalk WalkThroughInterface RefreshUnchanged ReadFile Memcpy NaiveReader", order, " ")
    split("3000 30000 90000", rows, " ")
    for (i = 1; i <= 8; i++) for (r = 1; r <= 3; r++) {
      n = rows[r]; if (!((order[i], n) in t)) continue
      v = t[order[i], n]
      printf "%-22s %6s %11.2f %8.2f %9.2f %10.2f %7s\n", order[i], n, v, v / t["ReadFile", n],
             v / t["Memcpy", n], t["NaiveReader", n] / v, order[i] == "LoadAndWalk" ? mem[n] "x" : ""
    }
  }' "$out"
echo
echo "RealCall, TimeCall and the requests (per call unless named), the cache:"
grep -E '^BM_(RealCall|Trdses|Cache|SendReff|Demand)' "$out"
rm -f "$out"
