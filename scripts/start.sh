#!/usr/bin/env bash
# Installs what is missing, builds and starts Vemra Ostley.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${OSTLEY_BUILD_DIR:-$root/build}/vemra-ostley" "$@"
