#!/usr/bin/env python3
"""The sign-in tests' runner ends the keyring daemon it starts: runs of it side by side, each with a
command that ends at once, leave no daemon of theirs behind (a daemon that outlives its bus stays
for good, writing into a home that is being removed).

Usage: runner_test.py <runner.sh>"""

import os
import subprocess
import sys
import time
import uuid

RUNS = 16
AT_ONCE = 8


def daemons_with(marker):
    """The keyring daemons still at work (not ended and waiting to be reaped) that carry `marker`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("gnome-keyring"):
                    continue
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def main():
    runner = os.path.abspath(sys.argv[1])
    marker = f"OSTLEY_RUNNER_TEST={uuid.uuid4().hex}"
    env = dict(os.environ, OSTLEY_RUNNER_TEST=marker.split("=", 1)[1])
    left = RUNS
    running = []
    while left or running:
        while left and len(running) < AT_ONCE:
            running.append(subprocess.Popen([runner, "true"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            left -= 1
        running = [run for run in running if run.poll() is None]
        time.sleep(0.01)
    # A daemon the runner ended may take a moment to go.
    deadline = time.monotonic() + 10
    while daemons_with(marker) and time.monotonic() < deadline:
        time.sleep(0.1)
    stayed = daemons_with(marker)
    for pid in stayed:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    if stayed:
        print(f"FAIL: {len(stayed)} of {RUNS} runs left their keyring daemon running")
        return 1
    print(f"ok   {RUNS} runs, {AT_ONCE} at once, left no keyring daemon")
    return 0


if __name__ == "__main__":
    sys.exit(main())
