#!/usr/bin/env bash
# BLAKE3 over one 256 MiB file from the page cache: our file digest (one
# thread, 128 KiB reads) against b3sum with one thread and with all cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/hash_bench
[ -x "$bench" ] || { echo "hash.sh: build the release preset first"; exit 1; }
command -v b3sum >/dev/null || { echo "hash.sh: b3sum is not installed"; exit 1; }
file=$(mktemp "${TMPDIR:-/tmp}/quibra-hash-XXXXXX")
trap 'rm -f "$file"' EXIT
head -c $((256 << 20)) /dev/urandom > "$file"
cat "$file" > /dev/null
echo "cores: $(nproc)"
QUIBRA_BENCH_FILE="$file" "$bench" --benchmark_filter=BM_Blake3File --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true | grep -E 'median|Blake3File'
if command -v hyperfine >/dev/null; then
  hyperfine -N -w 2 -r 10 "b3sum --num-threads 1 --no-names $file" "b3sum --no-names $file" 2>/dev/null |
    grep -E 'Time|b3sum'
fi
