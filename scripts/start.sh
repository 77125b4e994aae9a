#!/usr/bin/env bash
# Installs what is missing, builds and starts Vemra Ostley.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OSTLEY_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# Without an installed coding agent the program runs with the build's demo agent, and says so.
source "$root/scripts/agent-choice.sh"
choose_agent "$build"
exec "$build/vemra-ostley" "$@"
