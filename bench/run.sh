#!/usr/bin/env bash
# Builds the release binary with the benchmarks, measures Listhop beside cat,
# dd, fold and fmt on generated lists, prints one table, then runs the
# per-line microbenchmarks briefly.
#
#   bench/run.sh              (or: make bench)
#
# RUNS (default 5) sets the runs per row; each row shows the median. The
# rows are measured round by round, one run of each per round, so that a
# machine that slows down or speeds up meanwhile affects all rows alike.
# The generated lists go to a scratch directory in BENCH_DIR (default
# build/bench), which should be on the disk the lists would live on, since
# syncing is measured; they are removed at the end, the samples are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
BUILD=build/bench
SCRATCH=${BENCH_DIR:-$BUILD}/listhop-bench-scratch
JOBS=$(nproc 2>/dev/null || echo 2)
# The CPUs this shell may run on, for the one-CPU row, which each round runs
# on the one of them that was idle longest over the half second before.
ALLOWED_CPUS=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ last = ($2 == "" ? $1 : $2); for (c = $1; c <= last; c++) printf "%d ", c }')
idlest_cpu() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  after=$(grep '^cpu[0-9]' /proc/stat)
  # Fields 5 and 6 of a cpuN line: the time it was idle and waiting for I/O.
  awk -v allowed="$ALLOWED_CPUS" '
    BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok["cpu" a[i]] = 1 }
    FNR == NR { idle[$1] = $5 + $6; next }
    $1 in ok { d = $5 + $6 - idle[$1]; if (best == "" || d > most) { best = $1; most = d } }
    END { sub("cpu", "", best); print best }' <(echo "$before") <(echo "$after")
}
export LC_ALL=C

echo "Building the release binary and the benchmarks in $BUILD ..."
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLISTHOP_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null

