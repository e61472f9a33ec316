#!/usr/bin/env bash
# Two sparse files of SIZE each (one hole, a few bytes of data at the start
# and the end, the same on both sides), compared by `quibc --print` until
# its verdict: wall time, median of RUNS runs. The holes are hashed as the
# zeros they read as.
#   bench/sparse.sh [QUIBC] [SIZE...]    (sizes as truncate takes them)
set -euo pipefail
cd "$(dirname "$0")/.."
quibc=${1:-build/release/cli_main/quibc}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16G 64G 256G)
RUNS=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-sparse-XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for size in "${sizes[@]}"; do
  for side in l r; do
    mkdir -p "$work/$side"
    f="$work/$side/disk.img"
    rm -f "$f"
    printf 'head' > "$f"
    truncate -s "$size" "$f"
    printf 'tail' | dd of="$f" bs=1 seek=$(( $(stat -c %s "$f") - 4 )) conv=notrunc status=none
  done
  times=()
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    "$quibc" --print "$work/l" "$work/r" >/dev/null || true
    times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  echo "two sparse files of $size: $(printf '%s\n' "${times[@]}" | median) s"
done
