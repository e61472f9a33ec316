#!/usr/bin/env bash
# Resident memory of a folder comparison in the desktop program: the release
# quibc-desktop opens a pair in a real window (a private Xvfb with openbox),
# the jig tells when the comparison has its verdict, and once the resident
# size holds still it is read from /proc: the whole (VmRSS), its anonymous,
# file and shared parts, and the heap's share (the main heap and the other
# anonymous mappings of more than 1 MiB, which are the threads' heaps and
# large blocks). The same on the two example folders; the difference over
# the number of file pairs (relative file paths on either side) is the
# figure per file pair. Medians of RUNS starts of each.
#   [PROGRAM=other/quibc-desktop] bench/desktop_memory.sh LEFT RIGHT [RUNS]
# With no pair, the npm release trees of bench/npm_trees.sh (made in the
# bench cache folder if missing; QUIBRA_BENCH_CACHE moves it).
# WRAP puts a profiler in front of the program, "{}" in it standing for the
# start ("examples-1", "pair-1", ...), e.g.
#   WRAP="heaptrack -o /some/dir/{}" bench/desktop_memory.sh LEFT RIGHT 1
# (the heap's start setting is then given in the environment, so the program
# does not start itself again under the profiler). Under WRAP the program is
# killed once settled, so what the profile finds still allocated at its end
# ("leaked") is what the settled program holds.
# BENCH_DISPLAY_FROM is the first display number tried (default 90).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${PROGRAM:-$PWD/build/release/desktop/quibc-desktop}
[ -x "$program" ] || { echo "desktop_memory.sh: build the release preset first ($program)"; exit 1; }
if [ $# -ge 2 ]; then
  left=$(realpath "$1")
  right=$(realpath "$2")
  runs=${3:-3}
else
  cache=${QUIBRA_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quibra-bench}
  bench/npm_trees.sh "$cache/npm-trees" >/dev/null
  left=$cache/npm-trees/left
  right=$cache/npm-trees/right
  runs=${1:-3}
fi
examples_left=$PWD/examples/left
examples_right=$PWD/examples/right

work=$(mktemp -d /tmp/quibra-memory-XXXXXX)
pids=()
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/window_pair.sh
source bench/window_pair.sh
bench_display

# The file pairs: relative file paths on either side.
pairs_of() {
  sort -u <(cd "$1" && find . -type f) <(cd "$2" && find . -type f) | wc -l
}

# The tabs the jig writes: "xid active verdict link" a line; a verdict of 1
# or 2 is a comparison come to its end (scan and statuses complete).
verdict_of() {
  local out=$1/tabs.txt
  rm -f "$out"
  timeout 5 sh -c 'echo "tabs $1" >"$2"' sh "$out" "$1/jig" || return 1
  for _ in $(seq 100); do [ -f "$out" ] && break; sleep 0.05; done
  [ -f "$out" ] && awk '$2 == 1 { print $3 }' "$out"
}

# "rss anon file shmem heap" in KiB, from /proc.
resident_of() {
  python3 - "$1" <<'PY'
import sys
pid = sys.argv[1]
status = {}
for line in open(f"/proc/{pid}/status"):
    k, _, v = line.partition(":")
    status[k] = v.split()[0] if v.split() else "0"
heap, name, size = 0, None, 0
for line in open(f"/proc/{pid}/smaps"):
    words = line.split()
    if "-" in words[0] and len(words) >= 5 and ":" not in words[0]:
        lo, hi = (int(x, 16) for x in words[0].split("-"))
        size = hi - lo
        name = words[5] if len(words) > 5 else ""
    elif words[0] == "Rss:" and (name == "[heap]" or (name == "" and size > 1 << 20)):
        heap += int(words[1])
print(status["VmRSS"], status["RssAnon"], status["RssFile"], status["RssShmem"], heap)
PY
}

# One start on a pair: prints "rss anon file shmem heap settled_s".
measure() {
  local l=$1 r=$2 tag=$3 run=$work/run
  rm -rf "$run"
  mkdir -p "$run/profile" "$run/home" "$run/xdg" "$run/dumps"
  chmod 700 "$run/xdg"
  echo "{}" >"$run/profile/settings.json"
  mkfifo "$run/jig"
  local -a env=(HOME="$run/home" XDG_RUNTIME_DIR="$run/xdg" QUIBC_PROFILE_DIR="$run/profile"
    QUIBRA_ELEMENT_DUMP="$run/dumps/elements.json" QUIBRA_JIG_REQUESTS="$run/jig" QUIBC_JIG=1)
  local -a wrap=()
  if [ -n "${WRAP:-}" ]; then
    read -r -a wrap <<<"${WRAP//\{\}/$tag}"
    env+=(GLIBC_TUNABLES=glibc.malloc.tcache_count=1024:glibc.malloc.top_pad=67108864:glibc.malloc.trim_threshold=268435456)
  fi
  local t0
  t0=$(date +%s.%N)
  env "${env[@]}" "${wrap[@]}" "$program" "$l" "$r" >"$run/out.txt" 2>&1 &
  app=$!
  for _ in $(seq 600); do
    [ -e "$run/dumps/elements.json" ] && break
    sleep 0.1
  done
  local verdict=""
  for _ in $(seq 1200); do
    verdict=$(verdict_of "$run" || true)
    [ "$verdict" = 1 ] || [ "$verdict" = 2 ] && break
    sleep 0.1
  done
  [ "$verdict" = 1 ] || [ "$verdict" = 2 ] || { echo "desktop_memory.sh: no verdict on $l" >&2; cat "$run/out.txt" >&2; exit 1; }
  local settled
  settled=$(echo "$(date +%s.%N) - $t0" | bc)
  # The resident size holds still: two readings a second apart within 256 KiB.
  local pid=$app
  if [ -n "${WRAP:-}" ]; then pid=$(pgrep -n -P "$app" -f quibc-desktop || echo "$app"); fi
  local before now
  before=$(resident_of "$pid" | cut -d' ' -f1)
  for _ in $(seq 30); do
    sleep 1
    now=$(resident_of "$pid" | cut -d' ' -f1)
    [ $((now > before ? now - before : before - now)) -le 256 ] && break
    before=$now
  done
  echo "$(resident_of "$pid") $settled"
  if [ -n "${WRAP:-}" ]; then kill -KILL "$pid"; else kill "$pid"; fi
  wait "$app" 2>/dev/null || true
  app=""
}

# Medians, field by field, of the runs' lines.
median() {
  python3 -c '
import sys, statistics
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip()]
print(" ".join("%g" % statistics.median(c) for c in zip(*rows)))'
}

