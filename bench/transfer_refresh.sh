#!/usr/bin/env bash
# An unrelated change published while a copy of 2,000 files runs into the
# compared tree and right after it (goal: within 300 ms): a live session over
# two folders, the copy planned from it and run by the transfer engine, and
# one file of the destination side appended to, each append timed to the
# first snapshot that shows it (bench/transfer_refresh.cpp). Five runs.
#   bench/transfer_refresh.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
tool=$PWD/build/release/bench/transfer_refresh
[ -x "$tool" ] || { echo "transfer_refresh.sh: build the release preset first (transfer_refresh)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-transfer-refresh-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); file system: $(stat -f -c %T "$work")"
for run in $(seq "$runs"); do
  rm -rf "$work/left" "$work/right"
  python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(20):
    folder = os.path.join(root, "left", "tree", "d%02d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "f%03d" % f), "wb") as out:
            out.write((b"%02d %03d " % (d, f)) * 512)
os.makedirs(os.path.join(root, "right"))
with open(os.path.join(root, "right", "kept.txt"), "w") as out:
    out.write("kept\n")
PY
  echo "run $run:"
  "$tool" "$work/left" "$work/right" 3
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
