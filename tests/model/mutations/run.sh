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
# the build's and the model's processes (default 2).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
work="${MUTATION_DIR:-$root/build/mutations}"
jobs="${JOBS:-2}"

mkdir -p "$work"
rm -rf "$work/src"
mkdir "$work/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' | tar --null -T - -cf -) |
  tar -xf - -C "$work/src"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLISTHOP_WERROR=ON \
  -DLISTHOP_REQUIRE_TESTS=ON -DLISTHOP_SWAP_MODEL=ON >/dev/null || exit 1

patches=()
if [ $# -eq 0 ]; then
  patches=("$here"/[0-9]*.patch)
else
  for name in "$@"; do patches+=("$(ls "$here"/[0-9]*-"$name".patch 2>/dev/null || echo "$here/$name.patch")"); done
fi

failed=0
for patch in "${patches[@]}"; do
  name="$(basename "$patch" .patch)"
  caught="$(sed -n 's/^Caught by: //p' "$patch")"
  kind="${caught%% *}"
  what="${caught#* }"
  if ! (cd "$work/src" && patch -p1 --quiet --forward <"$patch" >/dev/null); then
    echo "mutation $name: does not apply"
    failed=1
    continue
  fi
  log="$work/$name.log"
  if [ "$kind" = model ]; then
    target=listhop_swap_model
    run=("$work/build/tests/listhop_swap_model" "--scenario==$what" "--jobs=$jobs")
  elif [[ $what == PosixPrimitivesTest.* ]]; then
    target=listhop_posix_primitives_test
    run=("$work/build/tests/listhop_posix_primitives_test" "--gtest_filter=$what" --gtest_brief=1)
  else
    # An end-to-end test runs the mutated program, with the fault library.
    target="listhop listhop_fault listhop_tests"
    run=("$work/build/tests/listhop_tests" "--gtest_filter=$what" --gtest_brief=1)
  fi
  # shellcheck disable=SC2086
  if ! cmake --build "$work/build" -j "$jobs" --target $target >"$log" 2>&1; then
    echo "mutation $name: does not build (see $log)"
    failed=1
  else
    "${run[@]}" >"$log" 2>&1
    status=$?
    if [ "$kind" = model ]; then
      steps="$(sed -n 's/^  the shortest schedule found, \([0-9]*\) steps.*/\1/p' "$log" | sort -n | head -1)"
      if [ "$status" -ne 0 ] && grep -q '^  VIOLATION' "$log"; then
        echo "mutation $name: caught by the model ($what) in $steps steps"
      else
        echo "mutation $name: NOT CAUGHT by the model ($what); see $log"
        failed=1
      fi
    elif [ "$status" -ne 0 ] && grep -q 'FAILED' "$log"; then
      echo "mutation $name: caught by $what"
    else
      echo "mutation $name: NOT CAUGHT by $what; see $log"
      failed=1
    fi
  fi
  (cd "$work/src" && patch -p1 --quiet --reverse <"$patch" >/dev/null) || {
    echo "mutation $name: cannot be taken back"
    exit 1
  }
done
exit "$failed"
