#!/bin/bash
# The host as a Windows service under Wine, end to end: installed, started with `net start`,
# running (its status document), stopped with `net stop` (the ordered stop: the document
# says "stopped", the log holds the summary, the manager saw it stop with exit code 0), and
# uninstalled with its Event Log source; one made with `sc create` started and stopped
# alike; then the host as a console program, stopped with Ctrl-C. A prefix of its own, made for this test, whose
# wineserver persists so that the service manager keeps the service running.
# Usage: windows_service_e2e.sh BIN_DIR DATA_DIR WORK_DIR
set -u
bin=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
name=vantor-e2e
host="Z:${bin//\//\\}\\vantor-host.exe"
dir="Z:${work//\//\\}"

# Every wait is bounded; the prefix's processes and its folder go with the test, whatever
# its end (a test killed outright leaves a server that ends 300 s after its last process).
trap 'wineserver -k >/dev/null 2>&1; timeout 60 wineserver -w; [ -n "${keep:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  keep=1  # the folder kept, to look at
  for f in "$work"/service*.log "$work/status.json" "$work/wine.log" "$work/services.txt"; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}
# wait_for SECONDS FILE TEXT: until FILE holds TEXT.
wait_for() {
  for _ in $(seq $(($1 * 10))); do
    grep -qF -- "$3" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The prefix made and settled first (wineboot returns before its last processes end: a
# service registered meanwhile is not found), then a server that stays.
timeout 120 wineboot -i >"$work/services.txt" 2>&1 || fail "wineboot"
timeout 120 wineserver -w || fail "the prefix never settled"
wineserver -p300 </dev/null >/dev/null 2>&1 || fail "wineserver -p"

cp "$data/mktdt04.txt" "$data/trdses04.txt" "$work/"
printf '[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nmktdt04=%s\\mktdt04.txt\ntrdses04=%s\\trdses04.txt\n' \
  "$dir" "$dir" >"$work/run.ini"

timeout 60 wine "$host" service install --name "$name" --config "$dir\\run.ini" \
  --log "$dir\\service.log" --status "$dir\\status.json" >>"$work/wine.log" 2>&1 ||
  fail "service install"
timeout 60 wine reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\$name" \
  /v EventMessageFile >"$work/reg.txt" 2>&1 || fail "no Event Log source"
grep -qi "vantor-host.exe" "$work/reg.txt" || fail "EventMessageFile: $(cat "$work/reg.txt")"

timeout 120 wine net start "$name" >>"$work/wine.log" 2>&1 || fail "net start"
wait_for 60 "$work/status.json" '"state": "running"' || fail "never running"

timeout 120 wine net stop "$name" >>"$work/wine.log" 2>&1 || fail "net stop"
wait_for 60 "$work/status.json" '"state": "stopped"' || fail "the status never said stopped"
timeout 60 wine sc query "$name" >"$work/query.txt" 2>&1 || fail "sc query"
grep -q "STATE *: 1 *STOPPED" "$work/query.txt" || fail "not stopped: $(cat "$work/query.txt")"
grep -q "WIN32_EXIT_CODE *: 0 " "$work/query.txt" || fail "exit code: $(cat "$work/query.txt")"
log=$work/service.log
[ -f "$log" ] || fail "no log"
wait_for 30 "$log" "summary: " || fail "no summary in the log"
wait_for 30 "$log" "a stop was asked for from outside" || fail "not the ordered stop"

# Started again, and uninstalled while it runs: uninstall stops it first, in order.
rm -f "$work/status.json"
timeout 120 wine net start "$name" >>"$work/wine.log" 2>&1 || fail "net start, again"
wait_for 60 "$work/status.json" '"state": "running"' || fail "never running again"
timeout 120 wine "$host" service uninstall --name "$name" >>"$work/wine.log" 2>&1 ||
  fail "service uninstall"
grep -qF '"state": "stopped"' "$work/status.json" || fail "uninstall did not wait for the stop"
[ "$(grep -c "summary: " "$log")" = 2 ] || fail "the second run's summary is not in the log"
if timeout 60 wine reg query \
  "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\$name" >/dev/null 2>&1; then
  fail "the Event Log source is still there"
fi
if timeout 60 wine net start "$name" >>"$work/wine.log" 2>&1; then
  fail "the service is still there"
fi
# Registered by hand with sc create, as an administrator may (no Event Log source then): the
# same start, running and ordered stop, and sc delete removes it.
rm -f "$work/status.json"
timeout 60 wine sc create "$name-sc" binPath= "\"$host\" service run --name $name-sc --config \"$dir\\run.ini\" --status \"$dir\\status.json\"" \
  >>"$work/wine.log" 2>&1 || fail "sc create"
timeout 120 wine net start "$name-sc" >>"$work/wine.log" 2>&1 || fail "net start of the sc-made service"
wait_for 60 "$work/status.json" '"state": "running"' || fail "the sc-made service never ran"
timeout 120 wine net stop "$name-sc" >>"$work/wine.log" 2>&1 || fail "net stop of the sc-made service"
wait_for 60 "$work/status.json" '"state": "stopped"' || fail "the sc-made service never said stopped"
timeout 60 wine sc delete "$name-sc" >>"$work/wine.log" 2>&1 || fail "sc delete"

# From a console, run is refused: only the service manager starts it.
timeout 60 wine "$host" service run --config "$dir\\run.ini" >"$work/console.txt" 2>&1
[ $? = 2 ] || fail "service run from a console: not exit code 2"
grep -q "service control manager only" "$work/console.txt" || fail "$(cat "$work/console.txt")"

# A console host stopped with Ctrl-C: Wine turns SIGINT into the console's Ctrl-C event, and
# the host takes the same ordered stop (exit 0, the summary, the document "stopped").
rm -f "$work/status.json"
wine "$host" run --config "$dir\\run.ini" --duration 120 --quiet --log "$dir\\console.log" \
  --status "$dir\\status.json" >"$work/console_run.txt" 2>&1 &
console=$!
wait_for 60 "$work/status.json" '"state": "running"' || fail "the console host never ran"
kill -INT "$console"
rc=
for _ in $(seq 600); do
  if ! kill -0 "$console" 2>/dev/null; then
    wait "$console"
    rc=$?
    break
  fi
  sleep 0.1
done
[ -n "$rc" ] || { kill -KILL "$console"; fail "Ctrl-C did not stop the console host"; }
[ "$rc" = 0 ] || fail "Ctrl-C: exit code $rc, not 0"
grep -qF '"state": "stopped"' "$work/status.json" || fail "Ctrl-C: the status never said stopped"
grep -q "a stop was asked for from outside" "$work/console.log" || fail "Ctrl-C: not the ordered stop"
grep -q "summary: " "$work/console.log" || fail "Ctrl-C: no summary in the log"
echo "PASS"
