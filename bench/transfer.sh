#!/usr/bin/env bash
# A copy of a folder through a transfer job against cp -a, cp -a + sync -f and
# rsync -a + sync -f, with verification off and on, in one run (medians of
# RUNS): 10,000 files of 1 KiB to 32 MiB totalling about 1 GiB, then 100,000
# files of 0 to 8 KiB. The source is warm in the cache; before each run the
# destination is removed and sync runs. Needs the release build, hyperfine and
# a disk file system (tmpfs would hide the cost of durability).
#   bench/transfer.sh [WORK_PARENT]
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
python3 bench/gen_trees.py "$work/smallgen" 100000
mv "$work/smallgen/left" "$work/small"
rm -rf "$work/smallgen"

run_set() {
  local name=$1 src=$2 dst=$work/out
  find "$src" -type f -exec cat {} + >/dev/null  # warm
  echo "$name: $(find "$src" -type f | wc -l) files, $(du -sh "$src" | cut -f1); $fstype; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
  hyperfine -N -i --runs "$RUNS" --prepare "sh -c 'rm -rf $dst && sync'" --export-json "$work/$name.json" \
    -n "cp -a" "cp -a $src $dst" \
    -n "cp -a + sync -f" "sh -c 'cp -a $src $dst && sync -f $dst'" \
    -n "rsync -a + sync -f" "sh -c 'rsync -a $src/ $dst && sync -f $dst'" \
    -n "quibc" "$tool $src $dst" \
    -n "quibc verify" "$tool $src $dst verify" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log"; exit 1; }
  python3 - "$work/$name.json" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] * 1000 for r in rs}
base = med["cp -a + sync -f"]
print("| tool | median ms | vs cp -a + sync -f |")
print("|---|---:|---:|")
for name, ms in med.items():
    print("| %s | %.0f | %.2f× |" % (name, ms, ms / base))
print("quibc vs plain cp -a: %.2f×; verification on vs off: %.2f×" % (med["quibc"] / med["cp -a"], med["quibc verify"] / med["quibc"]))
PY
}
run_set large "$work/large"
run_set small "$work/small"
