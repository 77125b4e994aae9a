#!/usr/bin/env bash
# The real window under a busy agent, under Xvfb with its own session bus.
# Usage: bench/page_stream_bench.sh [build folder] [options of page_stream_bench.py]
exec bash "$(dirname "$0")/in_window.sh" page_stream_bench.py "$@"
