#!/usr/bin/env bash
# Runs the recipes of README.md as they are written there (each code block
# after a "<!-- recipe: NAME -->" line), on scratch lists below the
# temporary directory, with the program as a copy on PATH and a stand-in
# for logger that writes what it is given to a file.
#   readme_recipes_test.sh README MAN_PAGE LISTHOP FIXTURES as-owner|as-another-user
# as-owner: the preview, the dry run, the find over a tree, the nightly
# script and its crontab line, run by the lists' owner; and the manual page
# shows the same lines for all but the preview.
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

# The code block after "<!-- recipe: NAME -->".
recipe() {
  local text
  text=$(awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme")
  [ -n "$text" ] || { echo "FAIL: README has no recipe $1" >&2; exit 1; }
  printf '%s\n' "$text"
}

if [ "$mode" = as-another-user ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: running the recipes as nobody needs root"; exit 77; }
  id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null ||
    { echo "skipped: no user nobody or no setpriv"; exit 77; }
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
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

# A tree of lists: two that match *.lst (one in capitals), one below them,
# and a file that is no list.
make_tree() {
  rm -rf "$scratch/bbs" "$scratch/out"
  mkdir -p "$scratch/bbs/lists/sub" "$scratch/out"
  chmod 777 "$scratch/out"
  for list in lists/a.lst lists/DIR1.LST lists/sub/b.Lst; do cp "$fixtures/foobar.lst" "$scratch/bbs/$list"; done
  echo "no list" >"$scratch/bbs/notes.txt"
}
wrapped=$fixtures/foobar.78-31-1.out

# Whether each of the lists is as the board wrote it (kept) or rewritten
# with the prefix 31:1 (wrapped).
expect_lists() {  # kept|wrapped WHAT LIST...
  local want=$fixtures/foobar.lst list
  [ "$1" = kept ] || want=$wrapped
  for list in "${@:3}"; do cmp -s "$scratch/bbs/$list" "$want" || fail "$2: $list is not $1"; done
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
  cp "$fixtures/foobar.lst" "$scratch/out/dir1.lst"
  run "$scratch/out" "$(recipe preview)"
  [ "$rc" = 1 ] && [[ $out == "--- dir1.lst"* ]] && [[ $out == *$'\n+'*'| '* ]] ||
    fail "preview: exit $rc, $out $err"
  cmp -s "$scratch/out/dir1.lst" "$fixtures/foobar.lst" || fail "preview: dir1.lst changed"
  cmp -s "$scratch/out/dir1.new" "$wrapped" || fail "preview: dir1.new is not the list rewritten with 31:1"

  # The dry run names the two lists to change and not one already wrapped.
  cp "$wrapped" "$scratch/bbs/lists/done.lst"
  run "$scratch" "$(recipe dry-run)"
  [ "$rc" = 0 ] && [ "$(sort <<<"$out")" = "$scratch/bbs/lists/DIR1.LST"$'\n'"$scratch/bbs/lists/a.lst" ] ||
    fail "dry run: exit $rc, named: $out $err"
  expect_lists kept "dry run" lists/a.lst lists/DIR1.LST
  rm "$scratch/bbs/lists/done.lst"

  run "$scratch" "$(recipe tree)"
  [ "$rc" = 0 ] && [ -z "$err" ] || fail "tree: exit $rc, $err"
  expect_lists wrapped tree lists/a.lst lists/DIR1.LST lists/sub/b.Lst
  [ "$(cat "$scratch/bbs/notes.txt")" = "no list" ] || fail "tree: notes.txt changed"

  make_tree
  run "$scratch" "$(recipe nightly)"
  [ "$rc" = 0 ] || fail "nightly: exit $rc, $err"
  grep -q -x -F "user.notice listhop: Listhopped 2 file(s)." "$log" || fail "nightly: no total at user.notice: $(cat "$log")"
  ! grep -q '^user.err ' "$log" || fail "nightly: a quiet night logged errors: $(cat "$log")"
  expect_lists wrapped nightly lists/a.lst lists/DIR1.LST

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
  [ "$(grep -c 'cannot create the work file' <<<"$err")" = 3 ] || fail "tree as nobody: $err"
  expect_lists kept "tree as nobody" lists/a.lst lists/DIR1.LST lists/sub/b.Lst

  run "$scratch" "$(recipe nightly)"
  [ "$rc" = 7 ] || fail "nightly as nobody: exit $rc, not 7"
  grep -q '^user.err listhop: listhop: cannot create the work file ' "$log" &&
    grep -q -x -F 'user.err listhop: listhop ended with 7' "$log" || fail "nightly as nobody: $(cat "$log")"
  expect_lists kept "nightly as nobody" lists/a.lst lists/DIR1.LST
fi

[ "$failures" = 0 ] || exit 1
echo "the README recipes ran $mode as written"
