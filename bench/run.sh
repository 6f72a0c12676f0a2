#!/usr/bin/env bash
# Builds the release binary with the benchmarks, measures Listhop beside cat,
# dd, fold and fmt on generated lists, prints one table, then runs the
# per-line microbenchmarks briefly. Each ratio is taken from runs of this
# one invocation: Listhop on one CPU against cat on that CPU (beside dd and
# a copier that handles each line on its own there), on two CPUs
# against cat on those two, in place against dd conv=fsync, and the two
# nights of 2000 lists against cat of them all and against a safe copy of
# only the lists that changed.
#
#   bench/run.sh              (or: make bench)
#
# RUNS (default 5) sets the runs per row; each row shows the median. The
# rows are measured round by round, one run of each per round, so that a
# machine that slows down or speeds up meanwhile affects all rows alike.
# The generated lists go to a scratch directory in BENCH_DIR (default
# build/bench), which should be on the disk the lists would live on, since
# syncing is measured; they are removed at the end, the samples are kept.
# LISTHOP_BINARY measures another build of listhop (an older one, for a
# table before and after) with the same benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
BUILD=build/bench
SCRATCH=${BENCH_DIR:-$BUILD}/listhop-bench-scratch
JOBS=$(nproc 2>/dev/null || echo 2)
# The CPUs this shell may run on, for the one- and two-CPU rows, which each
# round runs on those of them that were idle longest over the half second
# before.
ALLOWED_CPUS=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ last = ($2 == "" ? $1 : $2); for (c = $1; c <= last; c++) printf "%d ", c }')
idlest_cpus() {  # COUNT: that many CPUs, comma-separated
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  after=$(grep '^cpu[0-9]' /proc/stat)
  # Fields 5 and 6 of a cpuN line: the time it was idle and waiting for I/O.
  awk -v allowed="$ALLOWED_CPUS" '
    BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok["cpu" a[i]] = 1 }
    FNR == NR { idle[$1] = $5 + $6; next }
    $1 in ok { sub("cpu", "", $1); print $5 + $6 - idle["cpu" $1], $1 }' <(echo "$before") <(echo "$after") |
    sort -k1,1nr | head -n "$1" | awk '{ print $2 }' | sort -n | paste -s -d,
}
export LC_ALL=C

echo "Building the release binary and the benchmarks in $BUILD ..."
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLISTHOP_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
# The program linked statically (make static), for its memory.
STATIC_BUILD=$BUILD-static
cmake -S . -B "$STATIC_BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLISTHOP_STATIC=ON >/dev/null
cmake --build "$STATIC_BUILD" -j "$JOBS" --target listhop >/dev/null
STATIC_LISTHOP=$PWD/$STATIC_BUILD/listhop

