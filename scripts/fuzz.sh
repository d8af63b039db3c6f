#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them side by side, each for the given seconds
# (default 60) over its kept corpus in fuzz/corpus/NAME; new inputs go to a scratch folder
# (with --keep they are merged into the kept corpus afterwards, minimally), findings to
# fuzz/artifacts/. Exits non-zero on any finding.
#   bash scripts/fuzz.sh [SECONDS] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
keep=0
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    *) seconds=$arg ;;
  esac
done
targets=(decoder record template journal)
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
mkdir -p fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${targets[@]}"; do
  mkdir -p "$work/$name"
  echo "fuzzing $name for $seconds s"
  ("build/fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix=fuzz/artifacts/ -print_final_stats=1 "$work/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1; echo $? >"$work/$name.rc") &
done
wait
status=0
for name in "${targets[@]}"; do
  if [ "$(cat "$work/$name.rc")" != 0 ]; then
    echo "== $name: finding"
    tail -n 40 "$work/$name.log"
    status=1
    continue
  fi
  echo "== $name: $(grep -E '^stat::number_of_executed_units' "$work/$name.log" || true)"
  if [ $keep = 1 ]; then
    mkdir -p "$work/$name.merged"
    "build/fuzz/bin/${name}_fuzz" -merge=1 -max_len=65536 "$work/$name.merged" \
        "fuzz/corpus/$name" "$work/$name" >"$work/$name.merge.log" 2>&1
    rm -rf "fuzz/corpus/$name"
    mv "$work/$name.merged" "fuzz/corpus/$name"
    echo "   corpus kept: $(ls "fuzz/corpus/$name" | wc -l) inputs"
  fi
done
exit $status
