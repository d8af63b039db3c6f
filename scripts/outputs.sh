#!/usr/bin/env bash
# Writes what the host prints for a fixed set of inputs into OUT, one file an output, so that
# two builds can be compared byte for byte with `cmp` (or `diff -r`) across a change:
#   bash scripts/outputs.sh BIN_DIR RECORDING OUT
# RECORDING is a recording's folder (made once, e.g. `vantor-host demo --duration 4 --record
# DIR`, and kept for every build compared). What varies from run to run is taken out: the
# event times, the folder of the scratch files, and the order of the loops' lines in `run`.
# What varies from build to build is not: configure both builds with the same
# -DVANTOR_COMMIT=TEXT and copy each one's bin/ to the same folder before running this.
set -euo pipefail
bin=$(cd "$1" && pwd); recording=$(cd "$2" && pwd); out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"; out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/vantor-outputs.XXXXXX); trap 'rm -rf "$work"' EXIT
host=$bin/vantor-host
cp "$root"/data/*.txt "$work/"
ini=$work/vantor.ini
printf '[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nreff04=%s/reff041219.txt\nzxjc=%s/zxjc1219.txt\nexra04=%s/exra041219.txt\nmktdt04=%s/mktdt04.txt\ntrdses04=%s/trdses04.txt\n' \
  "$work" "$work" "$work" "$work" "$work" >"$ini"
strip() { sed -E -e 's/"time":"[^"]*",?//g' -e 's/"seconds":[0-9.e+-]+,?//g' -e "s#$work#@DIR@#g"; }

"$host" script --config "$ini" <"$root/tests/e2e/golden/sample_day.script" 2>&1 | strip >"$out/script.jsonl" || true
"$host" check --config "$ini" 2>&1 | strip >"$out/check.txt" || true
"$host" check --config "$ini" --json 2>&1 | strip >"$out/check.json" || true
"$host" check --keys >"$out/check_keys.txt" 2>&1 || true
"$host" check --config "$root/config/vantor.ini" >"$out/check_example.txt" 2>&1 || true
# run: the distinct log lines and command results of a short run on unchanging files (which
# pushes come first depends on the loops' timing).
"$host" run --config "$ini" --json --duration 2 2>&1 | strip | grep -v '"event":"push"' |
  grep -v -E '"(cycles|calls|count|elapsed|seconds|uptime)"' | sort -u >"$out/run.jsonl" || true
"$host" run --config "$ini" --duration 1 --quiet 2>&1 | strip |
  sed -E 's/[0-9]+/N/g' >"$out/run_quiet.txt" || true
# A stepped replay: its journal is the same every time; its summary's counts are not, for they
# take in what the plug-in pushes while the loops stop on the system's time after the steps.
"$host" replay "$recording" --quiet --step --out "$work/stepped" --plugin "$bin/libvantor_replay.so" \
  2>&1 | strip | sed -E 's/"counts":\{[^}]*\},"replies":[0-9]+,//' >"$out/replay_step.txt" || true
cp "$work/stepped/journal.bin" "$out/stepped_journal.bin" 2>/dev/null || true
cp "$work/stepped/recording.txt" "$out/stepped_recording.txt" 2>/dev/null || true
"$host" diff "$recording" "$work/stepped" --max 1000 2>&1 | strip >"$out/diff.txt" || true
# Two seconds into the recording, for three securities.
start=$("$host" replay "$recording" --at 00:00:00 --code 00700 2>&1 | sed -n 's/.*, started \([0-9:]*\).*/\1/p' || true)
at=$(date -u -d "1970-01-01 ${start:-00:00:00} UTC + 2 seconds" +%H:%M:%S)
for c in 00700 00005 09988; do
  "$host" replay "$recording" --at "$at" --code $c --window 2 2>&1 | strip >"$out/replay_at_$c.txt" || true
done
"$host" --help >"$out/help.txt" 2>&1 || true
for c in script demo latency run check diff replay; do
  "$host" $c --help >"$out/help_$c.txt" 2>&1 || true
done
echo "outputs in $out"
