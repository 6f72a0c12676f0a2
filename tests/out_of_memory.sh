#!/usr/bin/env bash
# Runs a listhop built without sanitizers (which reserve more address space
# than any small limit gives) over three lists under address-space limits
# from too small to load it to enough: each run ends with 0, or with one
# line on stderr and 7 (203 while the work list is collected); every list
# is whole, old or new, and no work file is left.
#   out_of_memory.sh LISTHOP
set -euo pipefail
listhop=$1
fixture="$(dirname "$0")/fixtures/foobar.lst"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$listhop" - < "$fixture" > "$scratch/new"
mkdir "$scratch/lists"
ran=0 failed=0 codes=""
for limit in $(seq 3000 100 8000); do
  for name in a b c; do cp "$fixture" "$scratch/lists/$name.lst"; done
  set +e
  (ulimit -v "$limit"; exec "$listhop" "$scratch/lists/*.lst") > "$scratch/out" 2> "$scratch/err"
  rc=$?
  set -e
  # Too small to load the program and its libraries at all, or for the C++
  # runtime to make the exception that says so, before anything was done.
  grep -q 'error while loading shared libraries' "$scratch/err" && continue
  [ ! -s "$scratch/out" ] && grep -qx 'terminate called without an active exception' "$scratch/err" && continue
  ran=$((ran + 1))
  codes="$codes $rc"
  case "$rc" in
    0) ;;
    7 | 203) [ "$(wc -l < "$scratch/err")" = 1 ] || { echo "limit $limit: exit $rc with: $(cat "$scratch/err")"; failed=1; } ;;
    *) echo "limit $limit: exit $rc: $(cat "$scratch/err")"; failed=1 ;;
  esac
  for name in a b c; do
    cmp -s "$scratch/lists/$name.lst" "$fixture" || cmp -s "$scratch/lists/$name.lst" "$scratch/new" ||
      { echo "limit $limit: $name.lst damaged"; failed=1; }
  done
  if ls "$scratch/lists" | grep -q lsthptmp; then echo "limit $limit: left $(ls "$scratch/lists")"; failed=1; fi
done
echo "out of memory: $ran runs under limits from 3000 KiB up, exit codes:$(echo "$codes" | tr ' ' '\n' | sort | uniq -c | awk '{printf " %s x%s", $2, $1}')"
[ "$ran" -gt 0 ] && [ "$failed" = 0 ]
