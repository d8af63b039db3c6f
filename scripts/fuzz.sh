#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given seconds (default 60) over its
# kept corpus in fuzz/corpus/NAME; new inputs go to a scratch folder, findings to
# fuzz/artifacts/. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(decoder record template)
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
mkdir -p fuzz/artifacts
status=0
for name in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "fuzzing $name for $seconds s"
  if ! "build/fuzz/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix=fuzz/artifacts/ -print_final_stats=1 "$scratch" "fuzz/corpus/$name" \
      >"$scratch.log" 2>&1; then
    tail -n 40 "$scratch.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$scratch.log" || true
  fi
  rm -rf "$scratch" "$scratch.log"
done
exit $status
