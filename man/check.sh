#!/usr/bin/env bash
# Checks the manual page as a reader sees it: free of groff warnings, and
# rendered at 72, 80 and 100 columns with no line wider than the page from
# 80 columns on (an example block too wide for it; at 72 a list line of the
# board's own width cannot fit), every info-line marker whole on one line,
# no line that ends in an opening quote, and none that begins with a quote
# or a hyphen standing apart from its text (a marker broken in two).
#
#   man/check.sh [PAGE]      (default man/listhop.1)
set -euo pipefail
cd "$(dirname "$0")/.."
page=${1:-man/listhop.1}
export LC_ALL=C.UTF-8
status=0

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$page: groff warns:"; echo "$warnings"; status=1
fi

# The page as plain text at a width, as groff makes it and, where man is
# installed, as man shows it (it breaks and hyphenates lines its own way).
render() {
  if [ "$1" = groff ]; then
    groff -man -Tutf8 -P-cbou -rLL="$2"n "$page" 2>/dev/null
  else
    MANWIDTH=$2 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null
  fi
}
renderers=groff
if command -v man >/dev/null; then renderers="groff man"; fi

for renderer in $renderers; do
for width in 72 80 100; do
  text=$(render "$renderer" "$width")
  for marker in 'Uploaded by: ' 'Uploaded By: ' 'Files: ' '(Files: ' 'Download Count: '; do
    if ! grep -qF "\"$marker\"" <<<"$text"; then
      echo "$page ($renderer, $width columns): the marker \"$marker\" is not whole on one line"; status=1
    fi
  done
  wide=$(grep -nE "^.{$((width + 1))}" <<<"$text" || true)
  if [ "$width" -ge 80 ] && [ -n "$wide" ]; then
    echo "$page ($renderer, $width columns): lines wider than the page:"; echo "$wide"; status=1
  fi
  # A quote or hyphen cut off from the text it belongs to.
  bad=$(grep -nE '(^|[[:space:](])"(‐|-)?$|^[[:space:]]*"([[:space:]]|$)|^[[:space:]]*‐' <<<"$text" || true)
  if [ -n "$bad" ]; then
    echo "$page ($renderer, $width columns): a quote or hyphen stands apart from its text:"; echo "$bad"; status=1
  fi
done
done
exit $status
