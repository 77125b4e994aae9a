#!/usr/bin/env bash
# Runs a window bench against a build, under Xvfb with its own session bus.
# Usage: bench/in_window.sh <bench script> [build folder] [options of the bench script]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
script="$1"
shift
build="${1:-${OSTLEY_BUILD_DIR:-$root/build}}"
shift || true
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session \
  python3 "$root/bench/$script" "$build/vemra-ostley" "$@"
