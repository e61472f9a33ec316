#!/usr/bin/env bash
# The image store's heat map of two 8192 × 8192 images with its peak resident
# memory, and the decode of a 20-megapixel JPEG (bench/image_bench.cpp), then
# djpeg (libjpeg-turbo-progs) on the same JPEG in the same run. Needs the
# release build; hyperfine for djpeg.
#   bench/images.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
bench=build/release/bench/image_bench
[ -x "$bench" ] || { echo "images.sh: build the release preset first ($bench)"; exit 1; }
jpeg=$(mktemp /tmp/quibra-jpeg-XXXXXX.jpg)
trap 'rm -f "$jpeg"' EXIT
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
QUIBRA_BENCH_JPEG=$jpeg "$bench" --benchmark_repetitions=3 --benchmark_counters_tabular=true
if command -v djpeg >/dev/null; then
  hyperfine -N --warmup 1 --runs "$runs" -n "djpeg" "djpeg -outfile /dev/null $jpeg" \
    -n "djpeg -dct fast" "djpeg -dct fast -outfile /dev/null $jpeg"
else
  echo "djpeg is not installed (libjpeg-turbo-progs): no peer figure"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
