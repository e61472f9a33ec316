#!/usr/bin/env bash
# Live refresh on the generated pair of 100,000-file trees (bench/gen_trees.py,
# as print.sh makes them): a writer makes RATE changes a second for SECONDS
# seconds on the left tree, and each change is timed from its system call to
# the first snapshot that shows it (bench/live_refresh.cpp). Needs the release
# build of live_refresh.
#   bench/live_refresh.sh [SECONDS] [RATE] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
rate=${2:-1000}
files=${3:-100000}
tool=$PWD/build/release/bench/live_refresh
[ -x "$tool" ] || { echo "live_refresh.sh: build the release preset first (live_refresh)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/gen_trees.py "$work" "$files"
"$tool" "$work/left" "$work/right" "$seconds" "$rate"
