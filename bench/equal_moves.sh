#!/bin/bash
# Move detection over N identical small files renamed on the other side
# (left a/f1..fN, right b/g1..gN, every file "same"): the print's move pass
# alone (bench/move_reads, three runs, median) and the process's peak memory.
#   bench/equal_moves.sh [MOVE_READS] [N...]
set -euo pipefail
tool=${1:-build/release/bench/move_reads}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 5000 20000 50000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${sizes[@]}"; do
  python3 - "$work/n$n" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for side, folder, stem in (("l", "a", "f"), ("r", "b", "g")):
    os.makedirs(f"{root}/{side}/{folder}")
    for k in range(1, n + 1):
        with open(f"{root}/{side}/{folder}/{stem}{k}", "w") as f:
            f.write("same\n")
PY
  echo "N=$n: $( { /usr/bin/time -f 'peak %M KB, process %e s' "$tool" "$work/n$n/l" "$work/n$n/r" 3 | tail -1; } 2>&1 | tr '\n' ' ')"
  rm -rf "$work/n$n"
done
