#!/usr/bin/env bash
# What a blinking caret and wheel scrolling cost the real window: the 4 MiB C
# pair of typing_window.sh opened side by side, edit mode entered on the right
# side by a double click, then
#   - 10 s with nothing done but the caret blinking: the process's CPU time
#     and the frames drawn (the program's QUIBRA_FRAME_TRACE lines);
#   - 100 wheel notches, about 20 a second, over the text: the interface
#     thread's CPU time alone.
# Software GL on a private Xvfb with openbox. Needs the release build.
#   bench/caret_idle.sh   (PROGRAM: another build of quibc-desktop)
# PERF=1 also records a perf profile of each and prints its top entries
# (PERF_SORT: perf's sort keys, dso,symbol by default; PERF_SCOPE=-t: the
# interface thread alone; PERF_CG: perf's call-graph option, -g by default).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${PROGRAM:-build/release/desktop/quibc-desktop}
[ -x "$program" ] || { echo "caret_idle.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${KEEP_WORK:-}" ]; then echo "caret_idle.sh: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=bench/window_pair.sh
source bench/window_pair.sh

bench_display
export LIBGL_ALWAYS_SOFTWARE=1

bench_c_pair
# The pair in a folder of its own: the session watches the folder of the
# files it compares, and the frame trace and perf's output written beside
# them would wake its watcher and coordinator at every write.
mkdir "$work/pair"
mv "$work/left.c" "$work/right.c" "$work/pair/"

stop() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

# CPU ticks of the process (or one of its threads) so far.
ticks() { awk '{print $14 + $15}' "$1"; }
frames() { grep -c '^frame-trace' "$work/trace-c4mib.txt" || true; }

dump="$work/dump.json"
bench_start c4mib "$work/pair/left.c" "$work/pair/right.c" "$dump"
first=$(wait_spot "$dump" any) || { echo "caret_idle.sh: the pair never showed"; exit 1; }
row=""
if [ "${first%% *}" = row ]; then
  row=${first#* }
  sleep 2
  xdotool mousemove --window "$win" --sync $row click 1
  sleep 0.3
  xdotool key space
fi
text_at=$(wait_spot "$dump" text) || { echo "caret_idle.sh: the pair never opened"; exit 1; }
stop

bench_start c4mib "$work/pair/left.c" "$work/pair/right.c"
sleep 8
if [ -n "$row" ]; then
  xdotool mousemove --window "$win" --sync $row click 1
  sleep 0.3
  xdotool key space
  sleep 4
fi
xdotool mousemove --window "$win" --sync $text_at
xdotool click --repeat 2 --delay 80 1
sleep 2

hz=$(getconf CLK_TCK)
measure() {  # label, seconds, stat file, action...
  local label=$1 secs=$2 stat=$3
  shift 3
  local t0 f0 t1 f1 perf_pid=""
  if [ -n "${PERF:-}" ]; then
    perf record ${PERF_CG:--g} ${PERF_SCOPE:--p} "$app" -o "$work/$label.perf" -- sleep "$secs" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  local s0 s1
  s0=$(date +%s.%N); t0=$(ticks "$stat"); f0=$(frames)
  "$@"
  t1=$(ticks "$stat"); f1=$(frames); s1=$(date +%s.%N)
  [ -n "$perf_pid" ] && wait "$perf_pid" || true
  python3 -c "w = $s1 - $s0; print('$label: %.1f %% of a core, %d frames in %.1f s' % (100.0 * ($t1 - $t0) / $hz / w, $f1 - $f0, w))"
  if [ -n "${PERF:-}" ]; then
    perf report -i "$work/$label.perf" --no-children --stdio --sort ${PERF_SORT:-dso,symbol} --percent-limit 1 -g none 2>/dev/null \
      | grep -v "^$" | grep -v "^#" | sed "s/  */ /g" | cut -c1-150 | head -40 || true
  fi
}

measure caret-idle 10 "/proc/$app/stat" sleep 10
scroll() {
  xdotool click --repeat 50 --delay 50 5
  xdotool click --repeat 50 --delay 50 4
}
measure scroll 5 "/proc/$app/task/$app/stat" scroll
stop
