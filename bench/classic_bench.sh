#!/usr/bin/env bash
# The classic task board under the window bench's flood, and the switch between the layouts, under
# Xvfb with its own session bus.
# Usage: bench/classic_bench.sh [build folder] [options of classic_bench.py]
exec bash "$(dirname "$0")/in_window.sh" classic_bench.py "$@"
