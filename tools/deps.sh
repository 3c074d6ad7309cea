#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Safe to run again; does nothing when everything is present.
set -euo pipefail

need=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
      libbenchmark-dev g++-mingw-w64-x86-64-posix wine64 xvfb xauth
      util-linux fdisk gdisk dosfstools e2fsprogs xorriso python3 python3-fonttools
      libfreetype-dev fonts-dejavu-core)
if [ "${1:-}" = "--run" ]; then
  need=(cmake ninja-build g++ libx11-dev util-linux)
fi

missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
