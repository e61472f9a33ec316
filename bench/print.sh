#!/usr/bin/env bash
# quibc --print against diff -rq and rsync -rcn --delete on the same pair of
# trees, warm cache; every tool reads every file's contents. Two pairs: the
# generated 100,000-file pair (bench/gen_trees.py) and consecutive releases of
# real npm packages (bench/npm_trees.sh, kept in the cache folder). Each pair
# runs at all cores and pinned to 2 cores. Runs alternate tool by tool, and a
# ratio is taken per run, then the median over the runs. Needs the release
# build, taskset and network access to the npm registry for the first run.
# QUIBC_BEFORE=path adds an older build to the rotation, to compare two builds.
#   bench/print.sh [RUNS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
files=${2:-100000}
tool=$PWD/build/release/cli_main/quibc
[ -x "$tool" ] || { echo "print.sh: build the release preset first"; exit 1; }
cache=${QUIBRA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quibra-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/gen_trees.py "$work" "$files"
bench/npm_trees.sh "$cache/npm" >/dev/null

for pair in "generated:$work" "npm:$cache/npm"; do
  name=${pair%%:*}
  dir=${pair#*:}
  l=$dir/left
  r=$dir/right
  echo "== $name: $(find "$l" -type f | wc -l) and $(find "$r" -type f | wc -l) files," \
    "$(du -sh --apparent-size "$l" | cut -f1) and $(du -sh --apparent-size "$r" | cut -f1) of contents"
  echo "quibc rows not identical: $("$tool" --print "$l" "$r" | grep -vc '\[identical\]' || true)," \
    "diff -rq lines: $(diff -rq "$l" "$r" | wc -l || true)," \
    "rsync lines: $(rsync -rcn --delete --out-format='%n' "$l/" "$r/" | wc -l || true)"
  for cores in all 2; do
    echo "-- $cores cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    python3 - "$runs" "$cores" "$tool" "$l" "$r" "${QUIBC_BEFORE:-}" <<'PY'
import os, statistics, subprocess, sys, time
runs, cores, tool, l, r, before = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
pin = [] if cores == "all" else ["taskset", "-c", "0,1"]
tools = {
    "quibc --print": [tool, "--print", l, r],
    "diff -rq": ["diff", "-rq", l, r],
    "rsync -rcn --delete": ["rsync", "-rcn", "--delete", l + "/", r + "/"],
}
if before:
    tools["quibc --print (before)"] = [before, "--print", l, r]
def once(cmd):
    t0 = time.monotonic()
    p = subprocess.Popen(pin + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime
for cmd in tools.values():  # warm-up
    once(cmd)
wall = {k: [] for k in tools}
cpu = {k: [] for k in tools}
for _ in range(runs):
    for k, cmd in tools.items():
        w, c = once(cmd)
        wall[k].append(w)
        cpu[k].append(c)
q = "quibc --print"
print("| tool | median wall ms | median CPU ms | quibc wall / this (median of per-run ratios) | quibc CPU / this |")
print("|---|---:|---:|---:|---:|")
for k in tools:
    ratio = statistics.median(wall[q][i] / wall[k][i] for i in range(runs))
    cratio = statistics.median(cpu[q][i] / cpu[k][i] for i in range(runs))
    print("| %s | %.0f | %.0f | %.2fx | %.2fx |" % (k, statistics.median(wall[k]) * 1000,
          statistics.median(cpu[k]) * 1000, ratio, cratio))
PY
    echo "-- load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  done
done