LISTHOP=$PWD/$BUILD/listhop
RUN_ONCE=$PWD/$BUILD/bench/run_once
MAKE_LISTS=$PWD/$BUILD/bench/make_lists
NOSYNC=$PWD/$BUILD/bench/libnosync.so

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/inplace" "$SCRATCH/many"
BIG=$SCRATCH/big.lst
TEN=$SCRATCH/ten.lst
OUT=$SCRATCH/out.lst
COPY=$SCRATCH/inplace/list.lst
MANY=$SCRATCH/many
remove_lists() { rm -rf "$SCRATCH/inplace" "$SCRATCH/many" "$SCRATCH"/*.lst; }
trap remove_lists EXIT
echo "Generating a 100 MB list, a 10 MB list and 2000 lists of 4 KB in $SCRATCH ..."
"$MAKE_LISTS" 1994 $((100 * 1024 * 1024)) "$BIG"
"$MAKE_LISTS" 1995 $((10 * 1024 * 1024)) "$TEN"

# Samples per row, "seconds KiB" lines, in $SCRATCH/samples/ROW.
mkdir -p "$SCRATCH/samples"
sample() {  # ROW run_once-arguments...
  local row=$1
  shift
  "$RUN_ONCE" "$@" >>"$SCRATCH/samples/$row"
}
fresh_copy() {  # a copy of LIST on disk, so that only the run's own writes are synced
  rm -rf "$SCRATCH/inplace" && mkdir -p "$SCRATCH/inplace"
  cp "$1" "$COPY"
  sync
}
fresh_lists() {
  rm -rf "$MANY" && mkdir -p "$MANY"
  "$MAKE_LISTS" 1996 4096 "$MANY" 2000
  sync
}

echo "Measuring, $RUNS rounds ..."
for ((round = 1; round <= RUNS; round++)); do
  sample cat -i "$BIG" -o "$OUT" cat
  sample dd64k -i "$BIG" -o "$OUT" dd bs=64K status=none
  sample filter -i "$BIG" -o "$OUT" "$LISTHOP" -
  one_cpu=$(idlest_cpu)
  echo "$one_cpu" >>"$SCRATCH/samples/filter1.cpus"
  sample filter1 -i "$BIG" -o "$OUT" taskset -c "$one_cpu" "$LISTHOP" -
  if ((round == 1)); then cp "$OUT" "$SCRATCH/filtered.lst"; fi
  sample fold -i "$BIG" -o "$OUT" fold -s -w 78
  sample fmt -i "$BIG" -o "$OUT" fmt -w 78
  sample filter10 -i "$TEN" -o "$OUT" "$LISTHOP" -

  rm -rf "$SCRATCH/inplace" && mkdir -p "$SCRATCH/inplace" && sync
  sample ddsync dd if="$BIG" of="$COPY" bs=1M conv=fsync status=none
  fresh_copy "$BIG"
  sample inplace "$LISTHOP" "$COPY"
  # The in-place result must be what filter mode wrote.
  if ((round == 1)) && ! cmp -s "$COPY" "$SCRATCH/filtered.lst"; then
    echo "bench/run.sh: the list rewritten in place differs from the filter mode output" >&2
    exit 1
  fi
  fresh_copy "$TEN"
  sample inplace10 "$LISTHOP" "$COPY"

  fresh_lists
  sample many "$LISTHOP" "$MANY"
  fresh_lists
  LD_PRELOAD=$NOSYNC sample manynosync "$LISTHOP" "$MANY"
done

median() { sort -n "$SCRATCH/samples/$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak() { (cd "$SCRATCH/samples" && cat "$@") | awk '$2 > m { m = $2 } END { print m }'; }
for row in cat dd64k filter filter1 fold fmt filter10 ddsync inplace inplace10 many manynosync; do
  declare "T_$row=$(median "$row")"
done
RSS100=$(peak filter inplace)
RSS10=$(peak filter10 inplace10)

verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-44s %10s  %-30s %-12s %s\n' "$@"; }
secs() { awk -v t="$1" 'BEGIN { printf "%.3f s", t }'; }

R_filter=$(ratio "$T_filter" "$T_cat")
R_inplace=$(ratio "$T_inplace" "$T_ddsync")
R_fold=$(ratio "$T_filter" "$T_fold")
R_fmt=$(ratio "$T_filter" "$T_fmt")
RSS_FLAT=$(awk -v a="$RSS100" -v b="$RSS10" 'BEGIN { d = a - b; if (d < 0) d = -d; print (d <= 256 ? "met" : "MISSED") }')
RSS_SMALL=$(awk -v a="$RSS100" -v b="$RSS10" 'BEGIN { print (a < 4096 && b < 4096 ? "met" : "MISSED") }')
RATE=$(awk -v t="$T_many" 'BEGIN { printf "%.0f lists/s", 2000 / t }')
RATE_NOSYNC=$(awk -v t="$T_manynosync" 'BEGIN { printf "%.0f lists/s", 2000 / t }')
SYNC_SHARE=$(awk -v a="$T_many" -v b="$T_manynosync" 'BEGIN { printf "%.0f %%", 100 * (a - b) / a }')

echo
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
echo "Listhop $VERSION release build; $(nproc) CPUs usable, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), Linux $(uname -r)"
echo "100 MB list: $(wc -c <"$BIG") bytes, $(wc -l <"$BIG") lines; median of $RUNS runs in $SCRATCH"
echo
row "what" "time" "ratio" "target" ""
row "cat LIST > OUT" "$(secs "$T_cat")" "" "" ""
row "dd bs=64K < LIST > OUT (read/write copy)" "$(secs "$T_dd64k")" "" "" ""
row "listhop - < LIST > OUT" "$(secs "$T_filter")" "$R_filter x cat" "<= 2" "$(verdict "$R_filter" 2)"
ONE_CPUS=$(sort -n -u "$SCRATCH/samples/filter1.cpus" | paste -s -d,)
row "  the same on one CPU (the idlest: $ONE_CPUS)" "$(secs "$T_filter1")" "$(ratio "$T_filter1" "$T_cat") x cat" "" ""
row "dd if=LIST of=COPY bs=1M conv=fsync" "$(secs "$T_ddsync")" "" "" ""
row "listhop COPY (in place)" "$(secs "$T_inplace")" "$R_inplace x dd conv=fsync" "<= 2" "$(verdict "$R_inplace" 2)"
row "fold -s -w 78 < LIST > OUT" "$(secs "$T_fold")" "listhop - / fold = $R_fold" "< 1" "$(verdict "$R_fold" 0.999)"
row "fmt -w 78 < LIST > OUT" "$(secs "$T_fmt")" "listhop - / fmt = $R_fmt" "< 1" "$(verdict "$R_fmt" 0.999)"
row "peak RSS of listhop, 100 MB list" "$RSS100 KiB" "filter and in place" "< 4096 KiB" "$RSS_SMALL"
row "peak RSS of listhop, 10 MB list" "$RSS10 KiB" "filter and in place" "same +-256" "$RSS_FLAT"
row "2000 lists of 4 KB: listhop DIR" "$(secs "$T_many")" "$RATE" "" ""
row "  the same, fsync made a no-op" "$(secs "$T_manynosync")" "$RATE_NOSYNC" "" ""
row "  share of the time spent syncing" "$SYNC_SHARE" "" "" ""

echo
echo "Per-line microbenchmarks (a warning that the benchmark library was built as"
echo "DEBUG concerns Debian's build of the harness, not the code it measures):"
"$BUILD/bench/line_bench" --benchmark_min_time=0.2
