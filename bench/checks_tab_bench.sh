#!/usr/bin/env bash
# The task page's Checks tab with 200 checks and 2 MB of their output, under Xvfb with its own session bus.
# Usage: bench/checks_tab_bench.sh [build folder] [options of checks_tab_bench.py]
exec bash "$(dirname "$0")/in_window.sh" checks_tab_bench.py "$@"
