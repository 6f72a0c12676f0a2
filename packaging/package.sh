#!/usr/bin/env bash
# Writes the Debian package of a release build and, where rpmbuild is
# installed, the RPM, into BUILD. rpmbuild cannot work below a path with a
# blank in it: below such a build directory the RPM is made in a scratch
# directory without one and moved beside the .deb.
#   packaging/package.sh build/release
set -euo pipefail
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G DEB)
if ! command -v rpmbuild >/dev/null; then
  echo "package: no rpmbuild here, so no RPM (apt-get install rpm)"
  exit 0
fi
if [[ $build != *" "* ]]; then
  (cd "$build" && cpack -G RPM)
  exit 0
fi
scratch=$(mktemp -d /tmp/listhop-rpm.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G RPM -B "$scratch")
mv "$scratch"/*.rpm "$build"/
echo "package: rpmbuild cannot work below \"$build\": the RPM was made in a scratch directory and moved beside the .deb"
