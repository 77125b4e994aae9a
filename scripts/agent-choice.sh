#!/usr/bin/env bash
# Sourced by the start command: `choose_agent BUILD_DIR` points the program built in BUILD_DIR at
# the build's demo agent when no real agent is installed where the program looks, and says so in
# one line. Without a coding agent a first task has nothing to run; the demo agent speaks the
# agent's protocol (it answers each message and changes nothing), so a newcomer sees the program at
# work. An installed agent leaves the environment as it is and prints nothing.
choose_agent() {
  local build=$1
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if ! bash "$here/agent-bundle.sh" "$build/vemra-ostley" >/dev/null; then
    export OSTLEY_AGENT_BUNDLE="$build/demo-agent/nestrel-agent-demo.mjs"
    echo "[start] No coding agent is installed, so Vemra Ostley runs with the demo agent, which answers each message by repeating it and changes nothing. To use the real agent, put nestrel-agent.mjs in ~/.nestrel/agent/ (or run \`nestrelctl update\`), or set OSTLEY_AGENT_BUNDLE to its path, and start again."
  fi
}
