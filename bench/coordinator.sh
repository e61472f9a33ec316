#!/usr/bin/env bash
# A folder session scanned by listing (bench/session_scan) on print.sh's two
# generated trees: (a) spawn to the first Ready snapshot minus the root
# listing alone, (b) spawn to the snapshot that ends the scan, next to
# quibc --print, (c) (b) with debug recording on, (d) spawn to the snapshot
# where content verification is done, next to quibc --print (which hashes
# every file). Medians of RUNS, warm
# cache, all cores and 2 cores (taskset). Needs the release build.
#   bench/coordinator.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
runs=${2:-5}
scan=build/release/bench/session_scan
tool=build/release/cli_main/quibc
for t in "$scan" "$tool"; do [ -x "$t" ] || { echo "coordinator.sh: build the release preset first ($t)"; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/gen_trees.py "$work" "$files"
l=$work/left
r=$work/right
echo "data: $(find "$l" -type f | wc -l) and $(find "$r" -type f | wc -l) files; $(nproc) cores"
"$tool" --print "$l" "$r" >/dev/null  # warm the cache

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i+1)}'; }

measure() {  # label, prefix command...
  local label=$1; shift
  : >"$work/runs"
  : >"$work/debug_runs"
  : >"$work/print_runs"
  for _ in $(seq "$runs"); do
    "$@" "$scan" "$l" "$r" >>"$work/runs"
    "$@" "$scan" "$l" "$r" --debug >>"$work/debug_runs"
    local s e
    s=$(date +%s%N); "$@" "$tool" --print "$l" "$r" >/dev/null; e=$(date +%s%N)
    echo "$(( (e - s) / 1000 ))" | awk '{print $1 / 1000}' >>"$work/print_runs"
  done
  local a b c d p
  a=$(field ready_minus_root_ms <"$work/runs" | median)
  b=$(field done_ms <"$work/runs" | median)
  c=$(field done_ms <"$work/debug_runs" | median)
  d=$(field verified_ms <"$work/runs" | median)
  p=$(median <"$work/print_runs")
  echo "$label: load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "| $label | root listing $(field root_ms <"$work/runs" | median) ms | (a) ready − root $a ms | (b) scan done $b ms | quibc --print $p ms | (b)/print $(awk -v b="$b" -v p="$p" 'BEGIN {printf "%.2f", b / p}') | (c) with debug $c ms | (c)/(b) $(awk -v b="$b" -v c="$c" 'BEGIN {printf "%.2f", c / b}') | (d) verified $d ms | (d)/print $(awk -v d="$d" -v p="$p" 'BEGIN {printf "%.2f", d / p}') |"
}

measure "all cores"
measure "2 cores" taskset -c 0,1
