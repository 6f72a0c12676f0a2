#!/usr/bin/env bash
# Runs the recipes of the README and of doc/*.md beside it as they are
# written there (each code block after a "<!-- recipe: NAME -->" line), on a
# board-like tree below the temporary directory: lists named as PCBoard
# names them (DIR1, DIR10, FILES.PCB, DIR2.LST) beside the board's other
# files (PCBOARD.DAT, a README, a ZIP), with the program as a copy on PATH
# and a stand-in for logger that writes what it is given to a file.
#   readme_recipes_test.sh README MAN_PAGE LISTHOP FIXTURES as-owner|as-another-user
# as-owner: the preview, the dry run, the first run in place, the find over
# a tree, the nightly script on a quiet night and on a night when the board
# holds a list open, and its crontab line, run by the lists' owner; and the
# manual page shows the same lines for the dry run, the tree, the nightly
# script and the crontab line.
# as-another-user: the find and the nightly script run as nobody over root's
# lists in directories it cannot write: both must fail, say why, and end
# with a status that is not 0. It needs root; without it, or where nobody
# cannot reach the temporary directory, it says why and exits 77 (skipped).
set -euo pipefail
readme=$1 manual=$2 program=$3 fixtures=$4 mode=$5
export LC_ALL=C

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The code block after "<!-- recipe: NAME -->", in the README or a page of
# doc/ beside it; a name given twice is a mistake.
pages=("$readme")
for page in "$(dirname "$readme")"/doc/*.md; do [ -f "$page" ] && pages+=("$page"); done
recipe() {
  local text count
  count=$(cat "${pages[@]}" | grep -c -x -F "<!-- recipe: $1 -->" || true)
  [ "$count" = 1 ] || { echo "FAIL: the recipe $1 is in the documents $count times, not once" >&2; exit 1; }
  text=$(awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "${pages[@]}")
  [ -n "$text" ] || { echo "FAIL: the recipe $1 has no code block" >&2; exit 1; }
  printf '%s\n' "$text"
}

# Each recipe once, before anything runs.
for name in preview dry-run first-run tree nightly crontab; do recipe "$name" >/dev/null || exit 1; done

if [ "$mode" = as-another-user ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: running the recipes as nobody needs root"; exit 77; }
  id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null ||
    { echo "skipped: no user nobody or no setpriv"; exit 77; }
fi

scratch=$(mktemp -d)
board=
trap 'if [ -n "$board" ]; then kill "$board" 2>/dev/null || true; fi; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/bin"
cp "$program" "$scratch/bin/listhop"
log=$scratch/log
: >"$log"
chmod 666 "$log"
cat >"$scratch/bin/logger" <<EOF
#!/bin/bash
# Stands in for logger: each line as "PRIORITY TAG: TEXT" into $log.
tag=logger priority=user.notice
while getopts t:p: option; do
  case \$option in t) tag=\$OPTARG ;; p) priority=\$OPTARG ;; *) exit 1 ;; esac
done
shift \$((OPTIND - 1))
if [ \$# -gt 0 ]; then
  echo "\$priority \$tag: \$*" >>"$log"
else
  while IFS= read -r line; do echo "\$priority \$tag: \$line" >>"$log"; done
fi
EOF
chmod 755 "$scratch/bin" "$scratch/bin/listhop" "$scratch/bin/logger"

# Runs the recipe text in bash in directory DIR, as the mode's user, with
# its places moved into the scratch directory: status to $rc, standard
# output to $out, standard error to $err.
run() {  # DIR TEXT
  local script=$scratch/recipe.sh
  printf '%s\n' "$2" | sed -e "s#/tmp/#$scratch/out/#g" -e "s#/srv/bbs#$scratch/bbs#g" \
    -e "s#/usr/bin/listhop#$scratch/bin/listhop#g" >"$script"
  chmod 644 "$script"
  local as=()
  [ "$mode" = as-owner ] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  set +e
  out=$(cd "$1" && "${as[@]}" env PATH="$scratch/bin:/usr/bin:/bin" HOME=/ bash "$script" 2>"$scratch/err")
  rc=$?
  set -e
  err=$(cat "$scratch/err")
}

# A board-like tree: in lists/ four lists under the board's names beside
# three files that are no lists, in conf1/ two more lists, in files/ a
# download that is no list and a list's backup, which no recipe takes, and
# a text at the top.
lists=(lists/DIR1 lists/DIR10 lists/DIR2.LST lists/FILES.PCB conf1/DIR1 conf1/dir3.lst)
make_tree() {
  rm -rf "$scratch/bbs" "$scratch/out"
  mkdir -p "$scratch/bbs/lists" "$scratch/bbs/conf1" "$scratch/bbs/files" "$scratch/out"
  chmod 777 "$scratch/out"
  for list in "${lists[@]}" files/DIR1.BAK; do cp "$fixtures/foobar.lst" "$scratch/bbs/$list"; done
  printf 'PCBoard data\r\nnot a list\r\n' >"$scratch/bbs/lists/PCBOARD.DAT"
  printf 'Read me.\n' >"$scratch/bbs/lists/README"
  printf 'PK\3\4\0\0archive' >"$scratch/bbs/lists/NEWFILES.ZIP"
  cp "$scratch/bbs/lists/NEWFILES.ZIP" "$scratch/bbs/files/DIR1.ZIP"
  echo "no list" >"$scratch/bbs/notes.txt"
  (cd "$scratch/bbs" && md5sum lists/PCBOARD.DAT lists/README lists/NEWFILES.ZIP files/* notes.txt) >"$scratch/others.md5"
}
wrapped=$fixtures/foobar.78-31-1.out

# Whether each of the lists is as the board wrote it (kept) or rewritten
# with the prefix 31:1 (wrapped).
expect_lists() {  # kept|wrapped WHAT LIST...
  local want=$fixtures/foobar.lst list
  [ "$1" = kept ] || want=$wrapped
  for list in "${@:3}"; do cmp -s "$scratch/bbs/$list" "$want" || fail "$2: $list is not $1"; done
}

# Whether the files that are no lists, and the backup, are as they were.
expect_others_kept() {  # WHAT
  (cd "$scratch/bbs" && md5sum -c --quiet "$scratch/others.md5" >/dev/null 2>&1) || fail "$1: a file that is no list changed"
}

# Runs the nightly script with a fresh log.
run_nightly() {
  : >"$log"
  run "$scratch" "$(recipe nightly)"
}

if [ "$mode" = as-owner ]; then
  # The manual page's examples, its escapes undone, hold each line.
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$manual" >"$scratch/manual.txt"
  for name in dry-run tree nightly crontab; do
    while IFS= read -r line; do
      grep -q -x -F -e "$line" "$scratch/manual.txt" || fail "the manual page lacks the line of recipe $name: $line"
    done < <(recipe "$name")
  done

  make_tree
  run "$scratch/bbs/lists" "$(recipe preview)"
  [ "$rc" = 1 ] && [[ $out == "--- DIR1"* ]] && [[ $out == *$'\n+'*'| '* ]] ||
    fail "preview: exit $rc, $out $err"
  expect_lists kept preview lists/DIR1
  cmp -s "$scratch/out/DIR1.new" "$wrapped" || fail "preview: DIR1.new is not the list rewritten with 31:1"

  # The dry run names the lists to change, not one already wrapped nor the
  # text in CR LF without an entry; the README in LF and the ZIP, which a
  # run leaves alone, it names too, as the README says.
  cp "$wrapped" "$scratch/bbs/lists/DONE.LST"
  run "$scratch" "$(recipe dry-run)"
  named=$(printf '%s\n' DIR1 DIR10 DIR2.LST FILES.PCB NEWFILES.ZIP README | sed "s#^#$scratch/bbs/lists/#")
  [ "$rc" = 0 ] && [ "$(sort <<<"$out")" = "$named" ] || fail "dry run: exit $rc, named: $out $err"
  expect_lists kept "dry run" "${lists[@]}"
  rm "$scratch/bbs/lists/DONE.LST"

  # The first run in place: the directory's lists rewritten, whatever their
  # names, its other files left alone with their notes, conf1 untouched.
  run "$scratch" "$(recipe first-run)"
  [ "$rc" = 0 ] && [ "$(grep -c ', left unchanged$' <<<"$err")" = 3 ] || fail "first run: exit $rc, $err"
  expect_lists wrapped "first run" lists/DIR1 lists/DIR10 lists/DIR2.LST lists/FILES.PCB
  expect_lists kept "first run" conf1/DIR1 conf1/dir3.lst
  expect_others_kept "first run"

  make_tree
  run "$scratch" "$(recipe tree)"
  [ "$rc" = 0 ] && [ -z "$err" ] || fail "tree: exit $rc, $err"
  expect_lists wrapped tree "${lists[@]}"
  expect_others_kept tree

  # A quiet night: every list rewritten, the notes on the files that are no
  # lists at user.notice, nothing at user.err.
  make_tree
  run_nightly
  [ "$rc" = 0 ] || fail "nightly: exit $rc, $err"
  [ "$(grep -c -x -F "user.notice listhop: Listhopped 4 file(s)." "$log")" = 1 ] &&
    grep -q -x -F "user.notice listhop: Listhopped 2 file(s)." "$log" || fail "nightly: no totals at user.notice: $(cat "$log")"
  [ "$(grep -c '^user.notice listhop: listhop: .*, left unchanged$' "$log")" = 3 ] ||
    fail "nightly: not three notes at user.notice: $(cat "$log")"
  ! grep -q '^user.err ' "$log" || fail "nightly: a quiet night logged errors: $(cat "$log")"
  expect_lists wrapped nightly "${lists[@]}"
  expect_others_kept nightly

  # A night when the board holds a list open for writing: that list is left
  # as it is and said at user.err, the script ends with 7, and the next
  # directory is rewritten all the same.
  case ${LISTHOP_PORTABLE_POSIX:+portable}$(stat -f -c %T "$scratch") in
    portable*)
      echo "skipped the busy night: the portable POSIX build has no leases to show a writer" ;;
    nfs* | fuse* | cifs | smb*)
      echo "skipped the busy night: $(stat -f -c %T "$scratch") below $scratch has no leases to show a writer" ;;
    *)
      make_tree
      sleep 600 9>>"$scratch/bbs/lists/FILES.PCB" >/dev/null 2>&1 &
      board=$!
      run_nightly
      kill "$board"
      wait "$board" 2>/dev/null || true
      board=
      [ "$rc" = 7 ] || fail "busy night: exit $rc, not 7: $err"
      grep -q -x -F "user.err listhop: listhop: $scratch/bbs/lists/FILES.PCB is in use: another program opened it for writing; it is left as it is, run listhop again later" "$log" &&
        grep -q -x -F "user.err listhop: listhop $scratch/bbs/lists ended with 7" "$log" ||
        fail "busy night: the list in use or the status not at user.err: $(cat "$log")"
      ! grep -q '^user.err .*left unchanged$' "$log" || fail "busy night: a note at user.err: $(cat "$log")"
      grep -q -x -F "user.notice listhop: Listhopped 2 file(s)." "$log" || fail "busy night: conf1 held back: $(cat "$log")"
      expect_lists kept "busy night" lists/FILES.PCB
      expect_lists wrapped "busy night" lists/DIR1 lists/DIR10 lists/DIR2.LST conf1/DIR1 conf1/dir3.lst
      ;;
  esac

  # The crontab line runs the script by the path its first comment gives.
  read -r minute hour day month weekday user command <<<"$(recipe crontab)"
  path=$(recipe nightly | sed -n '2s/^# \([^:]*\):.*/\1/p')
  [ "$minute $hour $day $month $weekday $user" = "30 4 * * * bbs" ] && [ "$command" = "$path" ] ||
    fail "crontab: '$minute $hour $day $month $weekday $user $command' does not run '$path'"
else
  probe_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  "${probe_as[@]}" "$scratch/bin/listhop" --version >/dev/null 2>&1 ||
    { echo "skipped: nobody cannot run listhop copied to $scratch"; exit 77; }

  make_tree
  run "$scratch" "$(recipe tree)"
  [ "$rc" = 123 ] || fail "tree as nobody: exit $rc, not 123"
  [ "$(grep -c 'cannot create the work file' <<<"$err")" = "${#lists[@]}" ] || fail "tree as nobody: $err"
  expect_lists kept "tree as nobody" "${lists[@]}"

  run_nightly
  [ "$rc" = 7 ] || fail "nightly as nobody: exit $rc, not 7"
  for dir in lists conf1; do
    grep -q "^user.err listhop: listhop: cannot create the work file $scratch/bbs/$dir/lsthptmp.dst: " "$log" &&
      grep -q -x -F "user.err listhop: listhop $scratch/bbs/$dir ended with 7" "$log" ||
      fail "nightly as nobody, $dir: $(cat "$log")"
  done
  expect_lists kept "nightly as nobody" "${lists[@]}"
  expect_others_kept "nightly as nobody"
fi

[ "$failures" = 0 ] || exit 1
echo "the recipes ran $mode as written"
