#!/usr/bin/env bash
# quibc --print on two large generated trees against diff -rq and
# rsync -rcn --delete on the same trees, in one run, warm cache. Every tool
# reads every file's contents. Needs the release build and hyperfine.
#   bench/print.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
runs=${2:-5}
tool=build/release/cli_main/quibc
[ -x "$tool" ] || { echo "print.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated trees: see gen_trees.py.
python3 bench/gen_trees.py "$work" "$files"
l=$work/left
r=$work/right
echo "data: $(find "$l" -type f | wc -l) and $(find "$r" -type f | wc -l) files, $(du -sh "$l" | cut -f1) and $(du -sh "$r" | cut -f1); $(nproc) cores"
echo "quibc rows not identical: $("$tool" --print "$l" "$r" | grep -vc '\[identical\]' || true)"
echo "diff -rq lines: $(diff -rq "$l" "$r" | wc -l || true)"
echo "rsync -rcn --delete lines: $(rsync -rcn --delete --out-format='%n' "$l/" "$r/" | wc -l || true)"

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N -i --warmup 1 --runs "$runs" --output=null --export-json "$work/t.json" \
  -n "quibc --print" "$tool --print $l $r" \
  -n "diff -rq" "diff -rq $l $r" \
  -n "rsync -rcn --delete" "rsync -rcn --delete $l/ $r/" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log"; exit 1; }

echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/t.json" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] * 1000 for r in rs}
cpu = {r["command"]: (r["user"] + r["system"]) * 1000 for r in rs}
q = med["quibc --print"]
print("| tool | median ms | time vs quibc --print | CPU ms (user + system, mean) |")
print("|---|---:|---:|---:|")
for name, ms in med.items():
    print("| %s | %.0f | %.2f× | %.0f |" % (name, ms, ms / q, cpu[name]))
for name in ("diff -rq", "rsync -rcn --delete"):
    print("quibc --print is %.1f× as fast as %s" % (med[name] / q, name))
PY
