#!/bin/bash
# Installs what the Windows builds and their tests under Wine need on Debian
# 12 or 13: the mingw-w64 compilers with the posix thread model, Wine for both
# architectures, zip, and what building the real MediaInfo.dll takes (Debian's
# table of its releases among it, for the sources of the release before).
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
  distro-info-data
)

# wine32 is the 32-bit half of Wine: without it 32-bit programs "run" and
# print nothing.
"$(dirname "${BASH_SOURCE[0]}")/../install-packages" --foreign-arch i386 "${packages[@]}"
