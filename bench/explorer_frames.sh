#!/usr/bin/env bash
# The explorer's frames over 100,000 files: first explorer_frames on the
# recording platform (processor time of each frame), then the real program
# under a private Xvfb with openbox on the same folder, 300 wheel notches
# sent with xdotool, and the window's own frame figures (wall time over its
# last 120 frames) as the jig's report_frame_stats writes them. Needs the
# release build.
#   taskset -c 0-1 bench/explorer_frames.sh
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/desktop/quibc-desktop
frames=build/release/bench/explorer_frames
[ -x "$program" ] && [ -x "$frames" ] || { echo "explorer_frames.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/window_pair.sh
source bench/window_pair.sh

echo "== recording platform"
"$frames"

echo "== quibc-desktop under Xvfb"
"$frames" --folder "$work/many"
bench_display
mkfifo "$work/jig"
mkdir -p "$work/profile" "$work/run"
QUIBC_PROFILE_DIR="$work/profile" XDG_RUNTIME_DIR="$work/run" QUIBRA_JIG_REQUESTS="$work/jig" \
  "$program" 2>"$work/stderr" &
app=$!
pids+=("$app")
exec 3<>"$work/jig"
xid=""
for _ in $(seq 100); do
  xid=$(xdotool search --onlyvisible --pid "$app" --name 'Quibra$' 2>/dev/null | head -1) && [ -n "$xid" ] && break
  sleep 0.1
done
[ -n "$xid" ] || { echo "explorer_frames.sh: no window"; exit 1; }
xdotool windowactivate --sync "$xid" || true
echo "link quibc://explore?left=$work/many" >&3
sleep 8  # listed and merged
eval "$(xdotool getwindowgeometry --shell "$xid")"
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2))
sleep 0.5
echo "request report_frame_stats" >&3
for _ in $(seq 300); do xdotool click 5; sleep 0.016; done
sleep 1
echo "request report_frame_stats" >&3
for _ in $(seq 50); do xdotool mousemove_relative 1 0; sleep 0.016; done
sleep 1
echo "request report_frame_stats" >&3
sleep 1
grep "frame stats:" "$work/stderr" | sed 's/^/  /' || echo "explorer_frames.sh: no frame stats reported"
