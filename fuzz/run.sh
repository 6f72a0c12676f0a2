#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build/fuzz and
# runs them all at once, each for FUZZ_SECONDS (default 60). Exits non-zero
# when a target finds a crash or a broken invariant; the input that did it
# lands in build/fuzz/artifacts/TARGET/.
#   FUZZ_SECONDS=300 fuzz/run.sh            # longer runs
#   FUZZ_TARGETS="reformat path" fuzz/run.sh  # some targets only
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets="${FUZZ_TARGETS:-reformat settings path wildcard}"
build=build/fuzz

if [[ ! -x /usr/bin/clang++ ]] || ! /usr/bin/clang++ --version | grep -q 'clang version 14\.' ||
   [[ ! -f "$(/usr/bin/clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]]; then
  echo "fuzz/run.sh: needs clang++ 14 and its libFuzzer runtime: apt-get install clang libclang-rt-14-dev" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=/usr/bin/clang++ \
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
