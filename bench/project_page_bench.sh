#!/usr/bin/env bash
# The project page of a big project in the real window, under Xvfb with its own session bus.
# Usage: bench/project_page_bench.sh [build folder] [options of project_page_bench.py]
exec bash "$(dirname "$0")/in_window.sh" project_page_bench.py "$@"
