#!/usr/bin/env bash
# Counting the matches of a query in one 512 MiB generated text file from the
# page cache, as search in all files reads it (a stream of 1 MiB blocks, line
# by line), against rg with one thread on the same file in one run: a literal
# word, the same ignoring case, a regular expression with a required literal,
# and one without literals. Needs the release build and hyperfine.
#   bench/search.sh [MEGABYTES]   (then the folder trees, below)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-512}
tool=build/release/bench/search_count
[ -x "$tool" ] || { echo "search.sh: build the release preset first"; exit 1; }
command -v rg >/dev/null || { echo "search.sh: rg is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/log.txt
# SEARCH_FILE=0 skips the single file and times only the trees.
if [ "${SEARCH_FILE:-1}" = 1 ]; then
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
fi

# Search in all files over whole trees: SearchScan::start_walk with N workers
# against rg -j N, for N = 1 and the number of cores, on (a) 100,000 generated
# text files of 1 to 16 KiB in 10,000 folders and (b) the grammar sources that
# scripts/setup installs; the same tree as a planned list (start) beside it.
# Warm cache, one run, medians of 5.
walk=build/release/bench/search_walk
[ -x "$walk" ] || { echo "search.sh: build the release preset first"; exit 1; }
trees=$work/trees
python3 - "$trees" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(3)
words = ("alpha beta gamma delta error Error ERROR err 42 timeout connection reset by peer "
         "Warning retry failed user request handler value None true false 0x1f").split()
lines = [" ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\n" for _ in range(20000)]
for i in range(100000):
    d = os.path.join(root, "d%02d" % (i // 10000), "e%03d" % (i // 10 % 1000))
    if i % 10 == 0:
        os.makedirs(d, exist_ok=True)
    want, out = rng.randint(1024, 16384), []
    size = 0
    while size < want:
        l = lines[rng.randrange(len(lines))]
        out.append(l)
        size += len(l)
    with open(os.path.join(d, "f%06d.txt" % i), "w") as f:
        f.write("".join(out))
PY
grammars=${QUIBRA_GRAMMARS:-$HOME/.cache/quibra/grammars}
cores=$(nproc)
for tree in "$trees" "$grammars"; do
  [ -d "$tree" ] || { echo "search.sh: no $tree"; continue; }
  find "$tree" -type f -exec cat {} + > /dev/null 2>&1 || true
  echo "tree: $tree: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MiB"
  for n in 1 "$cores"; do
    walk_run() {  # name, our options, rg options, pattern
      local name=$1 ours=$2 theirs=$3 pattern=$4 a b
      a=$($walk --quiet -j "$n" $ours "$pattern" "$tree")
      b=$( (rg --count-matches --no-ignore --hidden --no-config -j "$n" $theirs -e "$pattern" "$tree" || true) \
          | awk -F: '{n = $NF; if (n > 5000) n = 5000; s += n} END {print s + 0}')  # our cap per file
      # rg ends with 1 when nothing matches.
      hyperfine -N -i --warmup 1 --runs 5 --export-json "$work/w.json" --style none \
        "$walk --quiet -j $n $ours '$pattern' $tree" \
        "$walk --quiet --planned -j $n $ours '$pattern' $tree" \
        "rg --count-matches --no-ignore --hidden --no-config -j $n $theirs -e '$pattern' $tree" >/dev/null 2>&1
      python3 - "$work/w.json" "$name" "$n" "$a" "$b" <<'PY'
import json, sys
walked, planned, theirs = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"  -j {sys.argv[3]:<3} {sys.argv[2]:<30} walk {walked*1000:8.1f} ms  planned {planned*1000:8.1f} ms  "
      f"rg {theirs*1000:8.1f} ms  ratio {walked/theirs:5.2f}x  matches {sys.argv[4]} / {sys.argv[5]}")
PY
    }
    walk_run "literal" "text" "-F" "error"
    walk_run "literal, ignoring case" "-i text" "-F -i" "error"
    walk_run "regex with a required literal" "regex" "" 'err(or)?\s+[0-9]+'
    walk_run "regex without literals" "regex" "" '[A-Z][a-z]+[0-9]{2}'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
