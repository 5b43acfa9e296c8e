#!/usr/bin/env bash
# Installs what the ARM64 cross build and its suite under qemu-user need:
# Debian's aarch64 cross compilers, qemu-user, and the arm64 analysis library
# from Debian's multiarch packages (with the arm64 C and C++ runtimes it
# brings, which qemu's guest loader uses); does nothing when all is there.
set -euo pipefail
"$(dirname "$0")/install-packages" --foreign-arch arm64 cmake ninja-build googletest dpkg-dev \
  python3 binutils file lintian g++-aarch64-linux-gnu qemu-user libmediainfo0v5:arm64 \
  libseccomp-dev:arm64
