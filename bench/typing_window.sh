#!/usr/bin/env bash
# Typing in the real window: a pair opened side by side, edit mode entered on
# the right side by a double click, then 200 characters typed with xdotool,
# 100 ms apart. Each key is timed from the program's key event to the first
# presented frame that shows the text with that key's character (the
# program's QUIBRA_FRAME_TRACE lines). Two pairs: 4 MiB of C with syntax colour, and
# 100 MB of text. Uses a private Xvfb with openbox. Needs the release build.
#   [PROGRAM=path] bench/typing_window.sh [KEYS]
set -euo pipefail
cd "$(dirname "$0")/.."
keys=${1:-200}
program=${PROGRAM:-build/release/desktop/quibc-desktop}
[ -x "$program" ] || { echo "typing_window.sh: build the release preset first"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${KEEP_WORK:-}" ]; then echo "typing_window.sh: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
# shellcheck source=bench/window_pair.sh
source bench/window_pair.sh

bench_display

# The C pair: the same function repeated to 4 MiB, the right side with every
# 500th function's body changed. The text pair: text_edits.py's lines.
bench_c_pair
mkdir -p "$work/text"
python3 bench/text_edits.py "$work/text" --megabytes 100 --runs 1000 --seed 5

# Where to click comes from the element dump of a first start (spot_of).
# The dump is written every frame, which would load the timed run, so the
# timed start writes none and clicks the same places.


stop() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

# Key i of the typed text makes the edited side base + i + 1 bytes long (the
# frames note that length). Two latencies from the key event: to the first
# drawn frame that shows that length (built, laid out and painted into the
# scene), and to the end of that frame's GL work (glFinish), which on Xvfb is
# software rendering.
latencies() {
  python3 -c '
import sys
keys, frames, presents = [], [], []
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == "key-trace" and 0x20 <= int(f[2]) < 0x7f:  # the typed characters only
        keys.append(int(f[1]))
    elif f[0] == "frame-trace":
        frames.append((int(f[1]), int(f[2])))
    elif f[0] == "present-trace":
        presents.append(int(f[1]))
if not keys or not frames:
    sys.exit("no keys or frames traced")
before = [r for t, r in frames if t < keys[0]]
base = before[-1] if before else frames[0][1]
for i, k in enumerate(keys):
    shown = next((t for t, r in frames if t >= k and r >= base + i + 1), None)
    if shown is None:
        continue
    p = next((t for t in presents if t >= shown), shown)
    print("%.3f %.3f" % ((shown - k) / 1e6, (p - k) / 1e6))
'
}

summary() {
  python3 - "$@" <<'PY'
import sys
name, path, keys = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = [l.split() for l in open(path) if l.strip()]
if not rows:
    sys.exit(f"{name}: no key reached a frame")
def line(what, v):
    v = sorted(v)
    q = lambda p: v[min(len(v) - 1, int(p * len(v)))]
    return f"{what} p50 {q(0.5):.1f} ms, p99 {q(0.99):.1f} ms, max {v[-1]:.1f} ms"
print(f"{name}: {len(rows)} of {keys} keys shown; key to drawn frame {line('', [float(r[0]) for r in rows])}; "
      f"to presented frame {line('', [float(r[1]) for r in rows])}")
PY
}

# One run: the places found with a dumping start, then a timed start.
run() {
  local name=$1 left=$2 right=$3 dump="$work/dump-$1.json" row="" text_at="" first
  bench_start "$name" "$left" "$right" "$dump"
  first=$(wait_spot "$dump" any) || { echo "typing_window.sh: the $name pair never showed"; exit 1; }
  if [ "${first%% *}" = row ]; then
    row=${first#* }
    sleep 2
    xdotool mousemove --window "$win" --sync $row click 1
    sleep 0.3
    xdotool key space
  fi
  text_at=$(wait_spot "$dump" text) || { echo "typing_window.sh: the $name pair never opened"; exit 1; }
  stop

  bench_start "$name" "$left" "$right"
  local trace="$work/trace-$name.txt"
  # Settled: the comparison done, the colours in and the window still.
  sleep 8
  if [ -n "$row" ]; then
    xdotool mousemove --window "$win" --sync $row click 1
    sleep 0.3
    xdotool key space
    sleep 4
  fi
  # A double click enters edit mode; the keys go to the line's start.
  xdotool mousemove --window "$win" --sync $text_at
  xdotool click --repeat 2 --delay 80 1
  sleep 0.5
  xdotool key Home
  sleep 1
  local text
  text=$(python3 -c "print(('abcdefghij' * 100)[:$keys])")
  xdotool type --delay 100 "$text"
  sleep 2
  stop
  latencies <"$trace" >"$work/$name.ms"
  summary "$name" "$work/$name.ms" "$keys"
}

run c4mib "$work/left.c" "$work/right.c"
run text100mb "$work/text/old.txt" "$work/text/new.txt"
