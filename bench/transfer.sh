#!/usr/bin/env bash
# A copy of a folder through a transfer job against cp -a, cp -a + sync -f and
# rsync -a + sync -f, with verification off and on, in one run (medians of
# RUNS): 10,000 files of 1 KiB to 32 MiB totalling about 1 GiB, then 100,000
# files of 0 to 8 KiB. The source is warm in the cache; before each run the
# destination is removed and sync runs. Needs the release build, rsync and
# a disk file system (tmpfs would hide the cost of durability).
#   [RUNS=5] [SETS="large small"] [TOOLS=name,...] [BEFORE=driver] [FRESH=1] bench/transfer.sh [WORK_PARENT]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$PWD/build/release/bench/transfer_run
[ -x "$tool" ] || { echo "transfer.sh: build the release preset first (transfer_run)"; exit 1; }
RUNS=${RUNS:-5}
parent=${1:-${TMPDIR:-/var/tmp}}
fstype=$(stat -f -c %T "$parent")
[ "$fstype" != tmpfs ] || { echo "transfer.sh: $parent is on tmpfs; give a folder on a disk"; exit 1; }
work=$(mktemp -d "$parent/quibra-transfer-XXXXXX")
trap 'rm -rf "$work"' EXIT

sets=${SETS:-large small}
case $sets in *large*)
# 10,000 files, sizes spread log-uniformly from 1 KiB to 32 MiB, scaled to 1 GiB in all.
python3 - "$work/large" <<'PY'
import math, os, random, sys
root = sys.argv[1]
rng = random.Random(11)
raw = [math.exp(rng.uniform(math.log(1024), math.log(32 << 20))) for _ in range(10000)]
scale = (1 << 30) / sum(raw)
block = rng.randbytes(1 << 20)
for i, r in enumerate(raw):
    size = max(1024, min(32 << 20, int(r * scale)))
    d = os.path.join(root, "d%02d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % i), "wb") as f:
        f.write(i.to_bytes(8, "little"))
        left = size - 8
        while left > 0:
            f.write(block[: min(left, len(block))])
            left -= len(block)
PY
;; esac
case $sets in *small*)
python3 bench/gen_trees.py "$work/smallgen" 100000
mv "$work/smallgen/left" "$work/small"
rm -rf "$work/smallgen"
;; esac

# One round runs every tool once, in a rotating order, so that a machine whose
# load drifts during the run weighs on each tool alike; medians over the rounds.
run_set() {
  local name=$1 src=$2
  find "$src" -type f -exec cat {} + >/dev/null  # warm
  echo "$name: $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1); $fstype; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 - "$src" "$work/out" "$tool" "$RUNS" <<'PY'
import os, shutil, statistics, subprocess, sys, time
src, dst, tool, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
tools = [
    ("cp -a", ["cp", "-a", src, dst]),
    ("cp -a + sync -f", ["sh", "-c", 'cp -a "$0" "$1" && sync -f "$1"', src, dst]),
    ("rsync -a + sync -f", ["sh", "-c", 'rsync -a "$0/" "$1" && sync -f "$1"', src, dst]),
    ("quibc", [tool, src, dst]),
    ("quibc verify", [tool, src, dst, "verify"]),
]
# Another build of the driver, timed in the same rounds (BEFORE=path).
if os.environ.get("BEFORE"):
    tools.append(("quibc before", [os.environ["BEFORE"], src, dst]))
# Only some of the tools (TOOLS="cp -a + sync -f,quibc").
if os.environ.get("TOOLS"):
    keep = os.environ["TOOLS"].split(",")
    tools = [t for t in tools if t[0] in keep]
# FRESH=1: each run copies to a new folder and all are removed at the end; on
# a disk mounted with discard, removing 100,000 files between runs takes minutes.
fresh = os.environ.get("FRESH") == "1"
times = {name: [] for name, _ in tools}
for r in range(runs):
    for k in range(len(tools)):
        name, argv = tools[(r + k) % len(tools)]
        if fresh:
            run_dst = "%s-%d-%d" % (dst, r, k)
            argv = [run_dst if a == dst else a for a in argv]
        else:
            shutil.rmtree(dst, ignore_errors=True)
        subprocess.run(["sync"], check=True)
        t0 = time.perf_counter()
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        t = time.perf_counter() - t0
        if p.returncode != 0:
            sys.exit("%s failed: %s" % (name, p.stderr.decode()))
        times[name].append(t * 1000)
    print("round %d: %s; load %s" % (r + 1, ", ".join("%s %.0f ms" % (n, v[-1]) for n, v in times.items()),
                                     open("/proc/loadavg").read().split()[0]), file=sys.stderr)
shutil.rmtree(dst, ignore_errors=True)
med = {n: statistics.median(v) for n, v in times.items()}
base = med.get("cp -a + sync -f", 1)
print("| tool | median ms | min–max ms | vs cp -a + sync -f |")
print("|---|---:|---:|---:|")
for name, ms in med.items():
    print("| %s | %.0f | %.0f–%.0f | %.2f× |" % (name, ms, min(times[name]), max(times[name]), ms / base))
def ratio(a, b):
    if a in times and b in times:
        pair = [x / y for x, y in zip(times[a], times[b])]
        print("%s / (%s): median %.2f×, round by round %s" % (a, b, med[a] / med[b], ", ".join("%.2f" % x for x in pair)))
ratio("quibc", "cp -a + sync -f")
ratio("quibc", "rsync -a + sync -f")
ratio("quibc", "cp -a")
ratio("quibc verify", "quibc")
ratio("quibc", "quibc before")
PY
  echo "after $name: load $(cut -d' ' -f1-3 /proc/loadavg)"
}
case $sets in *large*) run_set large "$work/large" ;; esac
case $sets in *small*) run_set small "$work/small" ;; esac
