#!/usr/bin/env bash
# Installs a build below DESTDIR/PREFIX with cmake --install and notes in
# BUILD/install_directories.txt which directories the install made, so that
# packaging/uninstall.sh removes those and no directory that was there
# before (/usr/local/bin, or /usr/local/man, a link on Debian).
#   packaging/install.sh build/release "$DESTDIR" /usr/local [--strip]
set -euo pipefail
build=$1
destdir=${2%/}
prefix=${3%/}
shift 3
top=$destdir$prefix
record=$build/install_directories.txt

directories() {
  if [[ -d $top ]]; then find "$top" -xdev -type d -print | LC_ALL=C sort; fi
}

# The directories above PREFIX that are not there yet, below DESTDIR.
made_above=()
dir=$top
while [[ $dir == "$destdir"/* && ! -e $dir ]]; do
  made_above+=("$dir")
  dir=${dir%/*}
done
before=$(directories)
DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" "$@"
after=$(directories)
{
  [[ ! -f $record ]] || cat "$record"
  for dir in "${made_above[@]}"; do printf '%s\t%s\n' "$top" "$dir"; done
  comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d' | while IFS= read -r dir; do
    printf '%s\t%s\n' "$top" "$dir"
  done
} | LC_ALL=C sort -u >"$record.new"
mv "$record.new" "$record"
