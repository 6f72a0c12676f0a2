#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh WINE PREFIX PROGRAM [ARG...].
# The prefix is a scratch one, made on first use (wineboot takes a while,
# once); runs at the same time wait for it. Wine's debug output is off.
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/.listhop-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    # A wineboot that gives up (seen on a loaded machine) leaves system32
    # empty, and every program then fails to load kernel32.dll: the prefix
    # is made again, three times at most, before it counts as ready.
    tries=0
    while [ ! -f "$prefix/.listhop-ready" ]; do
      tries=$((tries + 1))
      "$wine" wineboot -i >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w || true
      if [ -f "$prefix/drive_c/windows/system32/kernel32.dll" ]; then
        touch "$prefix/.listhop-ready"
      elif [ "$tries" -ge 3 ]; then
        echo "wine-run.sh: wineboot left no kernel32.dll in $prefix after $tries tries" >&2
        exit 1
      else
        rm -rf "$prefix"
      fi
    done
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
