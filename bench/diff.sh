#!/usr/bin/env bash
# Line diff of two large generated text files: our Myers (plain, and with
# one-sided lines dropped first) and Patience against
# git diff --no-index (default and --patience) and GNU diff, on the same files
# in one run. Needs the release build (make build-release) and hyperfine.
#   bench/diff.sh [LINES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-1000000}
runs=${2:-1000}
tool=build/release/bench/diff_files
[ -x "$tool" ] || { echo "diff.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text-like lines with `runs` changed runs of one to three lines (bench/text_edits.py).
python3 bench/text_edits.py "$work" --lines "$lines" --runs "$runs" --seed 42
a=$work/old.txt
b=$work/new.txt
echo "data: $(wc -l < "$a") and $(wc -l < "$b") lines, $(du -h "$a" | cut -f1) each, $runs changed runs; $(nproc) cores"
# Same data, same answer size: the changed line counts of each tool.
echo "quibra myers:    $("$tool" myers "$a" "$b" || true)"
echo "quibra myers-discard: $("$tool" myers-discard "$a" "$b" || true)"
echo "quibra patience: $("$tool" patience "$a" "$b" || true)"
echo "git (deleted, inserted): $(git diff --no-index --numstat "$a" "$b" | cut -f2,1 | awk '{print $2", "$1}' || true)"
echo "GNU diff (deleted, inserted): $(diff "$a" "$b" | grep -c '^<' || true), $(diff "$a" "$b" | grep -c '^>' || true)"

hyperfine -N -i --warmup 1 --runs 7 --output=null --export-json "$work/t.json" \
  -n "quibra myers" "$tool myers $a $b" \
  -n "quibra myers, one-sided lines dropped first" "$tool myers-discard $a $b" \
  -n "quibra patience" "$tool patience $a $b" \
  -n "git diff --no-index" "git diff --no-index $a $b" \
  -n "git diff --no-index --patience" "git diff --no-index --patience $a $b" \
  -n "GNU diff" "diff $a $b" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }

python3 - "$work/t.json" <<'PY'
import json, sys
rs = json.load(open(sys.argv[1]))["results"]
med = {r["command"]: r["median"] * 1000 for r in rs}
git = med["git diff --no-index"]
print("| tool | median ms | time vs git diff --no-index |")
print("|---|---:|---:|")
for name, ms in med.items():
    print("| %s | %.1f | %.2f× |" % (name, ms, ms / git))
print("quibra myers is %.1f× as fast as git diff --no-index" % (git / med["quibra myers"]))
PY
