#!/usr/bin/env bash
# The merged history over 5,000 transcripts of 1 MB and 200 own sessions (see history_bench.cpp):
# the first history_list call of a new process against `head -c 65536` over the same files, the
# second call, and the process's peak memory.
# Usage: bench/history_bench.sh [bench build folder, default build-bench] [runs, default 3]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-3}
if [ ! -x "$build/bench/bench_history" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTLEY_BUILD_BENCH=ON -DOSTLEY_BUILD_TESTS=OFF -DOSTLEY_BUILD_SHELL=OFF >/dev/null
  ninja -C "$build" -j "${OSTLEY_JOBS:-3}" bench_history
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/history-bench-XXXXXX")
trap 'rm -rf "$home"' EXIT
echo "making the corpus in $home"
"$build/bench/bench_history" make "$home"
# Every file in the page cache before the first measurement.
find "$home" -type f -exec cat {} + >/dev/null
for run in $(seq "$runs"); do
  echo "run $run:"
  "$build/bench/bench_history" measure "$home"
done
