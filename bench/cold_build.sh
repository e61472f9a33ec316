#!/usr/bin/env bash
# A cold `make test` as a new user meets it on a small machine: a fresh clone of a revision, no compiler
# cache, the build and the tests pinned to a few processors. Prints the build's and each test run's time.
# Usage: bench/cold_build.sh [revision] [processors]     (defaults: HEAD, 0,1)
# The per-machine grammar archive is kept, as a second clone on the same machine would find it; set
# FRESH_GRAMMARS=1 to build it again as a first clone does; COLD_NINJA_LOG=<file> keeps the build's step log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-HEAD}
cpus=${2:-0,1}
jobs=$(awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { if (split($i, r, "-") == 2) n += r[2] - r[1] + 1; else n++ } print n }' <<<"$cpus")
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-cold.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q --no-local "$here" "$work/q"
git -C "$work/q" checkout -q --detach "$(git -C "$here" rev-parse "$rev")"
if [ "${FRESH_GRAMMARS:-0}" = 1 ]; then
  export QUIBRA_NPM_CACHE="$work/grammars"
fi
cd "$work/q"
echo "cold make test of $(git rev-parse --short HEAD) on processors $cpus ($jobs jobs), load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
status=0
CCACHE_DISABLE=1 taskset -c "$cpus" /usr/bin/time -f "cpu: %U s user, %S s system, peak %M KiB" \
  make test JOBS="$jobs" > "$work/make.log" 2>&1 || status=$?
tail -n 1 "$work/make.log"
echo "make test: $(( $(date +%s) - start )) s, exit $status"
[ -f build/dev/test-times.txt ] && sed 's/^/  /' build/dev/test-times.txt
du -sh build/dev | sed 's/^/  build tree: /'
# The build's steps by their time, for finding what a cold build spends: COLD_NINJA_LOG=<file> keeps the log.
if [ -n "${COLD_NINJA_LOG:-}" ] && [ -f build/dev/.ninja_log ]; then cp build/dev/.ninja_log "$COLD_NINJA_LOG"; fi
if [ "$status" -ne 0 ]; then
  # Test names may hold "Failed": only ctest's verdicts and its closing list.
  grep -aE '\*\*\*(Failed|Timeout|Exception)|tests failed out of|^[[:space:]]+[0-9]+ - ' "$work/make.log" | head -40
  grep -aE '^FAILED:|error:' "$work/make.log" | head -10
fi
exit "$status"
