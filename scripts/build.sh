#!/usr/bin/env bash
# Builds the program (and, with --tests, the tests) into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OSTLEY_BUILD_DIR:-$root/build}"
jobs="${OSTLEY_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build" -j "$jobs"
