#!/usr/bin/env bash
# Holds the program linked statically against the release program: it must
# load no library, write the same lists, and say the same, the owners' names
# it looks up itself among what it says.
#   static_program_test.sh STATIC_LISTHOP RELEASE_LISTHOP
# The names need root, to give a link to nobody; without it that case says
# so and is left out.
set -euo pipefail
static=$(realpath "$1") release=$(realpath "$2")
root="$(cd "$(dirname "$0")/.." && pwd)"
export LC_ALL=C
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if readelf -lW "$static" | grep -q INTERP || readelf -dW "$static" | grep -q NEEDED; then
  fail "$static loads libraries: $(readelf -dW "$static" | grep NEEDED | tr -s ' ' | tr '\n' ' ')"
fi

# Runs both programs with ARGS... from the directory DIR, each over a copy
# of what DIR holds, standard input from IN; their exit codes, outputs,
# messages and the lists they leave must agree.
same() {  # WHAT DIR IN ARGS...
  local what=$1 dir=$2 in=$3
  shift 3
  local side
  for side in static release; do
    rm -rf "$scratch/$side" && cp -a "$dir" "$scratch/$side"
    set +e
    (cd "$scratch/$side" && "${!side}" "$@" <"$in" >"$scratch/$side.out" 2>"$scratch/$side.err")
    echo $? >"$scratch/$side.rc"
    set -e
    sed -i "s|$scratch/$side|DIR|g" "$scratch/$side.out" "$scratch/$side.err"
  done
  for kind in rc out err; do
    cmp -s "$scratch/static.$kind" "$scratch/release.$kind" ||
      fail "$what: the $kind differs: $(diff "$scratch/static.$kind" "$scratch/release.$kind" | head -5)"
  done
  diff -r "$scratch/static" "$scratch/release" >/dev/null || fail "$what: the lists differ"
}

mkdir "$scratch/lists"
cp "$root"/examples/*.lst "$root"/tests/fixtures/*.lst "$scratch/lists/"
for list in "$scratch"/lists/*.lst; do
  same "filter mode, $(basename "$list")" "$scratch/lists" "$list" - 31:1
done
same "in place, every list" "$scratch/lists" /dev/null '*.lst'
same "a list that is not there" "$scratch/lists" /dev/null nosuch.lst

# A symbolic link of nobody's in a directory that anyone may write: the run
# names its owner, which the static program reads from /etc/passwd.
if [ "$(id -u)" = 0 ] && getent passwd nobody >/dev/null; then
  mkdir -m 1777 "$scratch/shared"
  mkdir "$scratch/shared/target"
  cp "$root/tests/fixtures/foobar.lst" "$scratch/shared/target/"
  ln -s target "$scratch/shared/link"
  chown -h nobody "$scratch/shared/link"
  same "a link of nobody's" "$scratch/shared" /dev/null 'link/*.lst'
  grep -q "symbolic link of nobody" "$scratch/static.err" ||
    fail "the static program does not name the link's owner: $(cat "$scratch/static.err")"
else
  echo "static_program_test.sh: the owner's name is not checked: it needs root and a user nobody"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "The static program agrees with the release program."
