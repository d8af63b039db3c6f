#!/usr/bin/env bash
# The figures of publishing through NATS, beside their targets: the publisher's throughput on
# one core (core NATS; the last-value stream on file and in memory), the rewrite-to-subscriber
# time of `vantor-host latency --publish`, and a 90,000-security rewrite moving 1% timed to
# its last moved security's message. A nats-server (JetStream on) is started on loopback for
# the run and stopped at its end.
#   VANTOR_BENCH_HOST_CORES    cores of the bench and the host (default 12)
#   VANTOR_BENCH_SERVER_CORES  cores of nats-server (default 11)
#   VANTOR_BENCH_REWRITES      rewrites the latency runs time (default 300; 30 for 90,000)
#   VANTOR_BENCH_MIN_TIME      seconds per throughput benchmark (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${VANTOR_BUILD_PACKAGES[@]}" nats-server libnats-dev python3
host_cores="${VANTOR_BENCH_HOST_CORES:-12}"
server_cores="${VANTOR_BENCH_SERVER_CORES:-11}"
rewrites="${VANTOR_BENCH_REWRITES:-300}"
min_time="${VANTOR_BENCH_MIN_TIME:-1}"
cmake --preset release >/dev/null
cmake --build build/release -j 3 --target publish_bench vantor-host vantor >/dev/null

dir=$(mktemp -d)
server=""
stop() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap stop EXIT
taskset -c "$server_cores" nats-server -a 127.0.0.1 -p -1 --ports_file_dir "$dir" -js \
  -sd "$dir/store" >"$dir/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do [[ -s "$dir/nats-server_$server.ports" ]] && break; sleep 0.1; done
url=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["nats"][0])' \
  "$dir/nats-server_$server.ports")
storage=$(df -T "$dir" | awk 'NR == 2 { print $2 }')

VANTOR_NATS_URL="$url" taskset -c "$host_cores" build/release/bin/publish_bench \
  --benchmark_min_time="$min_time" --benchmark_out="$dir/throughput.json" \
  --benchmark_out_format=json >/dev/null 2>&1
host=build/release/bin/vantor-host
latency() { taskset -c "$host_cores" "$host" latency --scan-on-change "$@" || true; }
latency --rewrites "$rewrites" >"$dir/direct.json"
latency --rewrites "$rewrites" --publish "$url" >"$dir/published.json"
big=(--rewrites "$(( rewrites < 30 ? rewrites : 30 ))" --securities 90000 --moved 1 --to-last)
latency "${big[@]}" >"$dir/big_direct.json"
latency "${big[@]}" --publish "$url" >"$dir/big_published.json"

python3 - "$dir" "$host_cores" "$server_cores" "$storage" <<'PY'
import json, sys

d, host_cores, server_cores, storage = sys.argv[1:]
print(f"Publishing through NATS (bench and host on cores {host_cores}, nats-server on "
      f"{server_cores}, the stream's store on {storage})")
print()
print("Throughput, one core (counted once the queue drained and the server answered a flush;")
print("through the stream, once each was acknowledged):")
targets = {"BM_PublishCore": ">= 200,000 msg/s", "BM_PublishStreamFile": "(no target)",
           "BM_PublishStreamMemory": "(no target)"}
hand_over = []
for b in json.load(open(f"{d}/throughput.json"))["benchmarks"]:
    if b.get("error_occurred"):
        print(f"  {b['name']:<42} error: {b.get('error_message', '')}")
        continue
    name = b["name"].split("/")
    if name[0].startswith("BM_HandOver"):
        hand_over.append(b)
        continue
    print(f"  {name[0]:<24} {name[1]}  {b['items_per_second']:>10,.0f} msg/s  "
          f"{b['bytes_per_second'] / 1e6:6.1f} MB/s  payload {b['payload_bytes']:.0f} B   "
          f"target {targets.get(name[0], '')}")
print()
print("The callback's share, a quote push (the calling thread's CPU time):")
for b in hand_over:
    print(f"  {b['name']:<24} {b['cpu_time']:8.0f} ns")
print()
print("Rewrite to the message (ms from the new version in place; scan_on_change=1):")
rows = [("direct.json", "sample, first push, no NATS", "(reference)"),
        ("published.json", "sample, first message at a subscriber", "p99 <= 5 ms"),
        ("big_direct.json", "90,000, 1% moved, last push, no NATS", "(reference)"),
        ("big_published.json", "90,000, 1% moved, last message", "<= 20 ms")]
for path, what, target in rows:
    try:
        r = json.loads(open(f"{d}/{path}").read().strip().splitlines()[-1])
    except (IndexError, ValueError):
        print(f"  {what:<40} no result")
        continue
    w = r.get("from_write", {})
    print(f"  {what:<40} p50 {r['median_ms']:7.2f}  p90 {r['p90_ms']:7.2f}  "
          f"p99 {r['p99_ms']:7.2f}  max {r['max_ms']:7.2f}  measured {r['measured']}  "
          f"lost {r['lost']}   target {target}")
    if w:
        print(f"  {'  the same from the write':<40} p50 {w['median_ms']:7.2f}  "
              f"p90 {w['p90_ms']:7.2f}  p99 {w['p99_ms']:7.2f}  max {w['max_ms']:7.2f}  "
              f"(the write itself p50 {r['write']['median_ms']:.2f})")
PY
