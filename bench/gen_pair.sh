#!/usr/bin/env bash
# The generated pair of bench/gen_trees.py, made once and kept: a second run
# with the same size finds it by its stamp. 100,000 files take about 1 GB.
#   bench/gen_pair.sh DIR FILES      (makes DIR/left and DIR/right)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: gen_pair.sh DIR FILES}
files=${2:?usage: gen_pair.sh DIR FILES}
[ -f "$dir/.complete-$files" ] && exit 0
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
python3 bench/gen_trees.py "$dir" "$files"
touch "$dir/.complete-$files"
