#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build/fuzz and
# runs them all at once, each for FUZZ_SECONDS (default 60). Exits non-zero
# when a target finds a crash or a broken invariant; the input that did it
# lands in build/fuzz/artifacts/TARGET/.
#   FUZZ_SECONDS=300 fuzz/run.sh            # longer runs
#   FUZZ_TARGETS="reformat path" fuzz/run.sh  # some targets only
#   CLANGXX=clang++-16 fuzz/run.sh            # that clang++ and no other
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets="${FUZZ_TARGETS:-reformat settings path wildcard}"
build=build/fuzz

# The first clang++ of version 14 or later that links a fuzzer, that is, has
# the libFuzzer runtime: $CLANGXX when set, else clang++, then clang++-NN on
# the PATH, newest first.
usable_clang() {  # COMMAND
  local major
  major=$("$1" -dumpversion 2>/dev/null) || return 1
  ((${major%%.*} >= 14)) || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$1" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null
}
clangxx=
candidates=${CLANGXX:-clang++ $(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2,2nr -u)}
for candidate in $candidates; do
  if usable_clang "$candidate"; then
    clangxx=$(command -v "$candidate")
    break
  fi
done
if [[ -z $clangxx ]]; then
  echo "fuzz/run.sh: needs clang++ 14 or later with its libFuzzer runtime: apt-get install clang libclang-rt-14-dev" \
       "(or the clang and libclang-rt-NN-dev of a later version), or set CLANGXX" >&2
  exit 1
fi

# A build made with another compiler is configured afresh (its corpus kept).
if [[ -f $build/CMakeCache.txt ]] &&
   [[ $(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt") != "$clangxx" ]]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_COMPILER=$clangxx" \
  -DBUILD_TESTING=OFF -DLISTHOP_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' $targets) >/dev/null

# Per target: the committed seeds, then what earlier runs here found.
# The list seeds get five setting bytes in front: margin 78 with prefix 1:1,
# read whole; margin 47 read in pieces of one byte; margin 125 with prefix
# 31:1 and the info lines kept, read in pieces of varying size.
seed_examples() {
  local dir=$1 f base
  for f in examples/*.lst; do
    base=$(basename "$f" .lst)
    { printf '\x1f\x00\x00\x00\x00'; cat "$f"; } >"$dir/example-$base-78"
    { printf '\x00\x00\x00\x02\x00'; cat "$f"; } >"$dir/example-$base-47"
    { printf '\x4e\x1e\x00\x05\x00'; cat "$f"; } >"$dir/example-$base-125"
  done
}

declare -A max_len=([reformat]=8192 [settings]=300 [path]=1024 [wildcard]=4096)
pids=()
for t in $targets; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  cp -n fuzz/corpus/"$t"/* "$build/corpus/$t/" 2>/dev/null || true
  [[ $t == reformat ]] && seed_examples "$build/corpus/$t"
  ( cd "$build/corpus/$t" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "../../fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$t]:-4096}" -print_final_stats=1 \
      -artifact_prefix="../../artifacts/$t/" . ) >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
i=0
for t in $targets; do
  if wait "${pids[$i]}"; then
    line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$t.log" | tail -1 || true)
    execs=$(grep -E '^stat::average_exec_per_sec' "$build/$t.log" | awk '{print $2}' || true)
    echo "fuzz $t: ok, ${seconds}s, ${execs:-?} exec/s; ${line:-no summary}"
  else
    failed=1
    echo "fuzz $t: FAILED; log $build/$t.log; rerun the input with $build/fuzz/fuzz_$t FILE:"
    grep -v -E '^[[:space:]]+#[0-9]+ ' "$build/$t.log" |
      grep -E -A2 'invariant broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' | head -12
    grep -o "Test unit written to .*" "$build/$t.log" | sed "s|\.\./\.\./|$build/|" || true
  fi
  i=$((i + 1))
done
exit "$failed"
