#!/bin/bash
# Applies each mutation of the product (NN-name.patch here) to a copy of the
# sources, builds what catches it and runs that: the swap model on the one
# scenario its "Caught by: model SCENARIO" line names, or the ordinary test
# of its "Caught by: test FILTER" line. Each must fail there; a mutation
# that does not apply, or that nothing catches, fails this script.
#
#   tests/model/mutations/run.sh [NAME...]      (default: every patch)
#
# MUTATION_DIR (default build/mutations) holds the copy and its build; JOBS
# the build's processes and how many checks run at once (default 2).
#
# One build tree serves every patch: only the file a patch changes is built
# again. A check that runs a binary alone (the model, the primitives' test)
# runs on a copy of it while the next patch builds; the model stops at the
# first violation. An end-to-end test runs the mutated program in the build
# tree, so it runs before the patch is taken back.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
work="${MUTATION_DIR:-$root/build/mutations}"
jobs="${JOBS:-2}"

mkdir -p "$work"
rm -rf "$work/src" "$work/checks"
mkdir "$work/src" "$work/checks"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' | tar --null -T - -cf -) |
  tar -xf - -C "$work/src"
# The optimised build without debug information: the tests build in two
# thirds of the time.
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DLISTHOP_WERROR=ON -DLISTHOP_REQUIRE_TESTS=ON -DLISTHOP_SWAP_MODEL=ON >/dev/null || exit 1

patches=()
if [ $# -eq 0 ]; then
  patches=("$here"/[0-9]*.patch)
else
  for name in "$@"; do patches+=("$(ls "$here"/[0-9]*-"$name".patch 2>/dev/null || echo "$here/$name.patch")"); done
fi

# Judges a check's log once it has ended: the verdict goes to NAME.result.
judge() {
  local name="$1" kind="$2" what="$3" status="$4" log="$work/$1.log" steps
  if [ "$kind" = model ]; then
    steps="$(sed -n 's/^  the shortest schedule found, \([0-9]*\) steps.*/\1/p' "$log" | sort -n | head -1)"
    if [ "$status" -ne 0 ] && grep -q '^  VIOLATION' "$log"; then
      echo "mutation $name: caught by the model ($what) in $steps steps"
    else
      echo "mutation $name: NOT CAUGHT by the model ($what); see $log"
    fi
  elif [ "$status" -ne 0 ] && grep -q 'FAILED' "$log"; then
    echo "mutation $name: caught by $what"
  else
    echo "mutation $name: NOT CAUGHT by $what; see $log"
  fi >"$work/checks/$name.result"
}

# Runs a check on its own copy of the binary, in the background.
check_aside() {
  local name="$1" kind="$2" what="$3"
  shift 3
  (
    "$@" >"$work/$name.log" 2>&1
    judge "$name" "$kind" "$what" "$?"
  ) &
}

names=()
for patch in "${patches[@]}"; do
  name="$(basename "$patch" .patch)"
  names+=("$name")
  caught="$(sed -n 's/^Caught by: //p' "$patch")"
  kind="${caught%% *}"
  what="${caught#* }"
  if ! (cd "$work/src" && patch -p1 --quiet --forward <"$patch" >/dev/null); then
    echo "mutation $name: does not apply" >"$work/checks/$name.result"
    continue
  fi
  log="$work/$name.log"
  if [ "$kind" = model ]; then
    target=listhop_swap_model
  elif [[ $what == PosixPrimitivesTest.* ]]; then
    target=listhop_posix_primitives_test
  else
    # An end-to-end test runs the mutated program, with the fault library.
    target="listhop listhop_fault listhop_tests"
  fi
  # Never more checks at once than JOBS.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  # shellcheck disable=SC2086
  if ! cmake --build "$work/build" -j "$jobs" --target $target >"$log" 2>&1; then
    echo "mutation $name: does not build (see $log)" >"$work/checks/$name.result"
  elif [ "$kind" = model ]; then
    cp "$work/build/tests/listhop_swap_model" "$work/checks/$name"
    check_aside "$name" model "$what" "$work/checks/$name" "--scenario==$what" --jobs=1 --shrink=0
  elif [[ $what == PosixPrimitivesTest.* ]]; then
    cp "$work/build/tests/listhop_posix_primitives_test" "$work/checks/$name"
    check_aside "$name" test "$what" "$work/checks/$name" "--gtest_filter=$what" --gtest_brief=1
  else
    "$work/build/tests/listhop_tests" "--gtest_filter=$what" --gtest_brief=1 >"$log" 2>&1
    judge "$name" test "$what" "$?"
  fi
  (cd "$work/src" && patch -p1 --quiet --reverse <"$patch" >/dev/null) || {
    echo "mutation $name: cannot be taken back"
    wait
    exit 1
  }
done
wait

failed=0
for name in "${names[@]}"; do
  cat "$work/checks/$name.result"
  grep -q ': caught by' "$work/checks/$name.result" || failed=1
done
exit "$failed"
