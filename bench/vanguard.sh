#!/usr/bin/env bash
# First difference of two 100 MB text files with scattered edits, as a
# comparison session computes it (the first pass alone, and the first pass
# with every coarse window refined), against git diff --no-index --patience
# and GNU diff on the same files in one run. Needs the release build
# (make build-release) and hyperfine.
#   bench/vanguard.sh [MEGABYTES] [EDITS]
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-100}
edits=${2:-1000}
tool=build/release/bench/vanguard_files
[ -x "$tool" ] || { echo "vanguard.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text-like lines with `edits` changed runs of one to three lines (bench/text_edits.py).
python3 bench/text_edits.py "$work" --megabytes "$mb" --runs "$edits" --seed 7
a=$work/old.txt
b=$work/new.txt
echo "data: $(wc -l < "$a") and $(wc -l < "$b") lines, $(du -m "$a" | cut -f1) MiB each, $edits changed runs; $(nproc) cores"
echo "quibra first pass: $("$tool" first "$a" "$b" -v 2>&1 | tr '\n' ' ')"
echo "quibra refined:    $("$tool" full "$a" "$b" -v 2>&1 | tr '\n' ' ')"
echo "git --patience (deleted, inserted): $(git diff --no-index --patience --numstat "$a" "$b" | awk '{print $2", "$1}' || true)"
echo "GNU diff (deleted, inserted): $(diff "$a" "$b" | grep -c '^<' || true), $(diff "$a" "$b" | grep -c '^>' || true)"

hyperfine -N -i --warmup 1 --runs 7 --output=null --export-json "$work/t.json" \
  -n "quibra first pass" "$tool first $a $b" \
  -n "quibra first pass + refinement" "$tool full $a $b" \
  -n "git diff --no-index --patience" "git diff --no-index --patience $a $b" \
  -n "GNU diff" "diff $a $b" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }

python3 - "$work/t.json" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] * 1000 for r in rs}
git = med["git diff --no-index --patience"]
gnu = med["GNU diff"]
print("| tool | median ms | time vs git --patience | time vs GNU diff |")
print("|---|---:|---:|---:|")
for name, ms in med.items():
    print("| %s | %.1f | %.3f× | %.3f× |" % (name, ms, ms / git, ms / gnu))
PY
