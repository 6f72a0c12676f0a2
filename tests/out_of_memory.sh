#!/usr/bin/env bash
# Runs a listhop built without sanitizers (which reserve more address space
# than any small limit gives) over three lists under address-space limits
# from too small to load it to enough: each run ends with 0, or with one
# line on stderr and 7 (203 while the work list is collected); every list
# is whole, old or new, and no work file is left. Then the same over a
# directory of 20,000 names, which runs out while they are collected.
#   out_of_memory.sh LISTHOP
set -euo pipefail
listhop=$1
fixture="$(dirname "$0")/fixtures/foobar.lst"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$listhop" - < "$fixture" > "$scratch/new"

# Runs listhop over PATTERN under LIMIT KiB of address space: rc is its exit
# code, or empty where the limit is too small to load the program and its
# libraries at all, or for the C++ runtime to make the exception that says
# so, before anything was done; a program linked statically that cannot set
# itself up dies of a segmentation fault then, having said nothing. The
# limits only grow, so such a death once a run has started is a failure.
started=0
run_limited() {
  set +e
  (ulimit -v "$1"; exec "$listhop" "$2") > "$scratch/out" 2> "$scratch/err"
  rc=$?
  set -e
  if grep -q 'error while loading shared libraries' "$scratch/err" ||
    { [ ! -s "$scratch/out" ] && grep -qx 'terminate called without an active exception' "$scratch/err"; } ||
    { [ "$started" = 0 ] && [ "$rc" = 139 ] && [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; }; then
    rc=""
  else
    started=1
  fi
}
counted() { printf '%s\n' $1 | sort | uniq -c | awk '{printf " %s x%s", $2, $1}'; }

mkdir "$scratch/lists"
ran=0 failed=0 codes=""
for limit in $(seq 600 100 8000); do
  for name in a b c; do cp "$fixture" "$scratch/lists/$name.lst"; done
  run_limited "$limit" "$scratch/lists/*.lst"
  [ -n "$rc" ] || continue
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
echo "out of memory: $ran runs under limits from 600 KiB up, exit codes:$(counted "$codes")"

# A directory of 20,000 names, under limits at which collecting them runs
# out: 203 with its two lines, or, where the limit is enough, 0 (the files
# hold a NUL each, so they are no lists and are left as they are at once).
# Never 7 or an abort while the lists are collected.
mkdir "$scratch/many"
(cd "$scratch/many" && seq -f 'f%05g.lst' 1 20000 | xargs sh -c 'for f; do printf "\\0" > "$f"; done' sh)
many=0 short=0 codes=""
for limit in $(seq 4000 250 9000); do
  run_limited "$limit" "$scratch/many/*.lst"
  [ -n "$rc" ] || continue
  many=$((many + 1))
  codes="$codes $rc"
  case "$rc" in
    0) ;;
    203)
      short=$((short + 1))
      [ "$(cat "$scratch/out")" = 'Out of memory while collecting the lists; no list was changed.' ] &&
        [ "$(cat "$scratch/err")" = 'listhop: out of memory while collecting the lists; no list was changed' ] ||
        { echo "limit $limit: 203 with: $(cat "$scratch/out" "$scratch/err")"; failed=1; } ;;
    *) echo "limit $limit, 20,000 names: exit $rc: $(head -c 300 "$scratch/err")"; failed=1 ;;
  esac
done
echo "out of memory over 20,000 names: $many runs, exit codes:$(counted "$codes")"
[ "$ran" -gt 0 ] && [ "$short" -gt 0 ] && [ "$failed" = 0 ]
