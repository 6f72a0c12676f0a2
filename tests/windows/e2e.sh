#!/usr/bin/env bash
# End-to-end runs of listhop.exe under Wine, driven from the host:
#   e2e.sh LISTHOP_EXE WORK_DIR SOURCE_DIR WINE_RUN WINE PREFIX
# (the last three are the build's emulator: cmake/wine-run.sh, wine64 and
# the scratch prefix). Drive D: of the prefix is mapped to WORK_DIR/d. Set
# LINUX_LISTHOP to a Linux build to compare with its output on the shipped
# examples and on a large list too. Prints one line per failed check; exits 1 if any failed.
set -u
exe=$1 work=$(realpath -m "$2") source=$3
shift 3
emulator=("$@")
prefix=${emulator[2]}
fixtures=$source/tests/fixtures
# Wine maps Unix file names through the locale's character set.
export LANG=C.UTF-8
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs a cmd.exe line under Wine, from a batch file so that no quoting
# stands between it and cmd.exe: standard output (UTF-8 with CR LF ends
# when redirected, as here) to $out without the CRs, the code to $rc.
# Once in a few dozen runs Wine's cmd.exe ends with 1 and nothing on
# standard error, which listhop never does (its code 1 comes with the
# margin line there), or, just after another Wine process ended, does not
# find listhop.exe at all ("Can't recognize ..."): such a run is made once
# more, and said with what it printed.
run_cmd() {
  printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$work/d/bin/run.bat"
  local try
  for try in 1 2; do
    out=$("${emulator[@]}" cmd /c 'D:\bin\run.bat' 2>"$work/stderr" | tr -d '\r' ; exit "${PIPESTATUS[0]}")
    rc=$?
    if [ "$rc" = 1 ] && [ ! -s "$work/stderr" ]; then
      echo "note: cmd.exe ended with 1 and nothing on standard error for: $1; run once more; its output: $out"
    elif grep -q "^Can't recognize '" "$work/stderr"; then
      echo "note: cmd.exe did not find the program for: $1; run once more"
    else
      break
    fi
  done
}

# The names of the lists a run wrapped, one per line, as listhop wrote them.
wrapped() { printf '%s\n' "$out" | sed -n 's/^Wrapping \(.*\), done!$/\1/p'; }

rm -rf "$work"
mkdir -p "$work/d/bin"
cp "$exe" "$work/d/bin/listhop.exe"
# The first run makes the prefix; then D: is mapped.
"${emulator[@]}" cmd /c exit 0 >/dev/null 2>&1
ln -sfn "$work/d" "$prefix/dosdevices/d:"
# And the share \\srv\share, as Wine maps UNC paths, to the same directory.
mkdir -p "$prefix/dosdevices/unc/srv"
ln -sfn "$work/d" "$prefix/dosdevices/unc/srv/share"
d=$work/d
lh='D:\bin\listhop.exe'

# A list in every place the rows below name; each row tells which were found.
mkdir -p "$d/BBS/Lists" "$d/A" "$d/two"
for f in BBS/A.LST BBS/b.lst BBS/Lists/x.lst BBS/DirListing.Text BBS/A.B.C root.lst; do
  cp "$fixtures/foobar.lst" "$d/$f"
done
cp "$fixtures/foobar.lst" "$d/BBS/.dotted.lst"
# Hidden by its attribute: Wine shows a dot name as hidden in a listing
# alone, not to a handle on the file.
"${emulator[@]}" cmd /c 'attrib +h D:\BBS\.dotted.lst' >/dev/null 2>&1
mkdir "$d/BBS/dir.lst"

