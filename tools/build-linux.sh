#!/usr/bin/env bash
# Configures and builds the Linux module, tools and tests into build/linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVF_BUILD_DIR:-$root/build/linux}
cmake -S "$root" --preset linux -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
