#!/usr/bin/env bash
# Builds the JSON reader's libFuzzer target with clang, ASan and UBSan, and runs it for a bounded time
# (OSTLEY_FUZZ_SECONDS, default 60). Fails on a crash, a hang or a leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${OSTLEY_FUZZ_SECONDS:-60}"
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTLEY_FUZZ=ON -DOSTLEY_BUILD_SHELL=OFF -DOSTLEY_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" fuzz_json_reader
corpus="$build/corpus"
mkdir -p "$corpus"
printf '%s' '{"name":"a","count":1,"values":[1.5,-2e300],"extra":{"k":[null,true,"\u00e9"]}}' > "$corpus/seed1"
printf '%s' '["a",null,[],{}]' > "$corpus/seed2"
printf '%s' '"\ud83d\ude00\\\/\b\f\n\r\t"' > "$corpus/seed3"
# A transcript line: escapes and characters past ASCII across the blocks the skim reads at once.
printf '%s' '{"type":"user","message":{"role":"user","content":[{"type":"text","text":"naïve → fix\n\"a\\b\" \u00e9\ud83d\ude00 the handler that fails when the request is empty\tand é\n"}]},"cwd":"/home/me/p"}' > "$corpus/seed4"
"$build/fuzz/fuzz_json_reader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 "$corpus"
