#!/usr/bin/env bash
# Mission Control under many busy agents, under Xvfb with its own session bus.
# Usage: bench/mission_bench.sh [build folder] [options of mission_bench.py]
exec bash "$(dirname "$0")/in_window.sh" mission_bench.py "$@"
