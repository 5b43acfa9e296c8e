#!/usr/bin/env bash
# Installs what the ARM64 cross build and its suite under qemu-user need:
# Debian's aarch64 cross compilers, qemu-user (and its static build, which
# tools/with-qemu-binfmt registers for the worker's start), and the arm64
# analysis library from Debian's multiarch packages (with the arm64 C and C++
# runtimes it brings, which qemu's guest loader uses); does nothing when all
# is there. Installing qemu-user-static registers nothing now: without
# binfmt-support (not installed here) its package scripts leave binfmt_misc
# alone; a machine that boots with systemd registers its binfmt.d entries at
# its next boot (systemd-binfmt), as for any install of that package.
set -euo pipefail
"$(dirname "$0")/install-packages" --foreign-arch arm64 cmake ninja-build googletest dpkg-dev \
  python3 binutils file lintian g++-aarch64-linux-gnu qemu-user qemu-user-static libmediainfo0v5:arm64 \
  libseccomp-dev:arm64
