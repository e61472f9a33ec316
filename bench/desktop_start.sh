#!/usr/bin/env bash
# Start-up of the desktop program: exec to the first painted frame, one
# warm-up and 20 runs, then 10 s idle in the last run (frames and CPU).
# Uses the machine's display, or a private Xvfb with openbox without one.
# Needs the release build.
#   bench/desktop_start.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
program=build/release/desktop/quibc-desktop
launcher=build/release/bench/desktop_start
[ -x "$program" ] && [ -x "$launcher" ] || { echo "desktop_start.sh: build the release preset first"; exit 1; }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
if [ -z "${DISPLAY:-}" ]; then
  number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none
"$launcher" "$program" "$PWD/examples/left" "$PWD/examples/right" "$runs" 10 trace