echo "$(nproc) cores, pinned to: $(taskset -pc $$ | sed "s/.*: //"); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
n=$(pairs_of "$left" "$right")
echo "data: $(find "$left" -type f | wc -l) and $(find "$right" -type f | wc -l) files, $n file pairs"
small=() large=()
for i in $(seq "$runs"); do
  small+=("$(measure "$examples_left" "$examples_right" "examples-$i")")
  large+=("$(measure "$left" "$right" "pair-$i")")
  echo "run $i: examples ${small[-1]}; pair ${large[-1]}"
done
s=$(printf '%s\n' "${small[@]}" | median)
p=$(printf '%s\n' "${large[@]}" | median)
python3 - "$n" $s $p <<'PY'
import sys
n = int(sys.argv[1])
s = list(map(float, sys.argv[2:8]))
p = list(map(float, sys.argv[8:14]))
names = ["resident", "anonymous", "file", "shared", "heap"]
print("| medians | examples MiB | pair MiB | beyond the examples MiB | bytes per file pair |")
print("|---|---:|---:|---:|---:|")
for i, name in enumerate(names):
    d = p[i] - s[i]
    print("| %s | %.1f | %.1f | %.1f | %.0f |" % (name, s[i] / 1024, p[i] / 1024, d / 1024, d * 1024 / n))
print("settled after %.1f s (examples %.1f s)" % (p[5], s[5]))
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
