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
    if [ ! -f "$prefix/.listhop-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w || true
      touch "$prefix/.listhop-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
