#!/usr/bin/env bash
# How many objects of the interface library a change to one header recompiles, read from Ninja's
# dependency log of a built tree. Usage: bench/ui_rebuild_fanout.sh [build dir] [header ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
shift || true
headers=("$@")
if ((${#headers[@]} == 0)); then
  headers=(find_bar.h aligned_view.h editor_state.h content_pane.h tab_strip.h ui_root.h)
fi
deps=$(ninja -C "$build" -t deps 2>/dev/null)
# One block per object: "<object>: #deps N ..." then one indented path per line.
total=$(grep -cE '^ui/CMakeFiles/quibra_ui\.dir/.*\.o:' <<<"$deps")
printf '%-20s %8s %8s\n' header objects share
for h in "${headers[@]}"; do
  n=$(awk -v h="/$h" '
    /^[^ ].*\.o: / { obj = $1; inlib = (obj ~ /^ui\/CMakeFiles\/quibra_ui\.dir\//); next }
    inlib && length($1) >= length(h) && substr($1, length($1) - length(h) + 1) == h { hit[obj] = 1 }
    END { n = 0; for (o in hit) n++; print n }' <<<"$deps")
  awk -v h="$h" -v n="$n" -v t="$total" 'BEGIN { printf "%-20s %8d %7.0f%%\n", h, n, 100 * n / t }'
done
echo "interface library objects: $total"
