#!/usr/bin/env bash
# Recursive listing of one large revision with sizes: the git provider
# (open plus every listing) against `git ls-tree -r -l` on the same packed
# repository of 100,000 files in 2,000 folders; also the listing as a
# comparison makes it (BM_GitScan: folders of a level listed in parallel).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${GIT_FS_BENCH:-build/release/bench/git_fs_bench}
[ -x "$bench" ] || { echo "git_fs.sh: build the release preset first"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-gitbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" GIT_CONFIG_NOSYSTEM=1
git init -q -b main "$work/repo"
python3 - "$work/repo" <<'PY' | git -C "$work/repo" fast-import --quiet
import sys, random
random.seed(7)
out = sys.stdout.buffer
files = []
for i in range(100_000):
    body = b"line %d of file %d\n" % (i, i) * random.randint(1, 40)
    out.write(b"blob\nmark :%d\ndata %d\n%s\n" % (i + 1, len(body), body))
    files.append(b"d%02d/e%03d/f%06d.txt" % (i % 40, (i // 40) % 50, i))
out.write(b"commit refs/heads/main\ncommitter B <b@example.com> 1700000000 +0000\ndata 4\nbig\n")
for i, f in enumerate(files):
    out.write(b"M 100644 :%d %s\n" % (i + 1, f))
out.write(b"\n")
PY
git -C "$work/repo" gc -q
echo "cores: $(nproc)"
QUIBRA_BENCH_REPO="$work/repo" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true |
  grep -E 'median|entries|files'
hyperfine -N -w 2 -r 10 "git -C $work/repo ls-tree -r -l HEAD" 2>/dev/null | grep -E 'Time|Range'
