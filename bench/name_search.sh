#!/usr/bin/env bash
# File-name search over a session of a million file pairings on one thread,
# and how soon a search stops after its flag is set. Needs the release build.
#   bench/name_search.sh [PAIRINGS]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/release/bench/name_search
[ -x "$tool" ] || { echo "name_search.sh: build the release preset first"; exit 1; }
echo "$(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" "${1:-1000000}"
