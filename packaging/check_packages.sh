#!/usr/bin/env bash
# Checks the packages that make package wrote in BUILD_DIR (default
# build/release): their names and versions agree with the program they carry
# (its --version, its banner and its manual page), they hold the program, the
# manual page and the licence, they name the copyright holder of LICENSE as
# the banner does, the .deb's maintainer names the project, and lintian
# --pedantic finds no error or warning in the .deb. The .rpm is checked
# where rpmbuild is installed.
#   packaging/check_packages.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
copyright=$(sed -n 's/^Copyright (c) //p' "$(dirname "$0")/../LICENSE")  # YEAR HOLDER
holder=${copyright#* }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_packages: $*" >&2
  exit 1
}

# One package file of this version, by its conventional name.
only_file() {  # PATTERN
  local files=()
  mapfile -t files < <(compgen -G "$1" || true)
  [[ ${#files[@]} -eq 1 ]] || fail "expected one file $1, found ${#files[@]}"
  echo "${files[0]}"
}

# The program, banner and manual page unpacked in DIR name VERSION.
check_payload() {  # DIR
  local dir=$1 out title
  out=$("$dir/usr/bin/listhop" --version)
  [[ $out == "listhop $version" ]] || fail "packaged listhop --version says '$out', not 'listhop $version'"
  out=$("$dir/usr/bin/listhop" | head -1 || true)
  [[ $out == "Listhop v${version%.*} "* ]] || fail "packaged banner '$out' is not of version ${version%.*}"
  out=$("$dir/usr/bin/listhop" | sed -n 2p || true)
  [[ $out == *"Copyright (c) "*" $holder." ]] || fail "packaged banner '$out' does not name '$holder' of LICENSE"
  title=$(gzip -dc "$dir/usr/share/man/man1/listhop.1.gz" | grep '^\.TH ')
  [[ $title == *" \"listhop $version\" "* ]] || fail "packaged manual page: $title"
}

deb=$(only_file "$build/listhop_${version}-1_*.deb")
[[ $(dpkg-deb -f "$deb" Package) == listhop ]] || fail "$deb: wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == "${version}-1" ]] || fail "$deb: version $(dpkg-deb -f "$deb" Version)"
[[ $(dpkg-deb -f "$deb" Maintainer) == Listhop* ]] || fail "$deb: maintainer $(dpkg-deb -f "$deb" Maintainer)"
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
for f in usr/bin/listhop usr/share/man/man1/listhop.1.gz usr/share/doc/listhop/copyright \
         usr/share/doc/listhop/changelog.gz usr/share/doc/listhop/changelog.Debian.gz; do
  [[ -f $scratch/deb/$f ]] || fail "$deb lacks /$f"
done
check_payload "$scratch/deb"
grep -q -x -F "Copyright: $copyright" "$scratch/deb/usr/share/doc/listhop/copyright" ||
  fail "$deb: the copyright file does not name '$holder' of LICENSE"
# Info lines may stay: hardening-no-fortify-functions is reported because no
# call in the program needs a checked variant (the compiler proves every
# buffer size it sees), so it has no __*_chk call for lintian to find.
lintian --pedantic -I "$deb" 2> >(grep -v -F 'running with root privileges' >&2) | tee "$scratch/lintian.txt"
if grep -q -E '^[EW]: ' "$scratch/lintian.txt"; then
  fail "lintian reports errors or warnings on $deb"
fi
echo "check_packages: $deb: version $version, lintian: $(grep -c -E '^[EW]: ' "$scratch/lintian.txt" || true) errors or warnings"

if command -v rpmbuild >/dev/null; then
  rpm=$(only_file "$build/listhop-${version}-1.*.rpm")
  [[ $(rpm -qp --qf '%{NAME} %{VERSION}-%{RELEASE}' "$rpm" 2>/dev/null) == "listhop ${version}-1" ]] ||
    fail "$rpm: wrong name or version"
  [[ $(rpm -qp --qf '%{VENDOR}' "$rpm" 2>/dev/null) == "$holder" ]] || fail "$rpm: vendor is not '$holder' of LICENSE"
  rpm -qlp "$rpm" 2>/dev/null >"$scratch/rpm-files.txt"
  for f in /usr/bin/listhop /usr/share/man/man1/listhop.1.gz /usr/share/doc/listhop/LICENSE; do
    grep -q -x -F "$f" "$scratch/rpm-files.txt" || fail "$rpm lacks $f"
  done
  rpm -qLp "$rpm" 2>/dev/null | grep -q -x -F /usr/share/doc/listhop/LICENSE || fail "$rpm: LICENSE not marked as licence"
  mkdir "$scratch/rpm"
  rpm2archive - <"$rpm" | tar -xz -C "$scratch/rpm"
  check_payload "$scratch/rpm"
  echo "check_packages: $rpm: version $version, $(wc -l <"$scratch/rpm-files.txt") files"
fi
