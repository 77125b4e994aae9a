#!/usr/bin/env bash
# Prints where the program at $1 finds its coding agent (nestrel-agent.mjs), looking where it looks
# and in the same order, and exits 1 when it finds none. The start command uses it to tell whether
# a real agent is installed before it falls back to the demo agent.
set -uo pipefail
executable=$1
name=nestrel-agent.mjs
if [ -n "${OSTLEY_AGENT_BUNDLE:-}" ] && [ -f "$OSTLEY_AGENT_BUNDLE" ]; then
  printf '%s\n' "$OSTLEY_AGENT_BUNDLE"; exit 0
fi
folder=$(dirname "$executable")
if [ -f "$folder/$name" ]; then
  printf '%s\n' "$folder/$name"; exit 0
fi
# The program's folder and its ancestors, up to the eighth, each with a scripts/ folder.
for _ in 1 2 3 4 5 6 7 8; do
  if [ -f "$folder/scripts/$name" ]; then
    printf '%s\n' "$folder/scripts/$name"; exit 0
  fi
  [ "$folder" = / ] && break
  folder=$(dirname "$folder")
done
if [ -n "${HOME:-}" ] && [ -f "$HOME/.nestrel/agent/$name" ]; then
  printf '%s\n' "$HOME/.nestrel/agent/$name"; exit 0
fi
exit 1
