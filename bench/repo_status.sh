#!/usr/bin/env bash
# The repository engine against git on the same repositories, whole runs,
# warm cache, medians of 5:
# - status of a 100,000-file work tree with 100 files modified and 100
#   untracked, against `git status --porcelain=v1` (goal: at most 2.0x);
# - the ref snapshot of 2,000 branches, each one commit ahead of and one
#   behind its upstream, and 20,000 tags, against `git branch -vv`
#   (goal: at most 1.5x);
# - a status of 300,000 untracked files stopped at 50,000 changes against
#   the full reading (goal: under a third of its time).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${REPO_STATUS_BENCH:-build/release/bench/repo_status}
[ -x "$bin" ] || { echo "repo_status.sh: build the release preset first"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-repobench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=B GIT_AUTHOR_EMAIL=b@example.com \
  GIT_COMMITTER_NAME=B GIT_COMMITTER_EMAIL=b@example.com

median() {  # hyperfine's JSON: the median of each command, in ms
  python3 -c 'import json,sys; [print("%s: median %.1f ms" % (r["command"], r["median"]*1000)) for r in json.load(open(sys.argv[1]))["results"]]' "$1"
}
ratio() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("ratio %.2fx" % (r[0]["median"]/r[1]["median"]))' "$1"
}

# ---- status
tree="$work/tree"
git init -q -b main "$tree"
python3 - <<'PY' | git -C "$tree" fast-import --quiet
import sys
out = sys.stdout.buffer
for i in range(100_000):
    body = b"line of file %d\n" % i
    out.write(b"blob\nmark :%d\ndata %d\n%s\n" % (i + 1, len(body), body))
out.write(b"commit refs/heads/main\ncommitter B <b@example.com> 1700000000 +0000\ndata 5\ntree\n")
for i in range(100_000):
    out.write(b"M 100644 :%d d%02d/e%02d/f%06d.txt\n" % (i + 1, i % 50, (i // 50) % 40, i))
out.write(b"\n")
PY
git -C "$tree" reset -q --hard
sleep 1.1  # no entry is racily clean, for either reader
git -C "$tree" status --porcelain=v1 > /dev/null
# 100 distinct tracked files modified, 100 new files
for i in $(seq 0 99); do
  n=$((i * 997 % 100000)); f=$(printf "d%02d/e%02d/f%06d.txt" $((n % 50)) $(((n / 50) % 40)) $n)
  echo changed >> "$tree/$f"
  echo new > "$tree/d$(printf %02d $((i % 50)))/new$i.txt"
done
echo "cores: $(nproc)"
"$bin" status "$tree"
git -C "$tree" status --porcelain=v1 | cut -c1-2 | sort | uniq -c | tr '\n' ' '; echo
hyperfine -N -w 2 -r 5 --export-json "$work/status.json" \
  "$bin status $tree" "git -C $tree status --porcelain=v1" > /dev/null
median "$work/status.json"; ratio "$work/status.json"

# ---- stopped status
wide="$work/wide"
git init -q -b main "$wide"
git -C "$wide" commit -q --allow-empty -m base
python3 - "$wide" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(300):
    p = os.path.join(root, "u%03d" % d)
    os.mkdir(p)
    for f in range(1000):
        open(os.path.join(p, "f%04d" % f), "w").close()
PY
"$bin" status "$wide" 50000
"$bin" status "$wide" 1000000
hyperfine -N -w 1 -r 5 --export-json "$work/stop.json" \
  "$bin status $wide 50000" "$bin status $wide 1000000" > /dev/null
median "$work/stop.json"; ratio "$work/stop.json"
rm -rf "$wide"

# ---- refs
refs="$work/refs"
git init -q -b main "$refs"
python3 - <<'PY' | git -C "$refs" fast-import --quiet
import sys
out = sys.stdout.buffer
def commit(ref, mark, parent, msg, t):
    out.write(b"commit %s\nmark :%d\ncommitter B <b@example.com> %d +0000\ndata %d\n%s\n" % (ref, mark, t, len(msg), msg))
    if parent: out.write(b"from :%d\n" % parent)
    out.write(b"\n")
commit(b"refs/heads/main", 1, 0, b"base", 1700000000)
for i in range(2000):
    commit(b"refs/heads/b%04d" % i, 10 + 2 * i, 1, b"local %d" % i, 1700000001 + i)
    commit(b"refs/remotes/origin/b%04d" % i, 11 + 2 * i, 1, b"upstream %d" % i, 1700000001 + i)
for i in range(20000):
    target = 10 + (i % 4000)
    if i % 4 == 0:
        out.write(b"tag a%05d\nfrom :%d\ntagger B <b@example.com> 1700000000 +0000\ndata 3\ntag\n" % (i, target))
    else:
        out.write(b"reset refs/tags/t%05d\nfrom :%d\n\n" % (i, target))
PY
python3 - "$refs/.git/config" <<'PY'
import sys
with open(sys.argv[1], "a") as f:
    f.write('[remote "origin"]\n\turl = ../none\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n')
    for i in range(2000):
        f.write('[branch "b%04d"]\n\tremote = origin\n\tmerge = refs/heads/b%04d\n' % (i, i))
PY
git -C "$refs" pack-refs --all
git -C "$refs" reset -q --hard main
"$bin" refs "$refs"
git -C "$refs" branch -vv | grep -c 'ahead 1, behind 1'
hyperfine -N -w 2 -r 5 --export-json "$work/refs.json" \
  "$bin refs $refs" "git -C $refs branch -vv" > /dev/null
median "$work/refs.json"; ratio "$work/refs.json"
