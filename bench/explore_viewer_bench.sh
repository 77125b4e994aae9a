#!/usr/bin/env bash
# Explore's file viewer opening and scrolling big files in the real window, under Xvfb.
# Usage: bench/explore_viewer_bench.sh [build folder] [options of explore_viewer_bench.py]
exec bash "$(dirname "$0")/in_window.sh" explore_viewer_bench.py "$@"