# Each row: the commands before the run (the current drive and each
# drive's current directory), the parameter, the lists wrapped.
rows=(
  'cd /d D:\BBS\Lists|""|D:\BBS\Lists\x.lst'
  'cd /d D:\BBS\Lists & cd /d C:\|D:|D:\BBS\Lists\x.lst'
  'cd /d D:\BBS & cd /d C:\|D:*.LST|D:\BBS\A.LST D:\BBS\b.lst'
  'cd /d D:\BBS\Lists|\|D:\root.lst'
  'cd /d D:\BBS|lists|D:\BBS\lists\x.lst'
  'cd /d D:\BBS|A.LST|D:\BBS\A.LST'
  'cd /d C:\|d:\bbs\*.lst|D:\bbs\A.LST D:\bbs\b.lst'
  'cd /d C:\|D:\A\..\BBS\*.lst|D:\BBS\A.LST D:\BBS\b.lst'
  'cd /d C:\|D:\BBS\.\*.LST|D:\BBS\A.LST D:\BBS\b.lst'
  'cd /d C:\|D:\..\*.lst|D:\root.lst'
  'cd /d C:\|D:\BBS\DirListing.Text|D:\BBS\DirListing.Text'
  'cd /d C:\|D:\BBS\A.B.C|D:\BBS\A.B.C'
  'cd /d D:\BBS|.|D:\BBS\A.B.C D:\BBS\A.LST D:\BBS\b.lst D:\BBS\DirListing.Text'
  'cd /d D:\BBS\Lists|..\*.lst|D:\BBS\A.LST D:\BBS\b.lst'
  'cd /d C:\|D:/BBS/Lists/*.lst|D:\BBS\Lists\x.lst'
  'cd /d D:\BBS & cd /d C:\|D:Lists|D:\BBS\Lists\x.lst'
  'cd /d D:\BBS\Lists & cd /d C:\|D:..\*.lst|D:\BBS\A.LST D:\BBS\b.lst'
  'cd /d C:\|D:\BBS\Lists\|D:\BBS\Lists\x.lst'
  'cd /d C:\|D:\BBS\\*.lst|D:\BBS\\A.LST D:\BBS\\b.lst'
  'cd /d D:\BBS|Lists\*.lst|D:\BBS\Lists\x.lst'
  'cd /d C:\|\\srv\share\BBS\*.lst|\\srv\share\BBS\A.LST \\srv\share\BBS\b.lst'
  'cd /d C:\|\\srv\share\..\*.lst|\\srv\share\root.lst'
  'cd /d C:\|//srv/share/BBS/Lists|\\srv\share\BBS\Lists\x.lst'
)
for row in "${rows[@]}"; do
  IFS='|' read -r before parameter expected <<<"$row"
  run_cmd "$before & $lh $parameter"
  got=$(wrapped | tr '\n' ' ' | sed 's/ $//')
  [ "$rc" = 0 ] && [ "$got" = "$expected" ] ||
    fail "row '$parameter' after '$before': exit $rc, wrapped '$got', want '$expected'"
done

