#!/usr/bin/env bash
# A comparison's first screen on the real root view (bench/first_screen):
# medians of RUNS after a warm-up, warm cache, next to the peer tools on the
# same files in the same run, timed to their end (what a user of them waits
# for). Needs the release build and hyperfine.
#   text:    two files of 1,000,000 lines with 1,000 changed runs
#            (bench/text_edits.py), soft wrap off and on; `diff` and
#            `git diff --no-index`; then the scrolling frames of that pair
#            (compare_view_bench, BM_ScrollTextPair*).
#   folders: print.sh's generated 100,000-file pair (bench/gen_pair.sh);
#            `diff -rq` and `quibc --print`.
# The text pair is written to a fresh folder under /tmp and removed at the
# end; the folder pair stays in the cache folder and is found again by its
# stamp (about 1 GB; QUIBRA_BENCH_CACHE moves it).
# TEXT_SIZE gives text_edits.py another size ("--megabytes 50").
#   bench/first_screen.sh [text|folders|both] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-both}
runs=${2:-7}
screen=build/release/bench/first_screen
views=build/release/bench/compare_view_bench
tool=build/release/cli_main/quibc
for t in "$screen" "$views" "$tool"; do [ -x "$t" ] || { echo "first_screen.sh: build the release preset first ($t)"; exit 1; }; done

# peers NAME COMMAND [NAME COMMAND ...]: hyperfine's medians, one table.
peers() {
  local json
  json=$(mktemp)
  local args=()
  while (($#)); do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N -i --warmup 1 --runs "$runs" --output=null --export-json "$json" "${args[@]}" >/dev/null 2>&1
  python3 - "$json" <<'PY'
import json, sys
print("| peer | median ms | min ms | max ms |")
print("|---|---:|---:|---:|")
for r in json.load(open(sys.argv[1]))["results"]:
  print("| %s | %.1f | %.1f | %.1f |" % (r["command"], r["median"] * 1000, r["min"] * 1000, r["max"] * 1000))
PY
  rm -f "$json"
}

header() {
  echo "| first screen | session ready ms | first difference ms | view built ms | its pass ms | its pass CPU ms | full screen ms | interface CPU ms |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
}

text() {
  tdir=$(mktemp -d /tmp/quibra-text-pair-XXXXXX)
  trap 'rm -rf "$tdir"' EXIT
  python3 bench/text_edits.py "$tdir" ${TEXT_SIZE:---lines 1000000} --runs 1000 --seed 42
  a=$tdir/old.txt
  b=$tdir/new.txt
  echo "data: $(wc -l <"$a") and $(wc -l <"$b") lines, $(du -b "$a" | cut -f1) and $(du -b "$b" | cut -f1) bytes"
  cat "$a" "$b" >/dev/null  # warm the cache
  for wrap in "" --wrap; do "$screen" "$a" "$b" "$runs" $wrap >"$tdir/screen$wrap.txt"; done
  cat "$tdir/screen.txt" "$tdir/screen--wrap.txt" | grep '^run'
  header
  tail -n1 "$tdir/screen.txt"
  tail -n1 "$tdir/screen--wrap.txt"
  peers "diff" "diff $a $b" "git diff --no-index" "git diff --no-index $a $b"
  QUIBRA_BENCH_TEXT_PAIR=$tdir "$views" --benchmark_filter='BM_ScrollTextPair' --benchmark_counters_tabular=true
  rm -rf "$tdir"
  trap - EXIT
}

folders() {
  cache=${QUIBRA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quibra-bench}
  fdir=$cache/generated-100000
  bench/gen_pair.sh "$fdir" 100000
  l=$fdir/left
  r=$fdir/right
  echo "data: $(find "$l" -type f | wc -l) and $(find "$r" -type f | wc -l) files," \
    "$(find "$l" -type d | wc -l) and $(find "$r" -type d | wc -l) folders"
  "$tool" --print "$l" "$r" >/dev/null  # warm the cache
  out=$(mktemp)
  "$screen" "$l" "$r" "$runs" >"$out"
  grep '^run' "$out"
  echo "| first screen | session ready ms | full screen ms | interface CPU ms | scan done ms |"
  echo "|---|---:|---:|---:|---:|"
  tail -n1 "$out"
  peers "diff -rq" "diff -rq $l $r" "quibc --print" "$tool --print $l $r"
  rm -f "$out"
}

echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
case "$mode" in
  text | folders) "$mode" ;;
  both) text; folders ;;
  *) echo "first_screen.sh: text, folders or both"; exit 2 ;;
esac
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
