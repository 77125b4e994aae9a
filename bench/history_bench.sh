#!/usr/bin/env bash
# The merged history over 50 to 5,000 transcripts of 1 MB (see history_bench.cpp): for each size,
# the first history_list call of a new process against `head -c 65536` over the same files, the
# second call and the peak memory, on all processors and then under `taskset -c 0,1`.
# Usage: bench/history_bench.sh [bench build folder, default build-bench] [runs, default 3]
#        [sizes, default "50 500 1250 2500 5000"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-3}
sizes=${3:-50 500 1250 2500 5000}
if [ ! -x "$build/bench/bench_history" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTLEY_BUILD_BENCH=ON -DOSTLEY_BUILD_TESTS=OFF -DOSTLEY_BUILD_SHELL=OFF >/dev/null
  ninja -C "$build" -j "${OSTLEY_JOBS:-3}" bench_history
fi
largest=0
for size in $sizes; do [ "$size" -gt "$largest" ] && largest=$size; done
home=$(mktemp -d "${TMPDIR:-/tmp}/history-bench-XXXXXX")
trap 'rm -rf "$home"' EXIT
echo "making the corpus of $largest transcripts in $home"
"$build/bench/bench_history" make "$home" "$largest"
# Every file in the page cache before the first measurement.
find "$home" -type f -exec cat {} + >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for cpus in all 0,1; do
  for size in $sizes; do
    for run in $(seq "$runs"); do
      if [ "$cpus" = all ]; then
        "$build/bench/bench_history" measure "$home" "$size"
      else
        taskset -c "$cpus" "$build/bench/bench_history" measure "$home" "$size"
      fi
    done
  done
done
