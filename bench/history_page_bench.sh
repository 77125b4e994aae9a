#!/usr/bin/env bash
# History with 15,000 sessions and the search palette over 200 projects and 50 live tasks, in the
# real window under Xvfb.
# Usage: bench/history_page_bench.sh [build folder] [options of history_page_bench.py]
exec bash "$(dirname "$0")/in_window.sh" history_page_bench.py "$@"
