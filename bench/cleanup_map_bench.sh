#!/usr/bin/env bash
# The project page's workspace map and clean-up card in the real window, under Xvfb with its own session bus.
# Usage: bench/cleanup_map_bench.sh [build folder] [options of cleanup_map_bench.py]
exec bash "$(dirname "$0")/in_window.sh" cleanup_map_bench.py "$@"