# A path longer than 260 characters.
long='D:'
for i in 1 2 3 4 5 6; do long+='\a-directory-name-of-forty-five-characters-'$i; done
mkdir -p "$d/$(printf '%s' "${long#D:\\}" | tr '\\' '/')"
cp "$fixtures/foobar.lst" "$d/$(printf '%s' "${long#D:\\}" | tr '\\' '/')/Long.lst"
run_cmd "$lh $long\\*.lst"
[ "$rc" = 0 ] && [ "$(wrapped)" = "$long\\Long.lst" ] || fail "a path of ${#long} characters: exit $rc, $out"

# The console lines of a run of two lists, with CR LF ends.
cp "$fixtures/foobar.lst" "$d/two/A.LST"
cp "$fixtures/foobar.lst" "$d/two/B.LST"
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\two\*.lst' >"$work/console" 2>/dev/null
printf 'Listhop found 2 file(s) to process.\r\nWrapping D:\\two\\A.LST, done!\r\nWrapping D:\\two\\B.LST, done!\r\nListhopped 2 file(s).\r\n' |
  cmp -s - "$work/console" || fail "console lines of two lists: $(od -c "$work/console" | head -5)"

# Names beyond ASCII, found and given: UTF-16 at the calls, UTF-8 when
# redirected.
mkdir -p "$d/uni"
cp "$fixtures/foobar.lst" "$d/uni/Liste-été.lst"
cp "$fixtures/foobar.lst" "$d/uni/Список.lst"
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\uni\*.lst' 2>/dev/null | tr -d '\r' >"$work/console"
[ "$(grep Wrapping "$work/console")" = $'Wrapping D:\\uni\\Liste-été.lst, done!\nWrapping D:\\uni\\Список.lst, done!' ] ||
  fail "names beyond ASCII found: $(cat "$work/console")"
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\uni\Список.lst' 2>/dev/null | tr -d '\r' >"$work/console"
grep -qx 'Wrapping D:\\uni\\Список.lst, done!' "$work/console" || fail "a name beyond ASCII given: $(cat "$work/console")"

# In place: the stamp to the 100 ns and the read-only attribute kept (Wine
# maps it to the write bits), the list rewritten, no work file left.
mkdir -p "$d/keep"
cp "$fixtures/foobar.lst" "$d/keep/ro.lst"
cp "$fixtures/foobar.lst" "$d/keep/rw.lst"
chmod a-w "$d/keep/ro.lst"
touch -d '2021-03-04 05:06:07.1234567' "$d/keep/ro.lst" "$d/keep/rw.lst"
echo stale >"$d/keep/lsthptmp.dst"  # removed, then made anew
run_cmd "$lh D:\\keep\\*.lst"
[ "$rc" = 0 ] || fail "in place: exit $rc, $out"
for f in ro rw; do
  cmp -s "$d/keep/$f.lst" "$fixtures/foobar.78.out" || fail "in place: $f.lst not rewritten as on Linux"
  [ "$(stat -c %y "$d/keep/$f.lst")" = "2021-03-04 05:06:07.123456700 +0000" ] ||
    fail "in place: $f.lst's stamp is $(stat -c %y "$d/keep/$f.lst")"
done
[ -z "$(find "$d/keep/ro.lst" -perm /222)" ] || fail "in place: ro.lst lost the read-only attribute"
[ -n "$(find "$d/keep/rw.lst" -perm -200)" ] || fail "in place: rw.lst became read-only"
[ -z "$(ls "$d/keep" | grep -i lsthptmp)" ] || fail "in place: a work file was left: $(ls "$d/keep")"

# Files that are no lists are left byte for byte beside a list: one with a
# NUL, a text without a file entry, UTF-8 text; the run ends with 0.
mkdir -p "$d/nolist"
cp "$fixtures/foobar.lst" "$d/nolist/a.lst"
printf 'PK\003\004\024\000\000\000' >"$d/nolist/b.zip"
printf 'Read me first.\r\n' >"$d/nolist/c.txt"
printf 'FOOBAR.ZIP        512  04-10-96  Caf\303\251 f\303\274r Stra\303\237en\r\n' >"$d/nolist/d.lst"
cp -p "$d/nolist/b.zip" "$d/nolist/c.txt" "$d/nolist/d.lst" "$work/"
run_cmd "$lh D:\\nolist"
[ "$rc" = 0 ] && [ "$(wrapped)" = 'D:\nolist\a.lst' ] && [ "$(grep -c 'left unchanged' "$work/stderr")" = 3 ] ||
  fail "no lists: exit $rc, wrapped $(wrapped), $(cat "$work/stderr")"
for f in b.zip c.txt d.lst; do cmp -s "$d/nolist/$f" "$work/$f" || fail "no lists: $f changed"; done
[ -z "$(ls "$d/nolist" | grep -i lsthptmp)" ] || fail "no lists: a work file was left: $(ls "$d/nolist")"

# A stale lsthptmp.tmp stops the run with 7 and leaves the list alone.
mkdir -p "$d/stale"
cp "$fixtures/foobar.lst" "$d/stale/a.lst"
echo old >"$d/stale/lsthptmp.tmp"
run_cmd "$lh D:\\stale\\*.lst"
[ "$rc" = 7 ] && cmp -s "$d/stale/a.lst" "$fixtures/foobar.lst" && [ ! -e "$d/stale/lsthptmp.dst" ] ||
  fail "stale lsthptmp.tmp: exit $rc, list changed or work file left: $(ls "$d/stale")"

# A list that another process has open for writing: cmd.exe holds it as
# the standard error of listhop's filter, which waits on a FIFO for input
# that never comes. The run in place is refused with 7 and the list stays
# as it was.
mkdir -p "$d/use"
cp "$fixtures/foobar.lst" "$d/use/a.lst"
mkfifo "$work/fifo"
printf '@echo off\r\necho ready>D:\\use\\ready.txt\r\n%s - >NUL 2>>D:\\use\\a.lst\r\n' "$lh" >"$d/bin/hold.bat"
"${emulator[@]}" cmd /c 'D:\bin\hold.bat' <"$work/fifo" >/dev/null 2>&1 &
holder=$!
exec 7>"$work/fifo"
# Until a process of the holder's (cmd.exe or Wine's server) has the list
# open: a Wine process can take seconds to start on a busy machine.
list=$(realpath "$d/use/a.lst")
for _ in $(seq 300); do
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$list" ] && break 2
  done
  sleep 0.1
done
sleep 1
run_cmd "$lh D:\\use\\a.lst"
grep -q 'in use' "$work/stderr" || fail "in use: no reason given: $(cat "$work/stderr")"
exec 7>&-
wait "$holder"
[ "$rc" = 7 ] && cmp -s "$d/use/a.lst" "$fixtures/foobar.lst" || fail "in use: exit $rc, or the list changed"

# Another program holds the list, as a reader or a writer, in each share
# mode. A run that cannot replace the list for it waits a few seconds,
# then leaves the list as it was with the in-use line and 7; none leaves a
# work file or a second name behind; and a rerun once the holder has let
# go completes.
cp "$HOLD_FILE" "$d/bin/hold_file.exe"
mkdir -p "$d/held"
for access in r w; do
  for share in - r rw rwd; do
    case_name="held for $access, sharing $share"
    rm -f "$d/held/"*
    cp "$fixtures/foobar.lst" "$d/held/a.lst"
    "${emulator[@]}" "$d/bin/hold_file.exe" 'D:\held\a.lst' "$access" "$share" 'D:\held\ready' 'D:\held\stop' \
      >/dev/null 2>&1 &
    holder=$!
    # A Wine process can take seconds to start on a busy machine.
    for _ in $(seq 300); do [ -e "$d/held/ready" ] && break; sleep 0.1; done
    [ -e "$d/held/ready" ] || fail "$case_name: the holder did not open the list"
    run_cmd "$lh D:\\held\\a.lst 31:1"
    first=$rc
    if [ "$rc" = 7 ]; then
      grep -q 'is in use' "$work/stderr" || fail "$case_name: exit 7 without the in-use line: $(cat "$work/stderr")"
      cmp -s "$d/held/a.lst" "$fixtures/foobar.lst" || fail "$case_name: exit 7, but the list changed"
    elif [ "$rc" = 0 ]; then
      cmp -s "$d/held/a.lst" "$fixtures/foobar.78-31-1.out" || fail "$case_name: exit 0, but the list is not rewritten"
    else
      fail "$case_name: exit $rc: $(cat "$work/stderr")"
    fi
    touch "$d/held/stop"
    wait "$holder"
    # A name removed while another program holds the file goes when it lets go.
    [ -z "$(ls "$d/held" | grep -i lsthptmp)" ] || fail "$case_name: left $(ls "$d/held" | grep -i lsthptmp)"
    rm -f "$d/held/ready" "$d/held/stop"
    run_cmd "$lh D:\\held\\a.lst 31:1"
    [ "$rc" = 0 ] || fail "$case_name: the rerun after the holder let go: exit $rc: $(cat "$work/stderr"); output: $out"
    [ "$first" = 0 ] || cmp -s "$d/held/a.lst" "$fixtures/foobar.78-31-1.out" || fail "$case_name: the rerun did not rewrite the list"
    echo "note: $case_name: exit $first, then $rc once let go"
  done
done

# A second run in the same directory waits for the first. The first is
# held in the middle of its run: its console goes to a FIFO that nobody
# reads, which its progress lines (long names, many lists) fill.
mkdir -p "$d/conc"
long_name=$(printf 'n%.0s' $(seq 180))
for i in $(seq 400); do cp "$fixtures/foobar.lst" "$d/conc/$long_name$i.lst"; done
mkfifo "$work/console.fifo"
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\conc\*.lst' >"$work/console.fifo" 2>/dev/null &
first=$!
exec 8<"$work/console.fifo"
sleep 2
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\conc\*.lst' >"$work/second.out" 2>"$work/second.err" &
second=$!
# As above, the second Wine process may take seconds to start.
for _ in $(seq 300); do grep -q 'waiting for it to end' "$work/second.err" && break; sleep 0.1; done
grep -q 'waiting for it to end' "$work/second.err" || fail "a second run did not wait: $(cat "$work/second.err")"
cat <&8 >/dev/null &
exec 8<&-
wait "$first" || fail "the first of two runs: exit $?"
wait "$second" || fail "the second of two runs: exit $?"
grep -q '^Listhopped 400 file(s)' "$work/second.out" || fail "the second of two runs: $(tail -2 "$work/second.out")"
[ -z "$(ls "$d/conc" | grep -i lsthptmp)" ] || fail "two runs left a work file"

# A wildcard that Windows would match through an 8.3 short name (NOTES~1.LST)
# takes only the long names that match.
mkdir -p "$d/short"
cp "$fixtures/foobar.lst" "$d/short/a.lst"
cp "$fixtures/foobar.lst" "$d/short/notes.lstx"
run_cmd "$lh D:\\short\\*.LST"
[ "$rc" = 0 ] && [ "$(wrapped)" = 'D:\short\a.lst' ] && cmp -s "$d/short/notes.lstx" "$fixtures/foobar.lst" ||
  fail "8.3 names: exit $rc, wrapped $(wrapped)"

# DOS matching on a board's names, as the Linux build matches them: each
# row a pattern and the names it takes.
mkdir -p "$d/board"
for f in DIR DIR1 DIR12 DIR123 DIR.LST DIR1.LST DIR12.LST DIR123.LST PCBOARD.DAT notes.lstx; do
  cp "$fixtures/foobar.lst" "$d/board/$f"
done
board_rows=(
  '*|DIR DIR1 DIR12 DIR123'
  '*.|DIR DIR1 DIR12 DIR123'
  '*.*|DIR DIR.LST DIR1 DIR1.LST DIR12 DIR12.LST DIR123 DIR123.LST notes.lstx PCBOARD.DAT'
  'DIR??.LST|DIR.LST DIR1.LST DIR12.LST'
  'DIR?.LST|DIR.LST DIR1.LST'
  'dir?|DIR DIR1'
  '*.L??|DIR.LST DIR1.LST DIR12.LST DIR123.LST'
  '*.LST.|DIR.LST DIR1.LST DIR12.LST DIR123.LST'
  '*.LST..|DIR.LST DIR1.LST DIR12.LST DIR123.LST'
  '*.LST |DIR.LST DIR1.LST DIR12.LST DIR123.LST'
  'DIR1.LST |DIR1.LST'
)
for row in "${board_rows[@]}"; do
  IFS='|' read -r pattern expected <<<"$row"
  run_cmd "$lh \"D:\\board\\$pattern\""
  got=$(wrapped | sed 's/.*\\//' | tr '\n' ' ' | sed 's/ $//')
  [ "$rc" = 0 ] && [ "$got" = "$expected" ] || fail "board pattern '$pattern': exit $rc, wrapped '$got', want '$expected'"
done

# Names that Windows resolves itself take the file it opens for them: a
# trailing dot, the 8.3 short name (as Wine makes it), another case beyond
# ASCII. A work name named alone is refused with its own reason.
mkdir -p "$d/names"
cp "$fixtures/foobar.lst" "$d/names/notes.txt.lst"
cp "$fixtures/foobar.lst" "$d/names/ünï.lst"
# Wine's cmd.exe now and then lists nothing: the listing is asked for again.
for _ in 1 2 3; do
  run_cmd "dir /x D:\\names"
  short=$(printf '%s\n' "$out" | sed -n 's/.* \([^ ]*~[^ ]*\) *notes\.txt\.lst$/\1/p')
  [ -z "$short" ] || break
  echo "note: dir /x listed no notes.txt.lst (exit $rc): asked again"
done
[ -n "$short" ] || fail "no short name for notes.txt.lst in: $out (exit $rc: $(cat "$work/stderr"))"
for given in 'notes.txt.lst.' "$short" 'ÜNÏ.LST'; do
  "${emulator[@]}" "$work/d/bin/listhop.exe" "D:\\names\\$given" 2>"$work/stderr" | tr -d '\r' >"$work/console"
  grep -qx 'Wrapping D:\\names\\\(notes.txt.lst\|ünï.lst\), done!' "$work/console" ||
    fail "the name $given: $(cat "$work/console" "$work/stderr")"
done
echo stale >"$d/names/lsthptmp.dst"  # a run removes a stale one
run_cmd "$lh D:\\names\\LSTHPTMP.DST"
[ "$rc" = 3 ] && grep -q 'bears the name of a work file' "$work/stderr" || fail "a work name: exit $rc, $(cat "$work/stderr")"
run_cmd "$lh D:\\names\\notes.txt"
[ "$rc" = 3 ] && grep -q 'no such file' "$work/stderr" || fail "a missing name: exit $rc, $(cat "$work/stderr")"

# "X." beside "X": a name that Windows cannot open as written is said and
# left, never processed as the other file; one it can open is its own.
mkdir -p "$d/tdot"
for f in X X. Y.LST; do cp "$fixtures/foobar.lst" "$d/tdot/$f"; done
run_cmd "$lh D:\\tdot\\*.*"
[ "$rc" = 0 ] || fail "X beside X.: exit $rc, $out $(cat "$work/stderr")"
cmp -s "$d/tdot/X" "$fixtures/foobar.78.out" || fail "X beside X.: X not rewritten"
if wrapped | grep -qx 'D:\\tdot\\X\.'; then
  cmp -s "$d/tdot/X." "$fixtures/foobar.78.out" || fail "X beside X.: said to wrap X., but X. is not rewritten"
else
  cmp -s "$d/tdot/X." "$fixtures/foobar.lst" && grep -q -F 'D:\tdot\X. is left alone' "$work/stderr" ||
    fail "X beside X.: X. neither rewritten nor said to be left: $(cat "$work/stderr")"
fi
[ "$(wrapped | sort | uniq -d)" = "" ] || fail "X beside X.: a name wrapped twice: $(wrapped)"
echo "note: X beside X.: $(wrapped | tr '\n' ' ')"

# A right-to-left override in a name shows as "?" on the console, as a
# control character does.
mkdir -p "$d/rlo"
cp "$fixtures/foobar.lst" "$d/rlo/a$(printf '\u202e')tsl.exe.lst"
run_cmd "$lh D:\\rlo\\*.lst"
[ "$rc" = 0 ] && [ "$(wrapped)" = 'D:\rlo\a?tsl.exe.lst' ] || fail "a right-to-left override: exit $rc, $(wrapped)"

# The directory traded for a link to another one during a run: the run
# goes on in the directory it opened. Its console is a FIFO that nobody
# reads until the trade is made, which its progress lines fill.
mkdir -p "$d/trade/lists" "$d/trade/other"
for i in $(seq 400); do
  cp "$fixtures/foobar.lst" "$d/trade/lists/$long_name$i.lst"
  cp "$fixtures/foobar.lst" "$d/trade/other/$long_name$i.lst"
done
mkfifo "$work/trade.fifo"
"${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\trade\lists\*.lst' >"$work/trade.fifo" 2>"$work/trade.err" &
run=$!
exec 8<"$work/trade.fifo"
# Traded once the run has rewritten its first list (a Wine process can take
# seconds to start), while it waits on its console.
for _ in $(seq 300); do cmp -s "$d/trade/lists/${long_name}1.lst" "$fixtures/foobar.lst" || break; sleep 0.1; done
sleep 1
mv "$d/trade/lists" "$d/trade/moved"
ln -s other "$d/trade/lists"
cat <&8 >"$work/trade.out" &
exec 8<&-
wait "$run"
traded_rc=$?
# No list outside the directory opened is touched, and every list in it is
# whole. Windows renames and links through the handle too, and the run
# ends with 0; Wine renames and links by the name it keeps for the
# directory, which now leads elsewhere: the run stops with 7, and a second
# name it made may stand in the other directory (said in the note).
changed=0
for f in "$d/trade/other/"*; do cmp -s "$f" "$fixtures/foobar.lst" || changed=$((changed + 1)); done
rewritten=0 whole=0
for f in "$d/trade/moved/"*.lst; do
  if cmp -s "$f" "$fixtures/foobar.78.out"; then
    rewritten=$((rewritten + 1))
  elif cmp -s "$f" "$fixtures/foobar.lst"; then
    whole=$((whole + 1))
  fi
done
[ "$changed" = 0 ] && [ $((rewritten + whole)) = 400 ] && { [ "$traded_rc" = 0 ] || [ "$traded_rc" = 7 ]; } ||
  fail "the directory traded during a run: exit $traded_rc, $changed lists elsewhere changed, $rewritten rewritten and $whole as they were of 400: $(cat "$work/trade.err")"
echo "note: the directory traded during a run: exit $traded_rc; $rewritten of 400 rewritten where it was opened, $whole as they were, $changed elsewhere; work files elsewhere: $(ls "$d/trade/other" | grep -i lsthptmp | tr '\n' ' ')"

# A board that appends to its list every millisecond, opening and closing
# it each time: every run either rewrites the list or leaves it with one
# true line (in use, changed by the board, or the old list kept aside),
# and no line of the board is lost.
mkdir -p "$d/app"
cp "$fixtures/foobar.lst" "$d/app/a.lst"
cp "$APPEND_LOOP" "$d/bin/append_loop.exe"
"${emulator[@]}" "$d/bin/append_loop.exe" 'D:\app\a.lst' 'D:\app\ready' 'D:\app\stop' >"$work/appended" 2>&1 &
appender=$!
for _ in $(seq 300); do [ -e "$d/app/ready" ] && break; sleep 0.1; done
done_runs=0 in_use=0 kept=0
: >"$work/kept"
for _ in $(seq 20); do
  run_cmd "$lh D:\\app\\a.lst"
  if [ "$rc" = 0 ]; then
    done_runs=$((done_runs + 1))
  elif [ "$rc" = 7 ] && grep -q 'is in use\|changed while it was rewritten\|is kept as' "$work/stderr" &&
    [ "$(grep -v -c -e '^listhop: in use, left for the next run: ' -e '^$' "$work/stderr")" = 1 ]; then
    in_use=$((in_use + 1))
    # An old list that could not go back under its name stays as the
    # second name, and the line says so: kept aside for the next run.
    if [ -e "$d/app/lsthptmp.tmp" ]; then
      kept=$((kept + 1))
      cat "$d/app/lsthptmp.tmp" >>"$work/kept"
      rm "$d/app/lsthptmp.tmp"
    fi
  else
    fail "a board appending: exit $rc: $(cat "$work/stderr")"
  fi
done
touch "$d/app/stop"
wait "$appender"
appended=$(tr -d '\r' <"$work/appended")
lost=0
# Every line of the board is in the list, or in an old list kept aside.
cat "$d/app/a.lst" "$work/kept" | tr -d '\r' | grep '^NEW' | sort -u >"$work/found"
lost=$((appended - $(grep -c . "$work/found")))
[ "$lost" = 0 ] || fail "a board appending: $lost of $appended lines lost"
echo "note: a board appending: 20 runs, $done_runs rewrote the list, $in_use left it ($kept kept the old list as the second name); $appended lines appended, $lost lost"

# A second name left as the directory spells it is named so; one that is
# deleted but still held open by a program is said to go by itself.
mkdir -p "$d/pend"
cp "$fixtures/foobar.lst" "$d/pend/a.lst"
echo old >"$d/pend/LSTHPTMP.TMP"
run_cmd "$lh D:\\pend\\a.lst"
[ "$rc" = 7 ] && grep -q -F 'D:\pend\LSTHPTMP.TMP is in the way' "$work/stderr" ||
  fail "a stale LSTHPTMP.TMP: exit $rc, $(cat "$work/stderr")"
rm "$d/pend/LSTHPTMP.TMP"
ln "$d/pend/a.lst" "$d/pend/lsthptmp.tmp"
rm -f "$d/pend/ready" "$d/pend/stop"
"${emulator[@]}" "$d/bin/hold_file.exe" 'D:\pend\lsthptmp.tmp' r rwd 'D:\pend\ready' 'D:\pend\stop' >/dev/null 2>&1 &
holder=$!
for _ in $(seq 300); do [ -e "$d/pend/ready" ] && break; sleep 0.1; done
run_cmd "del D:\\pend\\lsthptmp.tmp"
run_cmd "$lh D:\\pend\\a.lst"
# Windows refuses to open a deleted name that a program still holds, and
# the line says that it goes by itself. Wine keeps such a name as an
# ordinary one until the holder lets go, and shows nothing of the delete:
# the run then finds a second name in the way.
if [ -e "$d/pend/lsthptmp.tmp" ]; then
  [ "$rc" = 7 ] && grep -q 'goes by itself once that program lets go\|lsthptmp.tmp is in the way' "$work/stderr" &&
    cmp -s "$d/pend/a.lst" "$fixtures/foobar.lst" ||
    fail "a second name pending deletion: exit $rc, $(cat "$work/stderr")"
  echo "note: a second name pending deletion: $(cut -c1-90 "$work/stderr")"
else
  echo "note: the held second name went at once: no delete pending to see (exit $rc)"
fi
touch "$d/pend/stop"
wait "$holder"
[ ! -e "$d/pend/lsthptmp.tmp" ] || fail "a second name pending deletion: still there once its holder let go"

# Hidden files and directories are not taken.
run_cmd "cd /d D:\\BBS & $lh *.lst"
[ "$(wrapped | tr '\n' ' ')" = 'D:\BBS\A.LST D:\BBS\b.lst ' ] && cmp -s "$d/BBS/.dotted.lst" "$fixtures/foobar.lst" ||
  fail "hidden and directories: $(wrapped)"

# Named alone, a hidden file is refused with 3 and the reason.
run_cmd "$lh D:\\BBS\\.dotted.lst"
[ "$rc" = 3 ] && grep -q 'hidden or a system file' "$work/stderr" || fail "a hidden file named: exit $rc, $out $(cat "$work/stderr")"

# A "\" before the closing quote keeps the quote: the parameter that arrives
# names no file, and a line says why.
mkdir -p "$d/My Lists"
cp "$fixtures/foobar.lst" "$d/My Lists/a.lst"
run_cmd "$lh \"D:\\My Lists\\\" 31:1"
[ "$rc" = 3 ] && grep -q -F 'D:\My Lists" 31:1 holds a quote' "$work/stderr" &&
  cmp -s "$d/My Lists/a.lst" "$fixtures/foobar.lst" || fail "a kept quote: exit $rc, $(cat "$work/stderr")"
run_cmd "$lh \"D:\\My Lists\\\\\" 31:1"
[ "$rc" = 0 ] && [ "$(wrapped)" = 'D:\My Lists\a.lst' ] || fail "a doubled backslash: exit $rc, $(wrapped)"

# Filter mode, byte for byte as the Linux build writes the fixtures; MARGIN
# is looked up regardless of case.
filter_cases=(
  'foobar.78.out||'
  'foobar.50.out|margin=50|'
  'foobar.80.out|MARGIN=80|1:1'
  'foobar.81.out|Margin=$51|'
  'foobar.78-31-1.out|MARGIN=78|31:1'
)
for c in "${filter_cases[@]}"; do
  IFS='|' read -r expected setting pipes <<<"$c"
  env ${setting:+"$setting"} "${emulator[@]}" "$work/d/bin/listhop.exe" - $pipes <"$fixtures/foobar.lst" >"$work/filtered" 2>/dev/null
  cmp -s "$work/filtered" "$fixtures/$expected" || fail "filter $expected ($setting $pipes) differs"
done
if [ -n "${LINUX_LISTHOP:-}" ]; then
  for f in "$source"/examples/*.lst; do
    "${emulator[@]}" "$work/d/bin/listhop.exe" - <"$f" >"$work/filtered" 2>/dev/null
    "$LINUX_LISTHOP" - <"$f" | cmp -s - "$work/filtered" || fail "filter ${f##*/} differs from the Linux build"
  done
  # A list large enough to go in pieces to worker threads, rewritten in place.
  mkdir -p "$d/big"
  cat "$source"/examples/*.lst >"$d/big/big.lst"
  for _ in $(seq 15); do cat "$d/big/big.lst" "$d/big/big.lst" >"$work/big.twice" && mv "$work/big.twice" "$d/big/big.lst"; done
  "$LINUX_LISTHOP" - <"$d/big/big.lst" >"$work/big.linux"
  "${emulator[@]}" "$work/d/bin/listhop.exe" 'D:\big\big.lst' >/dev/null 2>&1 || fail "a large list: exit $?"
  cmp -s "$d/big/big.lst" "$work/big.linux" || fail "a large list rewritten in place differs from the Linux build"
fi

rm -f "$prefix/dosdevices/d:" "$prefix/dosdevices/unc/srv/share"
[ "$failures" = 0 ] || exit 1
echo "all checks passed"
