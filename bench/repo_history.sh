#!/usr/bin/env bash
# The history walker against git on one repository of 100,000 commits over
# 20 branches with a merge every 50 commits, packed; warm cache, medians of 7:
# - Repository::walker and request(400) to the first batch, with a graph from
#   `git commit-graph write --reachable` (goal: at most 100 ms) and without
#   one, beside `git log --oneline | head -400` and
#   `git log --date-order --oneline | head -400`;
# - the whole history in requests of 400 beside
#   `git rev-list --date-order --all | wc -l` (goal with the graph: at most 1.5x),
#   and, reported only, beside a `git log` that reads the same fields as we do.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${REPO_WALK_BENCH:-build/release/bench/repo_walk_bench}
[ -x "$bin" ] || { echo "repo_history.sh: build the release target repo_walk_bench first"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-walkbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" GIT_CONFIG_NOSYSTEM=1
repo="$work/repo"
git init -q -b main "$repo"
python3 - <<'PY' | git -C "$repo" fast-import --quiet
# Commit i lands on branch i % 20 (0 is main); every 50th is a merge of the
# next topic branch into main, so main reaches nearly the whole history.
import sys
out = sys.stdout.buffer
branches = 20
tips = {}
t = 1600000000
for i in range(1, 100_001):
    merge = i % 50 == 0
    b = 0 if merge or i <= branches else i % branches
    ref = b"refs/heads/main" if b == 0 else b"refs/heads/topic%02d" % b
    parent = tips.get(b, tips.get(0))
    t += 60 + (i * 7919) % 50
    msg = b"change %d on branch %d\n" % (i, b)
    body = b"%d\n" % i
    out.write(b"commit %s\nmark :%d\ncommitter B <b@example.com> %d +0000\ndata %d\n%s" % (ref, i, t, len(msg), msg))
    if parent:
        out.write(b"from :%d\n" % parent)
    if merge:
        other = tips.get(1 + (i // 50) % (branches - 1))
        if other:
            out.write(b"merge :%d\n" % other)
    out.write(b"M 100644 inline f%02d.txt\ndata %d\n%s\n" % (b, len(body), body))
    tips[b] = i
PY
git -C "$repo" repack -adq
git -C "$repo" rev-list --all | wc -l | sed 's/^/commits: /'
git -C "$repo" rev-list main | wc -l | sed 's/^/reachable from main: /'

median() {  # hyperfine's JSON: the median of each command, in ms
  python3 -c 'import json,sys; [print("%s: median %.1f ms" % (r["command"], r["median"]*1000)) for r in json.load(open(sys.argv[1]))["results"]]' "$1"
}
ours() {  # the bench program's medians, in ms
  QUIBRA_WALK_REPO="$repo" "$bin" --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; [print("%s: median %.1f ms" % (b["run_name"], b["real_time"])) for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"]'
}
gits() {
  hyperfine -w 1 -r 7 --export-json "$work/git.json" \
    "git -C $repo log --oneline | head -400" \
    "git -C $repo log --date-order --oneline | head -400" \
    "git -C $repo rev-list --date-order --all | wc -l" \
    "git -C $repo log --date-order --all --format='%H %P %an %ae %ct %s' | wc -l" > /dev/null
  median "$work/git.json"
}

echo "== with the commit-graph"
git -C "$repo" commit-graph write --reachable
ours
gits
echo "== without a commit-graph"
rm -rf "$repo/.git/objects/info/commit-graph" "$repo/.git/objects/info/commit-graphs"
ours
gits
