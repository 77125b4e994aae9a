#!/usr/bin/env bash
# Start-up and command round-trip times of the application shell, under Xvfb.
# Usage: bench/shell_bench.sh [build folder] [options of shell_bench.py]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${OSTLEY_BUILD_DIR:-$root/build}}"
shift || true
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session \
  python3 "$root/bench/shell_bench.py" "$build/vemra-ostley" "$@"
