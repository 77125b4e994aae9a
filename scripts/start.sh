#!/usr/bin/env bash
# Installs what is missing, builds and starts Vemra Ostley.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OSTLEY_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# Without a coding agent a first task has nothing to run; the build's demo agent speaks the agent's
# protocol (it answers each message and changes nothing), so a newcomer sees the program at work.
if ! bash "$root/scripts/agent-bundle.sh" "$build/vemra-ostley" >/dev/null; then
  export OSTLEY_AGENT_BUNDLE="$build/demo-agent/nestrel-agent-demo.mjs"
  echo "[start] No coding agent is installed, so Vemra Ostley runs with the demo agent, which answers each message by repeating it and changes nothing. To use the real agent, put nestrel-agent.mjs in ~/.nestrel/agent/ (or run \`nestrelctl update\`), or set OSTLEY_AGENT_BUNDLE to its path, and start again."
fi
exec "$build/vemra-ostley" "$@"
