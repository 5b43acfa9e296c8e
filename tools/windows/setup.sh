#!/bin/bash
# Installs what the Windows builds and their tests under Wine need on Debian
# 12: the mingw-w64 compilers with the posix thread model, Wine for both
# architectures, zip, and what building the real MediaInfo.dll takes.
# Run as root. Does nothing, and prints nothing, when all of it is there.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64
  binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine
  wine64
  wine32:i386
  googletest
  cmake
  ninja-build
  zip
  unzip
  xz-utils
  dpkg-dev
)

installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}

add_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || add_i386=1

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [[ $add_i386 == 0 && ${#missing[@]} == 0 ]]; then
  exit 0
fi

if [[ $(id -u) != 0 ]]; then
  echo "setup.sh: missing ${missing[*]}; run as root to install them" >&2
  exit 1
fi

log=$(mktemp /tmp/avfields-windows-setup.XXXXXX.log)
echo "setup.sh: installing ${missing[*]} (log: $log)"
export DEBIAN_FRONTEND=noninteractive
# wine32 is the 32-bit half of Wine: without it 32-bit programs "run" and
# print nothing.
if [[ $add_i386 == 1 ]]; then
  dpkg --add-architecture i386
fi
if ! apt-get update >>"$log" 2>&1 ||
   ! apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "setup.sh: installing failed; see $log" >&2
  exit 1
fi
rm -f "$log"
