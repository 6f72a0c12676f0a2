#!/usr/bin/env bash
# Removes the files of an install manifest below DESTDIR, then each
# directory that packaging/install.sh noted as made by an install into the
# same DESTDIR/PREFIX and that is left empty; no directory that was there
# before the install.
# cmake --install writes the manifest with one path a line as it would be
# without DESTDIR, so a staged install and a live one from the same tree
# share it; DESTDIR says which of them goes. Nothing is removed when a path
# of the manifest lies outside PREFIX (the last install had another one).
#   packaging/uninstall.sh build/release/install_manifest.txt "$DESTDIR" /usr/local
set -euo pipefail
manifest=$1
destdir=${2%/}
prefix=${3%/}
top=$destdir$prefix

fail() {
  echo "uninstall: $*" >&2
  exit 1
}

[[ -f $manifest ]] || fail "$manifest not found: nothing was installed from this build"
files=()
while IFS= read -r file || [[ -n $file ]]; do
  [[ -n $file ]] || continue
  [[ $file == "$prefix"/* ]] ||
    fail "$file, in $manifest, is not below PREFIX $prefix: give the PREFIX of the last install; nothing removed"
  files+=("$file")
done <"$manifest"

removed=0
for file in "${files[@]}"; do
  target=$destdir$file
  if [[ -e $target || -L $target ]]; then
    rm -f -- "$target"
    echo "removed $target"
    removed=$((removed + 1))
  fi
done
((removed > 0)) || fail "none of the ${#files[@]} files of $manifest is under ${top:-/}: check PREFIX and DESTDIR"

# The directories the install made, the deepest first.
record=${manifest%/*}/install_directories.txt
[[ -f $record ]] || exit 0
made=$(awk -F '\t' -v top="$top" '$1 == top { print $2 }' "$record" | LC_ALL=C sort -r)
while IFS= read -r dir; do
  [[ -n $dir ]] || continue
  if rmdir -- "$dir" 2>/dev/null; then echo "removed $dir/"; fi
done <<<"$made"
awk -F '\t' -v top="$top" '$1 != top' "$record" >"$record.new"
mv "$record.new" "$record"
