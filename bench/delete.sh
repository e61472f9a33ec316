#!/usr/bin/env bash
# A permanent deletion of 100,000 files in 10,101 folders through a transfer
# job against rm -rf on an identical copy, in one run (medians of RUNS); and
# the same deletion with 1,000 kept paths spread over the tree against the
# run without them. Needs the release build and hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$PWD/build/release/bench/delete_tree
[ -x "$tool" ] || { echo "delete.sh: build the release preset first"; exit 1; }
RUNS=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-delete-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 100 top folders x 100 subfolders, 10 small files each.
python3 - "$work/template" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(100):
    for b in range(100):
        d = os.path.join(root, f"d{a:02}", f"s{b:02}")
        os.makedirs(d)
        for f in range(10):
            with open(os.path.join(d, f"file{f}.dat"), "wb") as fh:
                fh.write(b"x" * (f * 100))
PY
# Every hundredth file is kept: one in each tenth subfolder, all over the tree.
find "$work/template" -type f | sort | awk 'NR % 100 == 0' | sed "s|^$work/template|$work/tree|" > "$work/keep.txt"
echo "tree: $(find "$work/template" -type f | wc -l) files, $(find "$work/template" -type d | wc -l) folders; kept: $(wc -l < "$work/keep.txt"); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

prepare="rm -rf $work/tree && cp -a $work/template $work/tree && sync"
hyperfine -N -i --runs "$RUNS" --prepare "sh -c '$prepare'" --output=null --export-json "$work/t.json" \
  -n "rm -rf" "rm -rf $work/tree" \
  -n "quibra delete" "$tool $work/tree" \
  -n "quibra delete, 1,000 kept" "$tool $work/tree $work/keep.txt" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log"; exit 1; }

python3 - "$work/t.json" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] * 1000 for r in rs}
rm = med["rm -rf"]
print("| tool | median ms | vs rm -rf |")
print("|---|---:|---:|")
for name, ms in med.items():
    print("| %s | %.1f | %.2f× |" % (name, ms, ms / rm))
print("kept run vs plain run: %.2f×" % (med["quibra delete, 1,000 kept"] / med["quibra delete"]))
PY
