#!/usr/bin/env bash
# Ignore files all the way down: a tree one folder wide and DEPTH levels
# deep, each level holding a .gitignore of 50 "**/a/**/x*.tmp" lines, a
# file and the next folder, the same on both sides. Times
# `quibc --print --ignore-vcs` (the ignore files read and applied at every
# level) against the same print without them, median of RUNS runs.
#   bench/deep_ignores.sh [QUIBC] [DEPTH...]
set -euo pipefail
cd "$(dirname "$0")/.."
quibc=${1:-build/release/cli_main/quibc}
shift || true
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(100 250 300 500)
RUNS=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-deep-XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for depth in "${depths[@]}"; do
  python3 - "$work/d$depth" "$depth" <<'PY'
import os, sys
root, depth = sys.argv[1], int(sys.argv[2])
rules = "**/a/**/x*.tmp\n" * 50
for side in ("l", "r"):
    d = os.path.join(root, side)
    for level in range(depth):
        d = os.path.join(d, "d")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, ".gitignore"), "w") as f:
            f.write(rules)
        with open(os.path.join(d, "f.txt"), "w") as f:
            f.write("same\n")
PY
  for flag in "" "--ignore-vcs"; do
    times=()
    for _ in $(seq "$RUNS"); do
      start=$(date +%s.%N)
      "$quibc" --print $flag "$work/d$depth/l" "$work/d$depth/r" >/dev/null || true
      times+=("$(echo "$(date +%s.%N) - $start" | bc)")
    done
    echo "depth $depth ${flag:-(no ignore files)}: $(printf '%s\n' "${times[@]}" | median) s"
  done
  rm -rf "$work/d$depth"
done
