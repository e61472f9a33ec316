#!/usr/bin/env bash
# The CPU time of compiling and linking the test programs from nothing, in an existing dev tree whose
# libraries and programs are built: each test program's objects and precompiled header are removed, then
# the programs are built again with the compiler cache off. User and system time are far less sensitive
# to the machine's load than wall time, so the two forms (QUIBRA_UNITY on and off) compare fairly.
# Usage: bench/test_objects.sh [jobs] [target ...]     (defaults: 4, every test program)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/dev
jobs=${1:-4}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cmake --build "$tree" --target help | sed -n 's/^\([a-z_]*_tests\): .*/\1/p' | grep -v '^cmake_' | sort -u)
fi
unity=$(sed -n 's/^QUIBRA_UNITY:BOOL=//p' "$tree/CMakeCache.txt")
batch=$(sed -n 's/^QUIBRA_UNITY_BATCH:STRING=//p' "$tree/CMakeCache.txt")
# Everything else first (ccache allowed), so only the test programs' own steps are timed.
cmake --build "$tree" -j "$jobs" --target "${targets[@]}" > /dev/null
# Objects and precompiled headers only: the batches' sources and the header lists are written by cmake.
for t in "${targets[@]}"; do
  find "$tree" -type d -name "$t.dir" -path '*/CMakeFiles/*' -prune -exec find {} \( -name '*.o' -o -name '*.gch' \) -delete \;
done
echo "${#targets[@]} test programs, QUIBRA_UNITY=$unity batch $batch, $jobs jobs, load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
CCACHE_DISABLE=1 /usr/bin/time -f "cpu: %U s user, %S s system, peak %M KiB" \
  cmake --build "$tree" -j "$jobs" --target "${targets[@]}" > "$tree/test-objects.log" 2>&1 ||
  { tail -n 30 "$tree/test-objects.log"; exit 1; }
tail -n 1 "$tree/test-objects.log"
echo "wall: $(( $(date +%s) - start )) s"
