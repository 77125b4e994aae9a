#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ tests under CTest
# (with the services they need started by the tests themselves) and the front end's Vitest tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OSTLEY_BUILD_DIR:-$root/build}"
jobs="${OSTLEY_JOBS:-$(nproc)}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DOSTLEY_BUILD_TESTS=ON

status=0
if [ -f "$root/web/package.json" ] && grep -q '"test"' "$root/web/package.json"; then
  echo "[test] front end"
  (cd "$root/web" && npm test --silent) || status=1
fi

echo "[test] ctest"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 || status=1
if command -v clang++-16 >/dev/null; then
  echo "[test] fuzzing the JSON reader"
  "$root/scripts/fuzz.sh" >"$build/fuzz.log" 2>&1 || { tail -40 "$build/fuzz.log"; status=1; }
  tail -1 "$build/fuzz.log"
fi
exit $status
