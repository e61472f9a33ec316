#!/usr/bin/env bash
# The command palette's file search over a million file pairings: time to the
# answer on the main loop, and how soon a cancelled search returns. Needs the
# release build.
#   bench/palette_search.sh [PAIRINGS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/release/bench/palette_search
[ -x "$tool" ] || { echo "palette_search.sh: build the release preset first"; exit 1; }
echo "$(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" "${1:-1000000}" "${2:-15}"
