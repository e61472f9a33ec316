#!/usr/bin/env bash
# Checks that two builds of quibc print byte for byte the same (standard
# output, standard error and exit status) on the bundled examples, on the
# npm release trees (bench/npm_trees.sh), on a generated 100,000-file pair,
# each with and without --follow, and on two revisions of a repository made
# from the npm trees (repo@A against repo@B). Used before and after a change
# that must not change results:
#   bench/same_output.sh BEFORE_QUIBC AFTER_QUIBC [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "${1:?usage: same_output.sh BEFORE AFTER [FILES]}")
after=$(realpath "${2:?usage: same_output.sh BEFORE AFTER [FILES]}")
files=${3:-100000}
cache=${QUIBRA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quibra-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gen=$cache/generated-$files
bench/gen_pair.sh "$gen" "$files"
bench/npm_trees.sh "$cache/npm" >/dev/null
# The repository: the older releases, then the newer ones, as two commits
# (each side's folder taken as the work tree in turn).
export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_DATE=1700000000 GIT_COMMITTER_DATE=1700000000
repo=$work/repo
git init -q -b main "$repo"
for side in left right; do
  git --git-dir="$repo/.git" --work-tree="$cache/npm/$side" add -A
  git --git-dir="$repo/.git" -c user.name=b -c user.email=b@example.com commit -q -m "$side"
done

failed=0
check() {  # label, then the arguments
  local label=$1
  shift
  local b=0 a=0
  "$before" "$@" >"$work/b.out" 2>"$work/b.err" || b=$?
  "$after" "$@" >"$work/a.out" 2>"$work/a.err" || a=$?
  if [ "$b" = "$a" ] && cmp -s "$work/b.out" "$work/a.out" && cmp -s "$work/b.err" "$work/a.err"; then
    echo "same: $label ($(wc -l <"$work/a.out") lines, exit $a)"
  else
    echo "DIFFERENT: $label (exit $b and $a)"
    diff "$work/b.out" "$work/a.out" | head -20 || true
    diff "$work/b.err" "$work/a.err" | head -20 || true
    failed=1
  fi
}
for follow in "" --follow; do
  check "examples $follow" --print $follow examples/left examples/right
  check "npm releases $follow" --print $follow "$cache/npm/left" "$cache/npm/right"
  check "generated pair $follow" --print $follow "$gen/left" "$gen/right"
done
cd "$work"
check "repo@HEAD~1 against repo@HEAD" --print repo@HEAD~1 repo@HEAD
exit $failed
