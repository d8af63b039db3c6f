#!/usr/bin/env bash
# Builds the release preset, runs every benchmark in one run and prints the report across
# 3,000 / 30,000 / 90,000 securities: each pass beside its floors (reading the file into
# memory; memcpy of its bytes) and the naive getline+split+map reader of the same file, with
# the ratios; the per-call figures (RealCall row step, scan cycle on an unchanged file,
# TimeCall, the 391 and 392 requests) beside their targets; snapshot memory. Writes a plot of
# time against rows (log-log) to build/release/bench.png.
#   VANTOR_BENCH_MIN_TIME  seconds per benchmark (default 0.5)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages cmake ninja-build g++ libbenchmark-dev libboost-dev nlohmann-json3-dev libcli11-dev \
  gnuplot-nox
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target analyzer_bench realtime_bench >/dev/null
out=$(mktemp)
data=build/release/bench.dat
trap 'rm -f "$out"' EXIT
min_time="${VANTOR_BENCH_MIN_TIME:-0.5}"
build/release/bin/analyzer_bench --benchmark_min_time="$min_time" 2>/dev/null >"$out"
build/release/bin/realtime_bench --benchmark_min_time="$min_time" 2>/dev/null >>"$out"

# Console lines: BM_Name/rows  time unit  cpu unit  iterations  counters...; times in us.
awk -v data="$data" '
  function us(v, unit) { return unit == "ns" ? v / 1000 : unit == "ms" ? v * 1000 : unit == "s" ? v * 1e6 : v }
  /^BM_/ {
    split($1, p, "/"); name = substr(p[1], 4); n = p[2]; t[name, n] = us($2, $3); sizes[n] = 1
    for (i = 7; i <= NF; i++) if ($i ~ /^memory_ratio=/) { sub(/memory_ratio=/, "", $i); mem[n] = $i }
  }
  END {
    split("3000 30000 90000", rows, " ")
    print "Passes (time of one pass; floors and the naive reader of the same file, same run):"
    printf "%-30s %6s %11s %8s %9s %13s  %s\n", "pass", "rows", "time (us)", "x read", "x memcpy",
           "naive / this", "target"
    split("ScanPassAfterRewrite ScanPassAfterSettledRewrite LoadAndWalk WalkThroughInterface RealCallSweep TrdsesPass ReadFile Memcpy NaiveReader", order, " ")
    target["ScanPassAfterRewrite"] = "<= 2.5x read, >= 5x faster than naive"
    for (i = 1; i <= 9; i++) for (r = 1; r <= 3; r++) {
      n = rows[r]; if (!((order[i], n) in t)) continue
      v = t[order[i], n]
      printf "%-30s %6s %11.1f %8.2f %9.2f %13.2f  %s\n", order[i], n, v, v / t["ReadFile", n],
             v / t["Memcpy", n], t["NaiveReader", n] / v, target[order[i]]
    }
    print ""
    print "Per call (us):"
    printf "%-22s %10s %10s %10s  %s\n", "call", "3000", "30000", "90000", "target"
    split("ScanCycleUnchanged RealCallRowStep SendReffRecord Demand391Hit Demand392 Demand391MissRebuild RefreshUnchanged CacheUnchanged", calls, " ")
    goal["ScanCycleUnchanged"] = "< 5"; goal["RealCallRowStep"] = "< 5"
    goal["Demand391Hit"] = "< 10"; goal["Demand392"] = "< 10"
    label["SendReffRecord"] = "TimeCall (reff record)"; label["Demand391MissRebuild"] = "391 miss (rebuild)"
    label["RefreshUnchanged"] = "refresh, unchanged"; label["CacheUnchanged"] = "last-value cache"
    label["Demand391Hit"] = "391 hit"; label["Demand392"] = "392"
    for (i = 1; i <= 8; i++) {
      c = calls[i]; name = (c in label) ? label[c] : c
      printf "%-22s %10.3f %10.3f %10.3f  %s\n", name, t[c, 3000], t[c, 30000], t[c, 90000], goal[c]
    }
    print ""
    printf "Snapshot memory (x the file): %s %s %s (target <= 2)\n", mem[3000], mem[30000], mem[90000]
    print "# rows scan load_walk realcall_sweep trdses read memcpy naive scan_settled" > data
    for (r = 1; r <= 3; r++) {
      n = rows[r]
      print n, t["ScanPassAfterRewrite", n], t["LoadAndWalk", n], t["RealCallSweep", n],
            t["TrdsesPass", n], t["ReadFile", n], t["Memcpy", n], t["NaiveReader", n],
            t["ScanPassAfterSettledRewrite", n] > data
    }
  }' "$out"

gnuplot <<EOF
set terminal png size 900,600
set output "build/release/bench.png"
set title "vantor: time of a pass against rows (log-log)"
set xlabel "securities (rows)"
set ylabel "microseconds"
set logscale xy
set key left top
set grid
plot "$data" using 1:2 with linespoints title "scan pass after a 1% rewrite", \
     "$data" using 1:9 with linespoints title "the same, the file's time outside the 250 ms window", \
     "$data" using 1:3 with linespoints title "load and walk (analyzer)", \
     "$data" using 1:4 with linespoints title "RealCall sweep", \
     "$data" using 1:5 with linespoints title "trdses04 pass", \
     "$data" using 1:6 with linespoints title "read the file", \
     "$data" using 1:7 with linespoints title "memcpy", \
     "$data" using 1:8 with linespoints title "naive reader"
EOF
echo
echo "plot: build/release/bench.png"
