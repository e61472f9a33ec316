#!/usr/bin/env bash
# A developer's edit loop on a built dev tree: one source changed, the build, then its library's unit
# tests. Prints both times. The change is a comment line, so the compiler cache cannot answer it; the
# source is put back (and the tree rebuilt, untimed) at the end.
# Usage: bench/edit_loop.sh [source] [test program] [processors]
#        (defaults: ui/explorer/drop_edge.cpp ui_tests 0,1)
set -euo pipefail
cd "$(dirname "$0")/.."
source=${1:-ui/explorer/drop_edge.cpp}
program=${2:-ui_tests}
cpus=${3:-0,1}
jobs=$(awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { if (split($i, r, "-") == 2) n += r[2] - r[1] + 1; else n++ } print n }' <<<"$cpus")
[ -f build/dev/build.ninja ] || { echo "build the dev tree first (make test)"; exit 2; }
cmake --build --preset dev -j "$jobs" > /dev/null
saved=$(mktemp "${TMPDIR:-/tmp}/quibra-edit.XXXXXX")
cp -p "$source" "$saved"
restore() { cp -p "$saved" "$source"; rm -f "$saved"; cmake --build --preset dev -j "$jobs" > /dev/null; }
trap restore EXIT
echo "// edited $(date +%s%N)" >> "$source"
echo "edit loop on $source ($jobs jobs on processors $cpus), load $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(date +%s.%N)
CCACHE_DISABLE=1 taskset -c "$cpus" cmake --build --preset dev -j "$jobs" | grep -cE '^\[[0-9]+/[0-9]+\]' | sed 's/^/  build steps: /'
b=$(date +%s.%N)
taskset -c "$cpus" ctest --preset dev -j "$jobs" -L "^${program}\$" | grep -E 'tests passed|tests failed' | sed 's/^/  /'
e=$(date +%s.%N)
awk -v t="$t" -v b="$b" -v e="$e" 'BEGIN { printf "  build: %.1f s\n  %s: %.1f s\n  in all: %.1f s\n", b - t, "'"$program"'", e - b, e - t }'
