#!/usr/bin/env bash
# Two real trees that nobody here wrote: consecutive releases of a set of
# large npm packages, unpacked side by side, one folder per package, the
# older release on the left. About 72,000 files and 180 MB of contents a side.
#   bench/npm_trees.sh DIR      (makes DIR/left and DIR/right; kept if there)
# Needs npm and network access to the npm registry.
set -euo pipefail
dir=${1:?usage: npm_trees.sh DIR}
# name, older release, newer release
packages=(
  "@mui/icons-material 7.3.10 7.3.11"
  "@fluentui/svg-icons 1.1.340 1.1.341"
  "date-fns 4.3.0 4.4.0"
  "monaco-editor 0.57.0 0.58.0"
  "typescript 5.9.2 5.9.3"
)
if [ -f "$dir/.complete" ]; then
  echo "npm_trees.sh: $dir is already made"
  exit 0
fi
command -v npm >/dev/null || { echo "npm_trees.sh: npm is not installed (scripts/setup installs it)"; exit 1; }
rm -rf "$dir/left" "$dir/right" "$dir/packs"
mkdir -p "$dir/left" "$dir/right" "$dir/packs"
for line in "${packages[@]}"; do
  read -r name old new <<<"$line"
  folder=${name//\//-}
  folder=${folder#@}
  for pair in "left $old" "right $new"; do
    read -r side version <<<"$pair"
    tarball=$(cd "$dir/packs" && npm pack --silent "$name@$version" | tail -1)
    mkdir -p "$dir/$side/$folder"
    tar -xzf "$dir/packs/$tarball" -C "$dir/$side/$folder" --strip-components=1
  done
done
rm -rf "$dir/packs"
touch "$dir/.complete"
for side in left right; do
  echo "$side: $(find "$dir/$side" -type f | wc -l) files, $(du -sh "$dir/$side" | cut -f1)"
done
