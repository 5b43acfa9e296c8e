#!/usr/bin/env bash
# Installs, from Debian's packages, what the Linux build, the tests and the
# command-line host need; does nothing when all of it is there.
set -euo pipefail
"$(dirname "$0")/install-packages" cmake ninja-build g++ make googletest libgtest-dev \
  libbenchmark-dev libmediainfo0v5 mediainfo python3 binutils dpkg-dev
