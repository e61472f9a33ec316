#!/usr/bin/env bash
# Folder watching against inotifywait, on one generated tree of 100,000 empty
# files in 11,110 folders (10 x 10 x 10 x 10 leaf folders of 10 files each):
#   set-up:   a recursive watch of the tree   vs  inotifywait -r -m until "Watches established."
#   latency:  touch of a file five levels down to its event (watch_bench)
#   cost:     one event with 100 and with 10,000 folders watched (watch_bench)
# Prints the medians of RUNS runs and the set-up ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/watch_bench
[ -x "$bench" ] || { echo "watch.sh: build the release preset first"; exit 1; }
command -v inotifywait >/dev/null || { echo "watch.sh: inotifywait is not installed (inotify-tools)"; exit 1; }
RUNS=${RUNS:-5}
tree=$(mktemp -d "${TMPDIR:-/tmp}/quibra-watch-XXXXXX")
trap 'rm -rf "$tree" "$tree.json"' EXIT

python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(10):
    for b in range(10):
        for c in range(10):
            for d in range(10):
                leaf = os.path.join(root, f"d{a}", f"d{b}", f"d{c}", f"d{d}")
                os.makedirs(leaf)
                for f in range(10):
                    open(os.path.join(leaf, f"f{f}"), "wb").close()
PY
find "$tree" > /dev/null
echo "tree: $(find "$tree" -type f | wc -l) files in $(find "$tree" -mindepth 1 -type d | wc -l) folders; load: $(cut -d' ' -f1-3 /proc/loadavg)"

peer_ms=$(python3 - "$tree" "$RUNS" <<'PY'
import statistics, subprocess, sys, time
tree, runs = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(runs):
    t0 = time.monotonic()
    p = subprocess.Popen(["inotifywait", "-r", "-m", tree], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        if "Watches established." in line:
            break
    times.append((time.monotonic() - t0) * 1000)
    p.kill(); p.wait()
print(f"{statistics.median(times):.1f}")
PY
)

# Each benchmark repeats 5 times; the medians are read from its JSON.
QUIBRA_WATCH_TREE="$tree" "$bench" --benchmark_format=json > "$tree.json" 2>/dev/null
python3 - "$peer_ms" "$tree.json" <<'PY'
import json, sys
peer = float(sys.argv[1])
data = json.load(open(sys.argv[2]))
def ms(prefix):
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median" and b["run_name"].startswith(prefix):
            return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    sys.exit(f"watch.sh: no median for {prefix}")
ours = ms("BM_WatchSetUp/")
print(f"set-up of a recursive watch: ours {ours:.1f} ms, inotifywait {peer:.1f} ms, ratio {ours / peer:.2f}x")
print(f"touch five levels down to its event: median {ms('BM_TouchToEvent/'):.3f} ms")
# An iteration is 1,000 events, so its milliseconds are microseconds per event.
c100, c10k = ms("BM_EventCost/100/"), ms("BM_EventCost/10000/")
print(f"wall time of an event: {c100:.2f} us with 100 folders, {c10k:.2f} us with 10,000 ({(c10k / c100 - 1) * 100:+.1f}%)")
def cpu(prefix):
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median" and b["run_name"].startswith(prefix):
            return b["cpu_us_per_event"]
p100, p10k = cpu("BM_EventCost/100/"), cpu("BM_EventCost/10000/")
print(f"process CPU of an event: {p100:.2f} us with 100 folders, {p10k:.2f} us with 10,000 ({(p10k / p100 - 1) * 100:+.1f}%)")
PY
rm -f "$tree.json"
