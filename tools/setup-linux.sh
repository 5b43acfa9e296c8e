#!/usr/bin/env bash
# Installs, from Debian's packages, what the Linux build, the tests and the
# command-line host need; does nothing when all of it is there.
set -euo pipefail

packages=(cmake ninja-build g++ make googletest libgtest-dev libbenchmark-dev libmediainfo0v5 mediainfo
          python3 binutils)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
