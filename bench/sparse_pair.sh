#!/usr/bin/env bash
# Two sparse files of SIZE (1T unless given) made with truncate: identical,
# and with one byte differing 4 KiB before the end; each pair once in two
# folders and once side by side in one. Then a sparse file of MOVED_SIZE
# (64G) renamed on one side, whose digests move detection needs. Times
# `quibc --print` on each, median of RUNS runs; a run past TIMEOUT seconds
# counts as that.
#   bench/sparse_pair.sh [QUIBC] [SIZE] [MOVED_SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
quibc=${1:-build/release/cli_main/quibc}
size=${2:-1T}
moved=${3:-64G}
RUNS=${RUNS:-3}
TIMEOUT=${TIMEOUT:-900}
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-sparse-XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'; }
mkdir -p "$work"/{same,diff}/{l,r} "$work"/one "$work"/moved/{l,r}
truncate -s "$size" "$work"/same/l/f "$work"/same/r/f "$work"/diff/l/f "$work"/diff/r/f "$work"/one/a "$work"/one/b
bytes=$(stat -c %s "$work/diff/r/f")
printf 'x' | dd of="$work/diff/r/f" bs=1 seek=$((bytes - 4096)) conv=notrunc status=none
truncate -s "$moved" "$work"/moved/l/old.img "$work"/moved/r/new.img
cases=("identical, two folders|same/l/f|same/r/f" "one byte differs, two folders|diff/l/f|diff/r/f"
       "identical, one folder|one/a|one/b" "renamed $moved (hashed)|moved/l|moved/r")
for c in "${cases[@]}"; do
  IFS='|' read -r what left right <<<"$c"
  times=()
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    timeout "$TIMEOUT" "$quibc" --print "$work/$left" "$work/$right" >/dev/null || true
    times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  echo "$size $what: $(printf '%s\n' "${times[@]}" | median) s"
done
