#!/usr/bin/env bash
# Removes the files of an install manifest (cmake --install writes one
# absolute path a line), then each of their directories that is left empty,
# up to but not including TOP.
#   packaging/uninstall.sh build/release/install_manifest.txt /usr/local
set -euo pipefail
manifest=$1
top=${2%/}

if [[ ! -f $manifest ]]; then
  echo "uninstall: $manifest not found: nothing was installed from this build" >&2
  exit 1
fi
while IFS= read -r file || [[ -n $file ]]; do
  [[ -n $file ]] || continue
  if [[ -e $file || -L $file ]]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
  dir=${file%/*}
  while [[ $dir == "$top"/* ]] && rmdir -- "$dir" 2>/dev/null; do
    echo "removed $dir/"
    dir=${dir%/*}
  done
done <"$manifest"
