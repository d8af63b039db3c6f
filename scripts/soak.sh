#!/usr/bin/env bash
# Soak: the demo (every host loop, the simulator rewriting 10 times a second) for a long
# while, twice side by side — the release build with its resident memory sampled every
# 10 s, and the AddressSanitizer build whose LeakSanitizer checks every allocation at exit.
# Passes when memory grew less than 5% after the first minute, neither run lost a price
# (the host's last view equals the simulator's last complete file) and no leak was found.
#   bash scripts/soak.sh [SECONDS]   (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$(nproc)" --target vantor-host vantor
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/release/bin/vantor-host demo --quiet --interval 100 --duration "$seconds" \
  --folder "$work/release" >"$work/release.json" &
release=$!
build/asan/bin/vantor-host demo --quiet --interval 100 --duration "$seconds" \
  --folder "$work/asan" >"$work/asan.json" 2>"$work/asan.err" &
asan=$!

: >"$work/rss"
start=$(date +%s)
while kill -0 "$release" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$release/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )) $rss" >>"$work/rss"
  sleep 10
done
status=0
wait "$release" || { echo "release run: exit code $?"; status=1; }
wait "$asan" || { echo "asan run: exit code $? (leaks or errors below)"; tail -n 40 "$work/asan.err"; status=1; }

echo "resident memory of the release run (s, KiB):"
awk '{printf "  %s %s\n", $1, $2}' "$work/rss" | sed -n '1p;7p;$p'
awk 'NR == 1 {next} $1 >= 60 && base == "" {base = $2} base != "" {last = $2}
     END {
       if (base == "") { print "  too short to judge the growth after the first minute"; exit 0 }
       growth = (last - base) * 100 / base
       printf "  after the first minute: %d KiB -> %d KiB (%+.1f%%)\n", base, last, growth
       exit growth < 5 ? 0 : 1
     }' "$work/rss" || { echo "resident memory grew by 5% or more"; status=1; }
for run in release asan; do
  summary=$(tail -n 1 "$work/$run.json")
  echo "$run summary: $(sed -E 's/"final_prices":\{[^}]*\},?//' <<<"$summary")"
  grep -q '"lost":0' <<<"$summary" || { echo "$run: prices lost"; status=1; }
  grep -q '"problem_logs":0' <<<"$summary" || { echo "$run: problems logged"; status=1; }
done
exit $status
