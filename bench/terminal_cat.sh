#!/usr/bin/env bash
# A flood of output through the desktop's terminal against xterm: `cat` of a
# generated 100 MB file of 100-character lines (ASCII and UTF-8) in a grid of
# about 200 x 50 cells, timed by the shell itself between two stamps. The two
# alternate, one warm-up each, then RUNS timed runs each (default 5). During
# our runs the program's trace gives the longest frame and the longest hold of
# the terminal's lock by the parse. Last, a Ctrl+C one second into a flood:
# how long until `cat` is gone. Needs the release build; a private Xvfb with
# openbox.
#   bench/terminal_cat.sh
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/desktop/quibc-desktop
[ -x "$program" ] || { echo "terminal_cat.sh: build the release preset first"; exit 1; }
command -v xterm >/dev/null || { echo "terminal_cat.sh: xterm is missing (scripts/setup installs it)"; exit 1; }
runs=${RUNS:-5}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Hosted shells outlive the program; those of this run's runtime folder end here.
  for e in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$e" | grep -qx "XDG_RUNTIME_DIR=$work/run"; then
      p=${e#/proc/}; kill -9 "${p%/environ}" 2>/dev/null || true
    fi
  done
  if [ -n "${KEEP_WORK:-}" ]; then echo "terminal_cat.sh: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=bench/window_pair.sh
source bench/window_pair.sh
# Room for a 200 x 50 grid under the window's chrome.
SCREEN=2600x1800 bench_display
export LIBGL_ALWAYS_SOFTWARE=1

flood="$work/flood.txt"
python3 - "$flood" <<'PY'
import sys
ascii_line = "".join(chr(0x21 + (i * 7) % 94) for i in range(99))
utf8_line = ("äöü €ĳ ÿ ωψ жэ " * 7)[:99]
out, size, n = [], 0, 0
while size < 100_000_000:
    line = (ascii_line if n % 2 == 0 else utf8_line) + "\n"
    out.append(line)
    size += len(line.encode())
    n += 1
open(sys.argv[1], "w", encoding="utf-8").write("".join(out))
PY
mkdir -p "$work/empty-left" "$work/empty-right" "$work/profile" "$work/run" "$work/data"
chmod 700 "$work/run"
cat >"$work/profile/settings.json" <<'JSON'
{"terminal": {"shell": {"program": "bash", "args": ["--norc", "--noprofile"]}, "shell_integration": false}}
JSON
echo '{"panel_fraction": 0.85}' >"$work/profile/layout.json"
mkfifo "$work/jig"
QUIBC_PROFILE_DIR="$work/profile" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" PS1='$ ' \
  QUIBRA_JIG_REQUESTS="$work/jig" QUIBRA_FRAME_TRACE=1 \
  "$program" "$work/empty-left" "$work/empty-right" 2>"$work/trace.txt" &
app=$!
pids+=($app)
win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
xdotool windowmove "$win" 0 0 windowsize --sync "$win" 1500 950
sleep 1
echo "request terminal_panel_requested" >"$work/jig"
sleep 2

# Raised, and a click on the grid gives it the keyboard back.
raise_ours() {
  xdotool windowactivate --sync "$win"
  read -r gw gh < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  xdotool mousemove --window "$win" "$((gw / 2))" "$((gh * 9 / 10))" click 1
  sleep 0.3
}
typeline() { xdotool type --delay 5 "$1"; xdotool key Return; }
# Waits for a file to hold `n` lines.
wait_lines() {
  for _ in $(seq 6000); do
    [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "terminal_cat.sh: timed out waiting for $1"; exit 1
}
size_now() {
  rm -f "$work/size"
  typeline "stty size > $work/size.tmp && mv $work/size.tmp $work/size"
  wait_lines "$work/size" 1
  cat "$work/size"
}

# The window sized so the grid comes near 200 x 50: two sizes give the cell.
raise_ours
read -r l0 c0 <<<"$(size_now)"
xdotool windowsize --sync "$win" 1300 850
sleep 1
raise_ours
read -r l1 c1 <<<"$(size_now)"
cw=$(python3 -c "print(200 / max($c0 - $c1, 1))")
lh=$(python3 -c "print(100 / max($l0 - $l1, 1))")
w=$(python3 -c "print(round(1300 + (200 - $c1) * $cw + $cw / 2))")
h=$(python3 -c "print(round(850 + (50 - $l1) * $lh + $lh / 2))")
xdotool windowsize --sync "$win" "$w" "$h"
sleep 1
raise_ours
read -r lines columns <<<"$(size_now)"
echo "our grid: $columns x $lines (window $w x $h); xterm: 200 x 50"

ours="$work/ours.times"
theirs="$work/xterm.times"
: >"$ours"
: >"$theirs"
stamp='$(date +%s%N)'
run_ours() {
  local n=$(( $(wc -l <"$ours") + 1 ))
  typeline "clear; t0=$stamp; cat $flood; t1=$stamp; echo \$(( (t1 - t0) / 1000000 )) >> $ours"
  wait_lines "$ours" "$n"
}
run_xterm() {
  local n=$(( $(wc -l <"$theirs") + 1 ))
  xterm -geometry 200x50+0+0 -e bash --norc --noprofile -c \
    "t0=$stamp; cat $flood; t1=$stamp; echo \$(( (t1 - t0) / 1000000 )) >> $theirs" &
  wait_lines "$theirs" "$n"
  wait $! 2>/dev/null || true
}

raise_ours
run_ours
run_xterm
sed -i 1d "$ours" "$theirs"
trace_from=$(wc -l <"$work/trace.txt")
for _ in $(seq "$runs"); do
  raise_ours
  run_ours
  run_xterm
done
during="$work/trace-runs.txt"
tail -n +"$((trace_from + 1))" "$work/trace.txt" >"$during"

# Ctrl+C one second into a flood: the time from the key to `cat` gone.
raise_ours
typeline "cat $flood"
sleep 1
pid=$(pgrep -n -f "^cat $flood\$" || true)
[ -n "$pid" ] || { echo "terminal_cat.sh: cat was not running a second in"; exit 1; }
t0=$(date +%s%N)
xdotool key ctrl+c
while kill -0 "$pid" 2>/dev/null; do sleep 0.002; done
t1=$(date +%s%N)
interrupt=$(( (t1 - t0) / 1000000 ))

python3 - "$ours" "$theirs" "$during" "$interrupt" "$work/trace.txt" <<'PY'
import statistics, sys
ours = [int(x) for x in open(sys.argv[1]).read().split()]
theirs = [int(x) for x in open(sys.argv[2]).read().split()]
frames, holds = [], []
for line in open(sys.argv[3], errors="replace"):
    f = line.split()
    if len(f) >= 4 and f[0] == "frame-trace":
        frames.append(int(f[3]) / 1e6)
# Only each new longest hold is traced: the whole trace, warm-up included.
for line in open(sys.argv[5], errors="replace"):
    f = line.split()
    if len(f) >= 2 and f[0] == "terminal-hold-trace":
        holds.append(int(f[1]) / 1e6)
mo, mt = statistics.median(ours), statistics.median(theirs)
print(f"ours:  {ours} ms, median {mo} ms ({100 / (mo / 1000):.1f} MB/s)")
print(f"xterm: {theirs} ms, median {mt} ms ({100 / (mt / 1000):.1f} MB/s)")
print(f"ratio (ours / xterm): {mo / mt:.2f}  (goal <= 1.0)")
print(f"longest frame during our runs: {max(frames) if frames else float('nan'):.1f} ms over {len(frames)} frames  (goal <= 50)")
print(f"longest hold of the terminal lock by the parse, warm-up included: {max(holds) if holds else float('nan'):.2f} ms  (goal <= 5)")
print(f"Ctrl+C a second into a flood: cat gone after {sys.argv[4]} ms  (goal <= 200)")
PY
