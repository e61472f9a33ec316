#!/usr/bin/env bash
# Reloads of the git and ZIP providers after a change against git and unzip
# doing the matching work, on one repository of 100,000 files in 10,000
# folders and one archive of 100,000 members (release build, medians of 5):
#   quick test after a file of the git folder changed (goal <= 1 ms)
#   index reload with its change list after `git add` vs `git diff --cached --name-status` (goal <= 1.0x)
#   HEAD reload after a commit vs `git ls-tree -r -l HEAD` (goal <= 1.2x), `git diff-tree` beside it
#   GitDiff::between of two 100,000-entry readings (goal <= 20 ms)
#   a save into the index (git's two runs and the reload) vs `git add` of the same file (goal <= 1.5x)
#   archive re-read and diffed vs `unzip -Z1` listing it (goal <= 1.0x)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${WATCH_RELOAD:-build/release/bench/watch_reload}
[ -x "$bench" ] || { echo "git_watch.sh: build the release preset first (target watch_reload)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quibra-gitwatch-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=B GIT_AUTHOR_EMAIL=b@example.com \
  GIT_COMMITTER_NAME=B GIT_COMMITTER_EMAIL=b@example.com
repo="$work/repo"
git init -q -b main "$repo"
python3 - <<'PY' | git -C "$repo" fast-import --quiet
import sys
out = sys.stdout.buffer
files = []
for i in range(100_000):
    body = b"line of file %d\n" % i * (1 + i % 20)
    out.write(b"blob\nmark :%d\ndata %d\n%s\n" % (i + 1, len(body), body))
    files.append(b"d%03d/e%02d/f%06d.txt" % (i % 100, (i // 100) % 100, i))
out.write(b"commit refs/heads/main\ncommitter B <b@example.com> 1700000000 +0000\ndata 4\nbig\n")
for i, f in enumerate(files):
    out.write(b"M 100644 :%d %s\n" % (i + 1, f))
out.write(b"\n")
PY
git -C "$repo" gc -q
git -C "$repo" reset -q
file=d000/e00/f000000.txt
git -C "$repo" checkout -q HEAD -- "$file"
python3 - "$work" <<'PY'
import sys, zipfile
for name, changed in (("a.zip", b"first"), ("b.zip", b"second, longer")):
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w") as z:
        for i in range(100_000):
            data = changed if i == 500 else b"member %d\n" % i
            z.writestr(zipfile.ZipInfo("d%03d/e%02d/m%06d.txt" % (i % 100, (i // 100) % 100, i), (2000, 1, 1, 0, 0, 0)), data)
PY
cp "$work/a.zip" "$work/shown.zip"

echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "repository: $(git -C "$repo" ls-files | wc -l) files; archive: $(unzip -Z1 "$work/a.zip" | wc -l) members"

# Median of 5 runs of a peer command, in ms.
peer() {
  hyperfine -N -w 2 -r 5 --export-json "$work/peer.json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.3f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/peer.json"
}
median() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p'; }
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

"$bench" quick "$repo" :
"$bench" quick "$repo" main

add_line=$("$bench" add "$repo" "$file"); echo "$add_line"
diff_cached=$(peer "git -C $repo diff --cached --name-status")
echo "git diff --cached --name-status: median $diff_cached ms; ratio $(ratio "$(echo "$add_line" | median)" "$diff_cached")"

commit_line=$("$bench" commit "$repo" "$file"); echo "$commit_line"
ls_tree=$(peer "git -C $repo ls-tree -r -l HEAD")
diff_tree=$(peer "git -C $repo diff-tree -r HEAD~1 HEAD")
echo "git ls-tree -r -l HEAD: median $ls_tree ms; ratio $(ratio "$(echo "$commit_line" | median)" "$ls_tree")"
echo "git diff-tree -r HEAD~1 HEAD: median $diff_tree ms"

"$bench" between "$repo"

save_line=$("$bench" save "$repo" "$file"); echo "$save_line"
git_add=$(hyperfine -N -w 2 -r 5 --prepare "sh -c 'echo more >> $repo/$file'" --export-json "$work/peer.json" \
  "git -C $repo add -- $file" >/dev/null 2>&1 &&
  python3 -c 'import json,sys; print("%.3f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/peer.json")
echo "git add of the same file: median $git_add ms; ratio $(ratio "$(echo "$save_line" | median)" "$git_add")"

zip_line=$("$bench" zip "$work/shown.zip" "$work/a.zip" "$work/b.zip"); echo "$zip_line"
unzip_list=$(peer "unzip -Z1 $work/shown.zip")
echo "unzip -Z1: median $unzip_list ms; ratio $(ratio "$(echo "$zip_line" | median)" "$unzip_list")"
