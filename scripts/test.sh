#!/usr/bin/env bash
# Installs what this machine lacks, checks the formatting, builds every preset and runs every
# test: the Linux build, AddressSanitizer+UBSan, ThreadSanitizer, the fuzzers for a short
# while, and the 32-bit Windows cross build with its tests under Wine.
#   VANTOR_FUZZ_SECONDS  seconds per fuzz target (default 25; the targets run side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

ensure_packages "${VANTOR_PACKAGES[@]}"
ensure_wine
jobs=$(nproc)
passed=0
failed=0
status=0
start=$(date +%s)

step() { echo; echo "== $* ($(( $(date +%s) - start )) s)"; }

# Runs CTest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"; then status=1; fi
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "no test summary from $dir"
    status=1
  else
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
}

step "formatting"
if ! git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "clang-format: files above need formatting (clang-format -i FILE)"
  status=1
fi

for preset in default asan tsan; do
  step "build and test: $preset"
  cmake --preset "$preset" -DVANTOR_WERROR=ON >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  run_ctest "build/$preset"
done

step "fuzzing"
if ! bash scripts/fuzz.sh "${VANTOR_FUZZ_SECONDS:-25}"; then
  failed=$((failed + 1))
  status=1
else
  passed=$((passed + 1))
fi

step "build and test: win32 (under Wine)"
cmake --preset win32 -DVANTOR_WERROR=ON >/dev/null
cmake --build build/win32 -j "$jobs"
export WINEDEBUG=-all
wine cmd /c exit >/dev/null 2>&1 || true  # create the Wine prefix before tests share it
run_ctest build/win32

step "packages: build, list, install the .deb into a scratch root and run it"
if bash scripts/package.sh --linux default --win32 win32 && bash scripts/check_packages.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

step "done"
echo "$passed passed, $failed failed"
exit $status
