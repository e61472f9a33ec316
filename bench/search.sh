#!/usr/bin/env bash
# Counting the matches of a query in one 512 MiB generated text file from the
# page cache, as search in all files reads it (a stream of 1 MiB blocks, line
# by line), against rg with one thread on the same file in one run: a literal
# word, the same ignoring case, a regular expression with a required literal,
# and one without literals. Needs the release build and hyperfine.
#   bench/search.sh [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-512}
tool=build/release/bench/search_count
[ -x "$tool" ] || { echo "search.sh: build the release preset first"; exit 1; }
command -v rg >/dev/null || { echo "search.sh: rg is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/log.txt
python3 bench/search_text.py "$file" --megabytes "$mb" --seed 11
cat "$file" > /dev/null
echo "data: $(wc -l < "$file") lines, $(du -m "$file" | cut -f1) MiB; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

run() {  # name, our options, rg options, pattern
  local name=$1 ours=$2 theirs=$3 pattern=$4
  local a b
  a=$($tool $ours "$pattern" "$file")
  b=$(rg -j1 --count-matches $theirs -e "$pattern" "$file" || echo 0)
  hyperfine -N --warmup 1 --runs 5 --export-json "$work/t.json" --style none \
    "$tool $ours '$pattern' $file" "rg -j1 --count-matches $theirs -e '$pattern' $file" >/dev/null 2>&1
  python3 - "$work/t.json" "$name" "$a" "$b" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
ours, theirs = (r["median"] for r in runs)
print(f"{sys.argv[2]:<34} quibra {ours*1000:8.1f} ms  rg {theirs*1000:8.1f} ms  ratio {ours/theirs:5.2f}x  counts {sys.argv[3]} / {sys.argv[4]}")
PY
}
run "literal word" "text" "-F" "timeout"
run "literal word, ignoring case" "-i text" "-F -i" "timeout"
run "regex with a required literal" "regex" "" 'err(or)?\s+[0-9]+'
run "regex without literals" "regex" "" '[A-Z][a-z]+[0-9]{2}'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
