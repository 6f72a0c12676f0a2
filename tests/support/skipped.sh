#!/usr/bin/env bash
# Prints each test that the last CTest run in BUILD_DIR skipped, with the
# reason it gave (CTest's own summary names the tests only): a GoogleTest
# skip's message, or the "skipped: ..." line of a script that exits 77.
# Given ALLOWED files of extended regular expressions (one a line, "#"
# begins a comment), every skip's "NAME: REASON" must match one of them:
# a skip that matches none is named and the script fails.
#   tests/support/skipped.sh build/debug [tests/support/allowed_skips.txt...]
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
shift
allowed=("$@")
[ -f "$log" ] || exit 0
skips=$(awk '
  /^[0-9]+\/[0-9]+ Test: / {
    name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
    reason = ""; message = 0; skip = 0; output = 1; next
  }
  name == "" { next }
  /^<end of output>$/ { output = 0; next }
  output && /:[0-9]+: Skipped$/ { message = 1; next }
  output && message && /^\[  SKIPPED \]/ { message = 0; next }
  output && message { reason = reason (reason == "" ? "" : " ") $0; next }
  output && /^skipped: / { sub(/^skipped: /, ""); reason = $0; skip = 1; next }
  !output && /^Skip regular expression found/ { skip = 1; next }
  !output && / end time: / {
    if (skip) print name ": " (reason == "" ? "(no reason given)" : reason)
    name = ""
  }
' "$log")
[ -n "$skips" ] || exit 0
echo "Skipped, with the reasons given:"
printf '%s\n' "$skips" | sed 's/^/  /'
[ "${#allowed[@]}" -gt 0 ] || exit 0
patterns=$(sed -e '/^#/d' -e '/^$/d' "${allowed[@]}")
unexpected=$(printf '%s\n' "$skips" | grep -v -E -e "${patterns:-^\$^}" || true)
[ -z "$unexpected" ] && exit 0
echo "Skips that are not allowed (${allowed[*]}):"
printf '%s\n' "$unexpected" | sed 's/^/  /'
exit 1
