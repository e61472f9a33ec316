# Shared by the window benchmarks: a private display, the 4 MiB C pair, and
# where to click in the opened pair, read from the element dump. Sourced;
# expects `work` (a scratch folder) and `pids` (processes to end) to be set.

# A private Xvfb with openbox; DISPLAY is set to it.
# A private Xvfb with openbox; SCREEN sets its size (default 1600x1000),
# BENCH_DISPLAY_FROM the first display number tried (default 90).
bench_display() {
  number=${BENCH_DISPLAY_FROM:-90}
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 "${SCREEN:-1600x1000}x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  export DISPLAY=":$number" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

# The C pair: the same function repeated to 4 MiB, the right side with every
# 500th function's body changed: $work/left.c and $work/right.c.
bench_c_pair() {
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
unit = ("/* Entry {n} */\nstatic int weight_{n}(const struct item *items, size_t n) {{\n  int s = 0;\n"
        "  for (size_t i = 0; i < n; i++) if (items[i].live) s += items[i].weight * {n};\n  return s;\n}}\n\n")
left, right, n, size = [], [], 0, 0
while size < 4 << 20:
    text = unit.format(n=n)
    left.append(text)
    right.append(text.replace("int s = 0;", "int s = 1;") if n % 500 == 0 else text)
    size += len(text)
    n += 1
open(f"{work}/left.c", "w").write("".join(left))
open(f"{work}/right.c", "w").write("".join(right))
PY
}

# Where to click: the right side's first text line of the opened pair, from
# the element dump; or, when the pair shows closed, its file row (opened by
# Space). Prints "text x y" or "row x y".
spot_of() {
  python3 - "$1" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
body, content, header = None, [], []
# Rows that show a fold band take no caret: a click there is not on text.
folded = set()
for e in d.get("elements", []):
    p = e["path"]
    if e["id"] == "aligned-fold-label" and "/aligned-body/" in p:
        folded.add(p[p.rfind("/aligned-body/") + 14:].split("/")[0])
for e in d.get("elements", []):
    p = e["path"]
    box = (e["x"], e["y"], e["width"], e["height"])
    if e["id"] == "aligned-body":
        body = box
    at = p.rfind("/aligned-body/")
    if at < 0:
        continue
    own = p[at + 14:]
    if "/" in own:
        continue
    if own.startswith("content-row-") and own not in folded:
        content.append(box)
    elif own.startswith("aligned-row["):
        header.append((own, box))
if body is None:
    sys.exit(1)
if len(content) >= 8:
    first = min(content, key=lambda b: b[1])
    print("text", int(body[0] + body[2] * 3 / 4), int(first[1] + first[3] / 2))
    sys.exit(0)
files = [b for own, b in header if int(own[len("aligned-row["):].split("]")[0]) % 3 == 1]
if not files:
    sys.exit(1)
b = min(files, key=lambda b: b[1])
print("row", int(b[0] + b[2] * 0.3), int(b[1] + b[3] / 2))
PY
}

# Waits until the dump shows a spot of that kind (or any, for "any");
# prints "x y", or "kind x y" for "any".
wait_spot() {
  local dump=$1 kind=$2 got=""
  for _ in $(seq 600); do
    sleep 0.5
    got=$(spot_of "$dump" || true)
    [ -z "$got" ] && continue
    if [ "$kind" = any ]; then echo "$got"; return 0; fi
    case "$got" in "$kind "*) echo "${got#* }"; return 0 ;; esac
  done
  return 1
}

# Starts $program on a pair, its profile and runtime folders fresh, the
# window at 0,0 and 1500 x 950; sets `app` and `win`. With a dump path it
# writes the element dump, without one it traces its keys and frames to
# $work/trace-NAME.txt.
bench_start() {
  local name=$1 left=$2 right=$3 dump=${4:-}
  local profile="$work/profile-$name" rt="$work/run-$name"
  rm -rf "$profile" "$rt"
  mkdir -p "$profile" "$rt"
  chmod 700 "$rt"
  if [ -n "$dump" ]; then
    QUIBC_PROFILE_DIR="$profile" XDG_RUNTIME_DIR="$rt" QUIBRA_ELEMENT_DUMP="$dump" \
      "$program" "$left" "$right" 2>/dev/null &
  else
    QUIBC_PROFILE_DIR="$profile" XDG_RUNTIME_DIR="$rt" QUIBRA_FRAME_TRACE=1 \
      "$program" "$left" "$right" 2>"$work/trace-$name.txt" &
  fi
  app=$!
  pids+=($app)
  # One size and place in both starts, so the dump's places hold in the
  # timed one; the dump's places are inside the window.
  win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
  xdotool windowmove "$win" 0 0 windowsize --sync "$win" 1500 950
  sleep 1
}
