#!/usr/bin/env bash
# Builds the release preset, runs every benchmark in one run and prints the report across
# 3,000 / 30,000 / 90,000 / 99,999 securities: each pass with its time in the read's system
# calls and the rest, the rest against memcpy of the file's bytes, the pass against reading
# the file and against the naive getline+split+map reader of the same file; the per-call
# figures (RealCall row step, scan cycle on an unchanged file, TimeCall, the 391 and 392
# requests) beside their targets; snapshot memory. Writes a plot of time against rows
# (log-log) to build/release/bench.png.
#   VANTOR_BENCH_MIN_TIME       seconds per benchmark (default 0.5)
#   VANTOR_BENCH_PASS_MIN_TIME  seconds of the scan passes after a rewrite, each of whose
#                               iterations also writes the file untimed (default 0.1)
#   VANTOR_BENCH_REWRITES       rewrites the latency runs time (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VANTOR_BUILD_PACKAGES[@]}" gnuplot-nox python3
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target analyzer_bench realtime_bench vantor-host vantor \
  >/dev/null
out_a=$(mktemp)
out_r=$(mktemp)
out_p=$(mktemp)
data=build/release/bench.dat
trap 'rm -f "$out_a" "$out_r" "$out_p"' EXIT
min_time="${VANTOR_BENCH_MIN_TIME:-0.5}"
# Google Benchmark's JSON report, not its console text: names, times and counters by key.
build/release/bin/analyzer_bench --benchmark_min_time="$min_time" \
  --benchmark_out="$out_a" --benchmark_out_format=json >/dev/null 2>&1
build/release/bin/realtime_bench --benchmark_min_time="$min_time" --benchmark_filter=-ScanPassAfter \
  --benchmark_out="$out_r" --benchmark_out_format=json >/dev/null 2>&1
build/release/bin/realtime_bench --benchmark_min_time="${VANTOR_BENCH_PASS_MIN_TIME:-0.1}" \
  --benchmark_filter=ScanPassAfter --benchmark_out="$out_p" --benchmark_out_format=json \
  >/dev/null 2>&1

python3 - "$data" "$out_a" "$out_r" "$out_p" <<'PY'
import json, sys

data_path, reports = sys.argv[1], sys.argv[2:]
to_us = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
t, mem, split = {}, {}, {}
for path in reports:
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            parts = b["name"].split("/")
            if len(parts) != 2 or not parts[1].isdigit():
                continue  # a benchmark with named arguments: not in these tables
            name, n = parts[0][3:], int(parts[1])
            t[name, n] = b["real_time"] * to_us[b["time_unit"]]
            if "memory_ratio" in b:
                mem[n] = b["memory_ratio"]
            if "read_us" in b and "rest_us" in b:
                split[name, n] = (b["read_us"], b["rest_us"])

rows = [3000, 30000, 90000, 99999]
nan = float("nan")
def get(name, n):
    return t.get((name, n), nan)

# The rows a pass walks at n securities: trdses04 also holds the quota's row (and at 99,999
# rows 99,998 securities).
def per_row_ns(name, n):
    return get(name, n) * 1e3 / (min(n + 1, 99999) if name == "TrdsesPass" else n)

# A pass's target, with whether this run met it.
def target(name, n):
    if name.startswith("ScanPassAfter"):
        rest = split.get((name, n), (nan, nan))[1]
        met = rest <= 3 * get("Memcpy", n)
        text = "rest <= 3x memcpy (2x the aim)"
        if name == "ScanPassAfterRewrite":
            text += ", >= 5x faster than naive"
            met = met and get("NaiveReader", n) >= 5 * get(name, n)
        return "%s: %s" % (text, "met" if met else "MISSED")
    if name == "TrdsesPass":
        this, sweep = per_row_ns(name, n), per_row_ns("RealCallSweep", n)
        return "per row <= RealCallSweep per row: %.1f ns vs %.1f ns: %s" % (
            this, sweep, "met" if this <= sweep else "MISSED")
    if name == "RealCallSweep" and n == 90000:
        return "<= 50 ms at 90,000: %s" % ("met" if get(name, n) <= 50e3 else "MISSED")
    return ""

