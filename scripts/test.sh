#!/usr/bin/env bash
# Installs what this machine lacks, checks the formatting, builds every preset and runs every
# test: the Linux build, AddressSanitizer+UBSan, ThreadSanitizer, the fuzzers for a short
# while, and the 32-bit Windows cross build with its tests under Wine. A build's tests run
# while the next preset builds; each run's output is printed whole once it is over.
#   VANTOR_FUZZ_SECONDS  seconds per fuzz target (default 25; the targets run side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

ensure_packages "${VANTOR_PACKAGES[@]}"
ensure_wine
jobs=$(nproc)
# Most of the tests' time is waiting (a demo runs for its seconds, a watch for its change), so
# CTest runs four of them a core (at most 32).
test_jobs=$((jobs * 4 > 32 ? 32 : jobs * 4))
passed=0
failed=0
status=0
start=$(date +%s)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { echo; echo "== $* ($(( $(date +%s) - start )) s)"; }

# A build's tests run in the background beside the next build, which compiles niced: the
# tests' timed waits get the processors first. start_tests NAME DIR starts CTest in DIR;
# finish_tests NAME waits for it, prints its output and adds its counts to the totals.
start_tests() {
  local name=$1 dir=$2
  date +%s >"$work/$name.start"
  ( rc=0
    (cd "$dir" && ctest --output-on-failure -j "$test_jobs") >"$work/$name.log" 2>&1 || rc=$?
    date +%s >"$work/$name.end"
    echo $rc >"$work/$name.rc" ) &
  echo $! >"$work/$name.pid"
}
finish_tests() {
  local name=$1 log=$work/$1.log
  wait "$(cat "$work/$name.pid")" || true
  step "tests: $name, $(( $(cat "$work/$name.end") - $(cat "$work/$name.start") )) s"
  cat "$log"
  if [ "$(cat "$work/$name.rc")" != 0 ]; then status=1; fi
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "no test summary from $name"
    status=1
  else
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
}

# build PRESET [nice]: configures the preset with warnings as errors and builds it.
build() {
  local preset=$1 niced=()
  if [ "${2:-}" = nice ]; then niced=(nice -n 10); fi
  cmake --preset "$preset" -DVANTOR_WERROR=ON >/dev/null
  "${niced[@]}" cmake --build "build/$preset" -j "$jobs"
}

step "formatting"
if ! git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "clang-format: files above need formatting (clang-format -i FILE)"
  status=1
fi

step "alerting rules: promtool"
ensure_promtool build/tools/prometheus
if ! "$PROMTOOL" check rules config/prometheus/vantor-rules.yml ||
    ! "$PROMTOOL" test rules config/prometheus/vantor-rules.test.yml; then
  echo "promtool: config/prometheus/vantor-rules.yml is malformed or fails its unit tests"
  status=1
fi

# One test run at a time beside a build: Wine's, the busiest, and ThreadSanitizer's beside the
# next two builds; the ASan run, the shortest of the slow three, beside the fuzzers and the
# packages.
step "build: default"
build default
start_tests default build/default

step "build: win32"
build win32 nice
export WINEDEBUG=-all
wine cmd /c exit >/dev/null 2>&1 || true  # create the Wine prefix before tests share it
finish_tests default
start_tests win32 build/win32  # under Wine

step "build: tsan"
build tsan nice
finish_tests win32
start_tests tsan build/tsan

step "build: asan"
build asan nice
finish_tests tsan
start_tests asan build/asan

step "fuzzing"
if ! nice -n 10 bash scripts/fuzz.sh "${VANTOR_FUZZ_SECONDS:-25}"; then
  failed=$((failed + 1))
  status=1
else
  passed=$((passed + 1))
fi

step "packages: build, list, install the .deb into a scratch root and run it"
if nice -n 10 bash scripts/package.sh --linux default --win32 win32 &&
    bash scripts/check_packages.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

finish_tests asan

step "done"
echo "$passed passed, $failed failed"
exit $status
