#!/usr/bin/env bash
# quibc --print against diff -rq and rsync -rcn --delete on the same pair of
# trees, warm cache; every tool reads every file's contents. Two pairs: the
# generated 100,000-file pair (bench/gen_trees.py) and consecutive releases of
# real npm packages (bench/npm_trees.sh, kept in the cache folder). Each pair
# runs at all cores, pinned to the first 8 cores and to the first 2. Runs
# alternate tool by tool, and a ratio is taken per run, then the median over
# the runs. Needs the release build, taskset and network access to the npm
# registry for the first run.
# At all cores, also diff -rq alone against one per core at once (CPU only).
# Also the listing of one side alone (scan_bench, nothing read) against
# `find -type f | wc -l`, and against a find that looks at every entry. Both
# pairs stay in the cache folder (about 2 GB; remove it when done).
# QUIBC_BEFORE=path and SCAN_BEFORE=path add older builds of quibc and
# scan_bench to the rotations, to compare two builds.
#   bench/print.sh [RUNS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
files=${2:-100000}
tool=$PWD/build/release/cli_main/quibc
scan=$PWD/build/release/bench/scan_bench
[ -x "$tool" ] && [ -x "$scan" ] || { echo "print.sh: build the release preset first (quibc, scan_bench)"; exit 1; }
cache=${QUIBRA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quibra-bench}
work=$cache/generated-$files
bench/gen_pair.sh "$work" "$files"
bench/npm_trees.sh "$cache/npm" >/dev/null

# rotate RUNS CORES NAME COMMAND [NAME COMMAND ...]: runs the commands in turn,
# RUNS rounds after one warm-up, and prints medians and the first command's
# per-round ratios against each (commands are split as a shell splits words).
rotate() {
  python3 - "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, cores, rest = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
pin = [] if cores == "all" else ["taskset", "-c", "0-%d" % (int(cores) - 1)]
tools = {rest[i]: shlex.split(rest[i + 1]) for i in range(0, len(rest), 2)}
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
q = rest[0]
print("| tool | median wall ms | median CPU ms | %s wall / this (median of per-run ratios) | CPU / this |" % q)
print("|---|---:|---:|---:|---:|")
for k in tools:
    ratio = statistics.median(wall[q][i] / wall[k][i] for i in range(runs))
    cratio = statistics.median(cpu[q][i] / cpu[k][i] for i in range(runs))
    print("| %s | %.0f | %.0f | %.2fx | %.2fx |" % (k, statistics.median(wall[k]) * 1000,
          statistics.median(cpu[k]) * 1000, ratio, cratio))
PY
}

# crowd RUNS NAME COMMAND: the CPU time of one run alone against that of each of
# as many runs at once as there are cores. The single-threaded peers pay the
# machine's rate for a crowd only here: what quibc pays at all cores beyond it
# is its own.
crowd() {
  python3 - "$@" <<'PY'
import os, shlex, statistics, subprocess, sys
runs, name, cmd = int(sys.argv[1]), sys.argv[2], shlex.split(sys.argv[3])
n = len(os.sched_getaffinity(0))
def at_once(k):
    ps = [subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(k)]
    usage = [os.wait4(p.pid, 0)[2] for p in ps]
    return [u.ru_utime + u.ru_stime for u in usage]
alone, crowded = [], []
for _ in range(runs):
    alone += at_once(1)
    crowded += at_once(n)
a, c = statistics.median(alone), statistics.median(crowded)
print("%s: %.0f ms of CPU alone, %.0f ms each with %d at once (%.2fx)" % (name, a * 1000, c * 1000, n, c / a))
PY
}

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
  for cores in all 8 2; do
    echo "-- $cores cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    args=("$runs" "$cores" "quibc --print" "$tool --print $l $r" "diff -rq" "diff -rq $l $r"
          "rsync -rcn --delete" "rsync -rcn --delete $l/ $r/")
    [ -n "${QUIBC_BEFORE:-}" ] && args+=("quibc --print (before)" "$QUIBC_BEFORE --print $l $r")
    rotate "${args[@]}"
    [ "$cores" = all ] && crowd "$runs" "diff -rq" "diff -rq $l $r"
    # The listing alone (one side, nothing read) against find.
    # find -type f reads names and types only; with -printf of sizes and times
    # it also looks at every entry, as a scan must.
    args=("$runs" "$cores" "listing (scan_bench)" "$scan $l" "find -type f | wc -l" "sh -c 'find $l -type f | wc -l'"
          "find -type f -printf '%s %T@' | wc -l" "sh -c 'find $l -type f -printf \"%s %T@\\n\" | wc -l'")
    [ -n "${SCAN_BEFORE:-}" ] && args+=("listing (before)" "$SCAN_BEFORE $l")
    rotate "${args[@]}"
    echo "-- load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  done
done
