#!/bin/sh
# The project secrets live in the real keyring that the sign-in tests' runner starts.
exec "$(dirname "$0")/../signin/runner.sh" "$@"
