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
from concurrent.futures import ThreadPoolExecutor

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
    token = uuid.uuid4().hex
    env = dict(os.environ, OSTLEY_RUNNER_TEST=token)
    with ThreadPoolExecutor(AT_ONCE) as pool:
        list(pool.map(lambda _: subprocess.run([runner, "true"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), range(RUNS)))
    # A daemon the runner ended may take a moment to go.
    marker = f"OSTLEY_RUNNER_TEST={token}"
    deadline = time.monotonic() + 10
    while daemons_with(marker) and time.monotonic() < deadline:
        time.sleep(0.1)
    stayed = daemons_with(marker)
    for pid in stayed:
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    print(f"{len(stayed)} of {RUNS} runs, {AT_ONCE} at once, left their keyring daemon running")
    return 1 if stayed else 0

if __name__ == "__main__":
    sys.exit(main())
