#!/usr/bin/env bash
# Installs, from Debian's packages, what the Linux build, the tests, the
# command-line host and the Debian package need (CPack's dependency scan runs
# dpkg-shlibdeps and file; lintian judges the package), with libseccomp for
# the worker's sandbox and strace for measuring its calls; does nothing when all
# of it is there.
set -euo pipefail
"$(dirname "$0")/install-packages" cmake ninja-build g++ make googletest libgtest-dev \
  libbenchmark-dev libmediainfo0v5 mediainfo python3 binutils dpkg-dev file lintian \
  libseccomp-dev strace
