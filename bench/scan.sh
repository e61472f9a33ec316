#!/usr/bin/env bash
# A side's scan against the peer tools, on one generated tree of about
# 100,000 files in 10,000 folders (page cache warm, every tool run alike):
#   listing:  scan_bench <tree>         vs  find <tree> -type f | wc -l
#   hashing:  scan_bench <tree> --hash  vs  find -type f -print0 | xargs -0 -P$(nproc) b3sum
# Prints the median wall time of each over RUNS runs and the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${SCAN_BENCH:-build/release/bench/scan_bench}
[ -x "$bench" ] || { echo "scan.sh: build the release preset first"; exit 1; }
command -v b3sum >/dev/null || { echo "scan.sh: b3sum is not installed"; exit 1; }
RUNS=${RUNS:-7}
tree=$(mktemp -d "${TMPDIR:-/tmp}/quibra-scan-XXXXXX")
trap 'rm -rf "$tree"' EXIT

# 100 top folders x 100 subfolders, 10 files each; sizes from 0 to about 64 KiB.
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
blob = os.urandom(1 << 17)
for a in range(100):
    for b in range(100):
        d = os.path.join(root, f"d{a:02}", f"s{b:02}")
        os.makedirs(d)
        for f in range(10):
            n = rnd.choice((0, 100, 1000, 4000, 16000, 65000))
            o = rnd.randrange(0, len(blob) - n)
            with open(os.path.join(d, f"file{f}.dat"), "wb") as fh:
                fh.write(blob[o:o + n])
PY
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s%N; }
# median_ms <command...>: runs it RUNS times, prints the median in ms.
median_ms() {
  local times=()
  for _ in $(seq "$RUNS"); do
    local t0=$(now)
    "$@" > /dev/null
    local t1=$(now)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f\n", a[int((NR+1)/2)]/1000}'
}
list_find() { find "$tree" -type f | wc -l; }
hash_b3sum() { find "$tree" -type f -print0 | xargs -0 -P"$(nproc)" b3sum; }

echo "cores: $(nproc); tree: $("$bench" "$tree")"
ours_list=$(median_ms "$bench" "$tree")
peer_list=$(median_ms list_find)
ours_hash=$(median_ms "$bench" "$tree" --hash)
peer_hash=$(median_ms hash_b3sum)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "listing: ours $ours_list ms, find $peer_list ms, ratio $(ratio "$ours_list" "$peer_list")"
echo "hashing: ours $ours_hash ms, b3sum pipeline $peer_hash ms, ratio $(ratio "$ours_hash" "$peer_hash")"
