#!/usr/bin/env bash
# Installs the Debian packages that the real-condition tests use (ACL and
# attribute tools, mkfs for xfs, btrfs, FAT and exfat, the FUSE drivers for
# FAT and exfat, useradd and losetup), only those that are missing. Run as root.
set -euo pipefail
packages=(acl attr xfsprogs btrfs-progs dosfstools exfatprogs fuse3 fusefat exfat-fuse passwd mount)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
