#!/usr/bin/env python3
"""End-to-end test of the single copy per home folder, in the real program under Xvfb.

While the program runs, a second launch for the same home folder hands its arguments to it and
ends at once; one process of the program runs for that home, and the tasks it keeps are all still
saved after it quits.

Usage: single_instance_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run)
"""

import json
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, check, report, temp_home, wait_until  # noqa: E402
from webdriver import Driver, ended  # noqa: E402

TASKS = ["kept1", "kept2"]


def programs_of(binary, home):
    """The pids of running programs from `binary` whose HOME is `home`."""
    real = os.path.realpath(binary)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != real:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ended(int(entry)):
            continue
        if f"HOME={home}".encode() in env:
            found.append(int(entry))
    return found


def saved_ids(ostley):
    with open(os.path.join(ostley, "tasks.json")) as f:
        return sorted(t["task_id"] for t in json.load(f)["tasks"])


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-single-e2e-")
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))

    ostley = os.path.join(home, ".nestrel", "ostley")
    os.makedirs(ostley)
    entries = [{"task_id": t, "prompt": "Keep me", "cwd": "/w/shop", "workspace": "/w/shop", "branch": f"nestrel/{t}",
                "isolation": "worktree", "perm": "manual", "pid": None, "pid_start_time": None, "revision": 1,
                "status": "done", "prov_cached": True, "started_at": 1700000000} for t in TASKS]
    with open(os.path.join(ostley, "tasks.json"), "w") as f:
        json.dump({"version": 1, "tasks": entries}, f)

    driver = None
    try:
        driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "single-webdriver.log"))
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        first = wait_until(lambda: programs_of(binary, home))
        check(len(first) == 1, f"the first launch runs (got {first})")

        second = subprocess.run([binary, "--from-second-launch"], capture_output=True, text=True, timeout=60)
        check(second.returncode == 0, f"a second launch for the same home ends at once, handing over (got {second.returncode}, {second.stderr[-300:]!r})")
        running = programs_of(binary, home)
        check(running == first, f"one process runs for the home folder (got {running}, first {first})")

        os.kill(first[0], signal.SIGTERM)
        check(wait_until(lambda: not programs_of(binary, home)), "the program quits when the session ends")
        driver.close()
        driver = None
        ids = saved_ids(ostley)
        check(ids == TASKS, f"no task is lost (got {ids})")
    finally:
        if driver:
            driver.close()
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