print("Passes (time of one pass, in the read's system calls and the rest; memcpy of the file's")
print("bytes, reading the file and the naive reader of the same file, same run):")
print("%-28s %6s %10s %9s %10s %11s %7s %7s  %s" % (
    "pass", "rows", "time (us)", "read", "rest", "rest/memcpy", "x read", "naive/",
    "target"))
for name in ["ScanPassAfterRewrite", "ScanPassAfterRewriteStamps", "ScanPassAfterSettledRewrite",
             "LoadAndWalk",
             "WalkThroughInterface", "RealCallSweep", "TrdsesPass", "ReadFile", "Memcpy",
             "NaiveReader"]:
    for n in rows:
        if (name, n) not in t:
            continue
        v = t[name, n]
        # "-": a pass that does not count its read.
        read, rest = split.get((name, n), (nan, nan))
        cut = ["-" if x != x else f % x for f, x in
               (("%.1f", read), ("%.1f", rest), ("%.2f", rest / get("Memcpy", n)))]
        print("%-28s %6d %10.1f %9s %10s %11s %7.2f %7.2f  %s" % (
            name, n, v, cut[0], cut[1], cut[2], v / get("ReadFile", n),
            get("NaiveReader", n) / v, target(name, n)))
print()
print("Per call (us):")
print("%-22s %10s %10s %10s  %s" % ("call", "3000", "30000", "90000", "target"))
goal = {"ScanCycleUnchanged": "<= 0.2 (live watch)", "ScanCycleUnchangedStamps": "< 5",
        "RealCallRowStep": "<= 0.5", "Demand391Hit": "< 10", "Demand392": "< 10",
        "Demand391MissUnchanged": "< 10"}
label = {"SendReffRecord": "TimeCall (reff record)",
         "Demand391MissRebuild": "391 miss (no version)",
         "Demand391MissUnchanged": "391 miss, unchanged",
         "RefreshUnchanged": "refresh, unchanged", "CacheUnchanged": "last-value cache",
         "Demand391Hit": "391 hit", "Demand392": "392",
         "ScanCycleUnchangedStamps": "ScanCycle, stamps",
         "RealCallRowStepStamps": "RealCallStep, stamps"}
for c in ["ScanCycleUnchanged", "ScanCycleUnchangedStamps", "RealCallRowStep",
          "RealCallRowStepStamps", "SendReffRecord", "Demand391Hit", "Demand392",
          "Demand391MissUnchanged", "Demand391MissRebuild", "RefreshUnchanged", "CacheUnchanged"]:
    print("%-22s %10.3f %10.3f %10.3f  %s" % (label.get(c, c), get(c, 3000), get(c, 30000),
                                              get(c, 90000), goal.get(c, "")))
print()
print("Snapshot memory (x the file, %s rows): %s (target <= 2)" % (
      " / ".join(str(n) for n in rows),
      " ".join("%.2f" % mem[n] if n in mem else "?" for n in rows)))
with open(data_path, "w") as f:
    f.write("# rows scan load_walk realcall_sweep trdses read memcpy naive scan_settled\n")
    for n in rows:
        f.write(" ".join(str(x) for x in [n] + [get(k, n) for k in [
            "ScanPassAfterRewrite", "LoadAndWalk", "RealCallSweep", "TrdsesPass", "ReadFile",
            "Memcpy", "NaiveReader", "ScanPassAfterSettledRewrite"]]) + "\n")
PY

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
# Rewrite to first push of a moved price, the scan on its interval and woken by the change
# watch (target with wake-on-change: p99 <= 5 ms at 3,000 securities).
echo
echo "Latency, rewrite -> first push (vantor-host latency --rewrites ${VANTOR_BENCH_REWRITES:-300}):"
for wake in "" --scan-on-change; do
  printf '%-18s ' "${wake:-interval}"
  build/release/bin/vantor-host latency --rewrites "${VANTOR_BENCH_REWRITES:-300}" $wake
done