LISTHOP=${LISTHOP_BINARY:-$PWD/$BUILD/listhop}
RUN_ONCE=$PWD/$BUILD/bench/run_once
MAKE_LISTS=$PWD/$BUILD/bench/make_lists
NOSYNC=$PWD/$BUILD/bench/libnosync.so
SAFE_COPY=$PWD/$BUILD/bench/safe_copy
LINE_COPIER=$PWD/$BUILD/bench/line_copier

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/inplace" "$SCRATCH/many"
BIG=$SCRATCH/big.lst
TEN=$SCRATCH/ten.lst
HUGE=$SCRATCH/huge.lst
WRAPPED=$SCRATCH/wrapped.lst
OUT=$SCRATCH/out.lst
COPY=$SCRATCH/inplace/list.lst
MANY=$SCRATCH/many
NIGHT=$SCRATCH/night
NIGHT_WRAPPED=$SCRATCH/night-wrapped
NIGHT_NEW=$SCRATCH/night-new
remove_lists() { rm -rf "$SCRATCH/inplace" "$MANY" "$NIGHT" "$NIGHT_WRAPPED" "$NIGHT_NEW" "$SCRATCH"/*.lst; }
trap remove_lists EXIT
echo "Generating a 100 MB list, a 10 MB list, a 1 GB list (the 100 MB one ten times) and 2000 lists of 4 KB in $SCRATCH ..."
"$MAKE_LISTS" 1994 $((100 * 1024 * 1024)) "$BIG"
"$MAKE_LISTS" 1995 $((10 * 1024 * 1024)) "$TEN"
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$BIG"; done >"$HUGE"
# The in-place list: the 100 MB list wrapped once with 31:1, as a board's
# lists are after the first night.
"$LISTHOP" - 31:1 <"$BIG" >"$WRAPPED"
# The nights: 2000 lists wrapped with 31:1 once, and 20 (1 %) new ones that
# take the place of every hundredth of them.
mkdir -p "$NIGHT_WRAPPED" "$NIGHT_NEW"
"$MAKE_LISTS" 1997 4096 "$NIGHT_WRAPPED" 2000
"$LISTHOP" "$NIGHT_WRAPPED" 31:1 >/dev/null
"$MAKE_LISTS" 1998 4096 "$NIGHT_NEW" 20
NEW_NAMES=()
for ((i = 0; i < 20; i++)); do NEW_NAMES+=("$(printf 'L%05d.LST' $((i * 100)))"); done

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
fresh_night() {  # the wrapped lists with every hundredth one new
  rm -rf "$NIGHT" && cp -a "$NIGHT_WRAPPED" "$NIGHT"
  for ((i = 0; i < 20; i++)); do cp "$NIGHT_NEW/$(printf 'L%05d.LST' "$i")" "$NIGHT/${NEW_NAMES[$i]}"; done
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
  sample static -i "$BIG" -o "$OUT" "$STATIC_LISTHOP" -
  # Without the writes to the page cache: what the threads and their
  # hand-offs cost beside a read of the list.
  sample catnull -i "$BIG" cat
  sample filternull -i "$BIG" "$LISTHOP" -
  one_cpu=$(idlest_cpus 1)
  echo "$one_cpu" >>"$SCRATCH/samples/filter1.cpus"
  sample cat1 -i "$BIG" -o "$OUT" -c "$one_cpu" cat
  sample filter1 -i "$BIG" -o "$OUT" -c "$one_cpu" "$LISTHOP" -
  if ((round == 1)); then cp "$OUT" "$SCRATCH/filtered.lst"; fi
  # What any filter pays on that CPU to read the list and write it out in
  # 64 KiB blocks, as Listhop does, before it changes a byte.
  sample dd64k1 -i "$BIG" -o "$OUT" -c "$one_cpu" dd bs=64K status=none
  # And a filter that handles each line on its own but changes none.
  sample lines1 -i "$BIG" -o "$OUT" -c "$one_cpu" "$LINE_COPIER"
  if ((round == 1)) && ! cmp -s "$BIG" "$OUT"; then
    echo "bench/run.sh: the line copier changed the list" >&2
    exit 1
  fi
  sample static1 -i "$BIG" -o "$OUT" -c "$one_cpu" "$STATIC_LISTHOP" -
  two_cpus=$(idlest_cpus 2)
  echo "$two_cpus" >>"$SCRATCH/samples/filter2.cpus"
  sample cat2 -i "$BIG" -o "$OUT" -c "$two_cpus" cat
  sample filter2 -i "$BIG" -o "$OUT" -c "$two_cpus" "$LISTHOP" -
  sample fold -i "$BIG" -o "$OUT" fold -s -w 78
  sample fmt -i "$BIG" -o "$OUT" fmt -w 78
  sample filter10 -i "$TEN" -o "$OUT" "$LISTHOP" -
  # Peak memory over 1 GB; the output is not kept.
  if ((round <= 2)); then
    sample huge -i "$HUGE" "$LISTHOP" -
    sample statichuge -i "$HUGE" "$STATIC_LISTHOP" -
  fi

  rm -rf "$SCRATCH/inplace" && mkdir -p "$SCRATCH/inplace" && sync
  sample ddsync dd if="$WRAPPED" of="$COPY" bs=1M conv=fsync status=none
  fresh_copy "$WRAPPED"
  sample inplace "$LISTHOP" "$COPY" 31:1
  # The in-place result must be what filter mode writes.
  if ((round == 1)) && ! "$LISTHOP" - 31:1 <"$WRAPPED" | cmp -s - "$COPY"; then
    echo "bench/run.sh: the list rewritten in place differs from the filter mode output" >&2
    exit 1
  fi
  # A list that changes throughout: the generated one, before its first run.
  rm -rf "$SCRATCH/inplace" && mkdir -p "$SCRATCH/inplace" && sync
  sample ddsyncraw dd if="$BIG" of="$COPY" bs=1M conv=fsync status=none
  fresh_copy "$BIG"
  sample inplaceraw "$LISTHOP" "$COPY" 31:1
  # The same copy put in the list's place, which, like the run, frees the
  # old list and its page cache: dd alone leaves that work undone.
  fresh_copy "$BIG"
  sample ddreplace sh -c 'dd if="$1" of="$2.new" bs=1M conv=fsync status=none && mv "$2.new" "$2"' sh "$BIG" "$COPY"
  fresh_copy "$TEN"
  sample inplace10 "$LISTHOP" "$COPY"

  fresh_lists
  sample many "$LISTHOP" "$MANY"
  fresh_lists
  LD_PRELOAD=$NOSYNC sample manynosync "$LISTHOP" "$MANY"

  # A night with nothing new, then one with 1 % new lists.
  rm -rf "$NIGHT" && cp -a "$NIGHT_WRAPPED" "$NIGHT" && sync
  sample nightcat -o "$OUT" sh -c 'cat "$1"/*' sh "$NIGHT"
  sample night0 "$LISTHOP" "$NIGHT" 31:1
  fresh_night
  sample night1 "$LISTHOP" "$NIGHT" 31:1
  fresh_night
  sample nightfloor "$SAFE_COPY" "${NEW_NAMES[@]/#/$NIGHT/}"
done

median() { sort -n "$SCRATCH/samples/$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak() { (cd "$SCRATCH/samples" && cat "$@") | awk '$2 > m { m = $2 } END { print m }'; }
for row in cat dd64k filter static static1 catnull filternull cat1 filter1 dd64k1 lines1 cat2 filter2 fold fmt filter10 ddsync inplace ddsyncraw inplaceraw ddreplace inplace10 \
  many manynosync \
  nightcat night0 night1 nightfloor; do
  declare "T_$row=$(median "$row")"
done
RSS100=$(peak filter)
RSS1G=$(peak huge)
RSS1=$(peak filter1)
RSS_INPLACE=$(peak inplace inplace10)
RSS_STATIC100=$(peak static)
RSS_STATIC1G=$(peak statichuge)
RSS_STATIC1=$(peak static1)

verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-48s %10s  %-30s %-12s %s\n' "$@"; }
secs() { awk -v t="$1" 'BEGIN { printf "%.3f s", t }'; }

R_filter=$(ratio "$T_filter" "$T_cat")
R_filternull=$(ratio "$T_filternull" "$T_catnull")
R_filter1=$(ratio "$T_filter1" "$T_cat1")
R_filter2=$(ratio "$T_filter2" "$T_cat2")
# What the one-CPU target leaves for the pass beyond the reads and writes,
# and what the pass takes there; what the 1 % night's target leaves for
# reading the lists that did not change, beside cat reading all of them.
ROOM1=$(awk -v c="$T_cat1" -v d="$T_dd64k1" 'BEGIN { printf "%.3f s", 1.5 * c - d }')
PASS1=$(awk -v f="$T_filter1" -v d="$T_dd64k1" 'BEGIN { printf "%.3f s", f - d }')
ROOM_NIGHT=$(awk -v f="$T_nightfloor" 'BEGIN { printf "%.3f s", 0.2 * f }')
R_inplace=$(ratio "$T_inplace" "$T_ddsync")
R_inplaceraw=$(ratio "$T_inplaceraw" "$T_ddsyncraw")
R_inplacereplace=$(ratio "$T_inplaceraw" "$T_ddreplace")
R_night0=$(ratio "$T_night0" "$T_nightcat")
R_night1=$(ratio "$T_night1" "$T_nightfloor")
R_fold=$(ratio "$T_filter" "$T_fold")
R_fmt=$(ratio "$T_filter" "$T_fmt")
# Under 2 MiB over 100 MB and over 1 GB, and flat: within 128 KiB.
flat_under_2mib() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; print (a < 2048 && b < 2048 && d <= 128 ? "met" : "MISSED") }'; }
RSS_THREADS=$(flat_under_2mib "$RSS100" "$RSS1G")
RSS_STATIC_THREADS=$(flat_under_2mib "$RSS_STATIC100" "$RSS_STATIC1G")
RATE=$(awk -v t="$T_many" 'BEGIN { printf "%.0f lists/s", 2000 / t }')
RATE_NOSYNC=$(awk -v t="$T_manynosync" 'BEGIN { printf "%.0f lists/s", 2000 / t }')
SYNC_SHARE=$(awk -v a="$T_many" -v b="$T_manynosync" 'BEGIN { printf "%.0f %%", 100 * (a - b) / a }')
ONE_CPUS=$(sort -n -u "$SCRATCH/samples/filter1.cpus" | paste -s -d' ')
TWO_CPUS=$(sort -u "$SCRATCH/samples/filter2.cpus" | paste -s -d' ')

echo
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[[ -z ${LISTHOP_BINARY:-} ]] || echo "Measured: $LISTHOP"
echo "Listhop $VERSION release build; $(nproc) CPUs usable, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), Linux $(uname -r)"
echo "100 MB list: $(wc -c <"$BIG") bytes, $(wc -l <"$BIG") lines; median of $RUNS runs in $SCRATCH"
echo
row "what" "time" "ratio" "target" ""
row "cat LIST > OUT" "$(secs "$T_cat")" "" "" ""
row "dd bs=64K < LIST > OUT (read/write copy)" "$(secs "$T_dd64k")" "" "" ""
row "listhop - < LIST > OUT, all CPUs" "$(secs "$T_filter")" "$R_filter x cat" "<= 1.0" "$(verdict "$R_filter" 1.0)"
row "cat LIST > /dev/null" "$(secs "$T_catnull")" "" "" ""
row "listhop - < LIST > /dev/null, all CPUs" "$(secs "$T_filternull")" "$R_filternull x cat" "" ""
row "cat, one CPU (the idlest: $ONE_CPUS)" "$(secs "$T_cat1")" "" "" ""
row "listhop -, the same CPU" "$(secs "$T_filter1")" "$R_filter1 x cat, one CPU" "<= 1.5" "$(verdict "$R_filter1" 1.5)"
row "dd bs=64K < LIST > OUT, the same CPU" "$(secs "$T_dd64k1")" "$(ratio "$T_dd64k1" "$T_cat1") x cat, one CPU" "" ""
row "  room for the pass: 1.5 x cat - dd" "$ROOM1" "the pass takes $PASS1" "" ""
row "bench/line_copier (memchr, memcpy), the same CPU" "$(secs "$T_lines1")" "$(ratio "$T_lines1" "$T_cat1") x cat, one CPU" "" ""
row "cat, two CPUs (the idlest: $TWO_CPUS)" "$(secs "$T_cat2")" "" "" ""
row "listhop -, the same two CPUs" "$(secs "$T_filter2")" "$R_filter2 x cat, two CPUs" "<= 1.2" "$(verdict "$R_filter2" 1.2)"
row "dd if=WRAPPED of=COPY bs=1M conv=fsync" "$(secs "$T_ddsync")" "" "" ""
row "listhop COPY 31:1 (in place, wrapped with 31:1)" "$(secs "$T_inplace")" "$R_inplace x dd conv=fsync" "<= 1.15" "$(verdict "$R_inplace" 1.15)"
row "dd if=LIST of=COPY bs=1M conv=fsync" "$(secs "$T_ddsyncraw")" "" "" ""
row "listhop COPY 31:1 (in place, every entry new)" "$(secs "$T_inplaceraw")" "$R_inplaceraw x dd conv=fsync" "<= 1.15" "$(verdict "$R_inplaceraw" 1.15)"
row "  dd of=COPY.new conv=fsync, mv over COPY" "$(secs "$T_ddreplace")" "" "" ""
row "  the same run against that" "" "$R_inplacereplace x dd and mv" "" ""
row "fold -s -w 78 < LIST > OUT" "$(secs "$T_fold")" "listhop - / fold = $R_fold" "< 1" "$(verdict "$R_fold" 0.999)"
row "fmt -w 78 < LIST > OUT" "$(secs "$T_fmt")" "listhop - / fmt = $R_fmt" "< 1" "$(verdict "$R_fmt" 0.999)"
row "peak RSS of listhop -, all CPUs, 100 MB" "$RSS100 KiB" "" "< 2048 KiB" "$RSS_THREADS"
row "peak RSS of listhop -, all CPUs, 1 GB" "$RSS1G KiB" "" "same +-128" "$RSS_THREADS"
row "peak RSS of listhop -, one CPU, 100 MB" "$RSS1 KiB" "" "< 1536 KiB" "$(verdict "$RSS1" 1535)"
row "peak RSS, linked statically, all CPUs, 100 MB" "$RSS_STATIC100 KiB" "(make static; ran $(secs "$T_static"))" "< 2048 KiB" "$RSS_STATIC_THREADS"
row "  linked statically, all CPUs, 1 GB" "$RSS_STATIC1G KiB" "" "same +-128" "$RSS_STATIC_THREADS"
row "  linked statically, one CPU, 100 MB" "$RSS_STATIC1 KiB" "(ran $(secs "$T_static1"))" "< 1536 KiB" "$(verdict "$RSS_STATIC1" 1535)"
row "peak RSS of listhop in place, 100 and 10 MB" "$RSS_INPLACE KiB" "" "" ""
row "2000 lists of 4 KB: listhop DIR" "$(secs "$T_many")" "$RATE" "" ""
row "  the same, fsync made a no-op" "$(secs "$T_manynosync")" "$RATE_NOSYNC" "" ""
row "  share of the time spent syncing" "$SYNC_SHARE" "" "" ""
row "cat of 2000 lists wrapped with 31:1" "$(secs "$T_nightcat")" "" "" ""
row "a night with nothing new: listhop DIR 31:1" "$(secs "$T_night0")" "$R_night0 x cat of them all" "<= 1.5" "$(verdict "$R_night0" 1.5)"
row "safe copy of the 20 new lists (1 %)" "$(secs "$T_nightfloor")" "copy, fsync, rename, dir sync" "" ""
row "a night with 1 % new: listhop DIR 31:1" "$(secs "$T_night1")" "$R_night1 x the safe copy" "<= 1.2" "$(verdict "$R_night1" 1.2)"
row "  room for reading the 1,980 others: 0.2 x copy" "$ROOM_NIGHT" "cat reads all: $(secs "$T_nightcat")" "" ""

echo
echo "Per-line microbenchmarks (a warning that the benchmark library was built as"
echo "DEBUG concerns Debian's build of the harness, not the code it measures):"
"$BUILD/bench/line_bench" --benchmark_min_time=0.2
