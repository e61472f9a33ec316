#!/usr/bin/env bash
# quibc A B handed to a running primary (the tests' stand-in desktop), 100
# runs: the whole process, start-up, path check, search, connect and
# exchange. Needs the release build and hyperfine.
#   bench/handoff.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100}
build=${BUILD_DIR:-build/release}
tool=$build/cli_main/quibc
standin=$build/cli/quibc_desktop_standin
[ -x "$tool" ] && [ -x "$standin" ] ||
  { echo "handoff.sh: build the release preset first (targets quibc and quibc_desktop_standin)"; exit 1; }
work=$(mktemp -d)
primary=
trap '[ -n "$primary" ] && kill "$primary"; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/run" "$work/A" "$work/B"
cp "$tool" "$work/bin/quibc"
cp "$standin" "$work/bin/quibc-desktop"
printf 'mode accept\n' >"$work/control"
export XDG_RUNTIME_DIR=$work/run QUIBC_STANDIN_CONTROL=$work/control QUIBC_STANDIN_LOG=/dev/null
"$work/bin/quibc-desktop" &
primary=$!
for _ in $(seq 100); do
  [ -n "$(find "$work/run" -name '*.sock' 2>/dev/null)" ] && break
  sleep 0.05
done
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/t.json" \
  -n "quibc A B (handed off)" "$work/bin/quibc $work/A $work/B" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log"; exit 1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/t.json" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"][0]
t = sorted(x * 1000 for x in r["times"])
p90 = t[int(round(0.9 * (len(t) - 1)))]
print("| runs | median ms | 90th percentile ms | min ms | max ms |")
print("|---:|---:|---:|---:|---:|")
print("| %d | %.1f | %.1f | %.1f | %.1f |" % (len(t), statistics.median(t), p90, t[0], t[-1]))
PY
