#!/usr/bin/env bash
# Configures and builds the Linux module, tools and tests into build/linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${AVF_BUILD_DIR:-$root/build/linux}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAVF_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
