#!/usr/bin/env bash
# 100 MB of cat output through the terminal host to a reading client, against
# the same cat read from a bare pseudo-terminal. Needs the release build.
#   bench/terminal_host_cat.sh [MEGABYTES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/release/bench/terminal_host_cat
[ -x "$tool" ] || { echo "terminal_host_cat.sh: build the release preset first"; exit 1; }
echo "$(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" "${1:-100}" "${2:-5}"
