#!/usr/bin/env bash
# Start-up and command round-trip times of the application shell, under Xvfb.
# Usage: bench/shell_bench.sh [build folder] [options of shell_bench.py]
exec bash "$(dirname "$0")/in_window.sh" shell_bench.py "$@"
