#!/usr/bin/env bash
# The real window under a busy agent, under Xvfb with its own session bus.
# Usage: bench/page_stream_bench.sh [build folder] [options of page_stream_bench.py]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${OSTLEY_BUILD_DIR:-$root/build}}"
shift || true
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session \
  python3 "$root/bench/page_stream_bench.py" "$build/vemra-ostley" "$@"
