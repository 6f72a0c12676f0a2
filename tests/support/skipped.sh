#!/bin/sh
# Prints each test that the last CTest run in BUILD_DIR skipped, with the
# reason it gave (CTest's own summary names the tests only): a GoogleTest
# skip's message, or the "skipped: ..." line of a script that exits 77.
#   tests/support/skipped.sh build/debug
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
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
    if (skip) {
      if (!shown++) print "Skipped, with the reasons given:"
      print "  " name ": " (reason == "" ? "(no reason given)" : reason)
    }
    name = ""
  }
' "$log"
