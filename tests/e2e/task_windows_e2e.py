#!/usr/bin/env python3
"""End-to-end test of the task windows and of quitting, in the real program under Xvfb.

A task saved with its window open comes back with that window at its place and size; the page opens
a task window (and a second call opens no other); the session ending (SIGTERM) quits the program
through its quit handling, which keeps the open window's record and writes the quit intent; the
next start reopens the window. Screenshots of the windows go to the output folder.

Usage: task_windows_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run)
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, call, check, report, temp_home, wait_until  # noqa: E402
from webdriver import Driver, ended  # noqa: E402

TASK = "shop1"
SAVED = {"label": f"task-{TASK}", "x": 60, "y": 70, "width": 700, "height": 500}
TITLE = "shop \u2014 Add a search box"

def windows():
    """The program's top-level windows as (title, width, height, x, y)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = []
    for title, w, h, x, y in re.findall(r'"([^"]*)": \([^)]*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', tree):
        found.append((title, int(w), int(h), int(x), int(y)))
    return found


def shot(out_dir, name):
    """A screenshot once the windows' pages have drawn something (or after ten seconds)."""
    path = os.path.join(out_dir, name)

    def colours():
        subprocess.run(["import", "-window", "root", path], check=True)
        return int(subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True, check=True).stdout)

    count = wait_until(lambda: (lambda n: n if n > 50 else 0)(colours()), timeout=10) or colours()
    check(count > 50, f"the screenshot shows the pages ({count} colours, {path})")


def saved_task(ostley):
    with open(os.path.join(ostley, "tasks.json")) as f:
        tasks = json.load(f)["tasks"]
    return next((t for t in tasks if t["task_id"] == TASK), None)


def start(wrapper, out_dir, log_name):
    driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, log_name))
    driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
    return driver, driver.program_pid()



def quit_by_signal(pid):
    """Ends the program as the session's end does; answers whether it ended."""
    os.kill(pid, signal.SIGTERM)
    return wait_until(lambda: ended(pid))


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-windows-e2e-")
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))

    # A finished task whose window was open when the program last quit, and the setting that stops
    # running tasks at quit (so that the quit writes its intent).
    ostley = os.path.join(home, ".nestrel", "ostley")
    os.makedirs(ostley)
    with open(os.path.join(ostley, "settings.json"), "w") as f:
        json.dump({"stopOnQuit": True}, f)
    entry = {"task_id": TASK, "prompt": "Add a search box\nand tests", "cwd": "/w/shop", "workspace": "/w/shop",
             "branch": "nestrel/shop1", "isolation": "worktree", "perm": "manual", "pid": None, "pid_start_time": None,
             "revision": 3, "status": "done", "window": SAVED, "prov_cached": True, "started_at": 1700000000}
    with open(os.path.join(ostley, "tasks.json"), "w") as f:
        json.dump({"version": 1, "tasks": [entry]}, f)

    driver = None
    try:
        driver, pid = start(wrapper, out_dir, "windows-webdriver.log")
        restored = wait_until(lambda: [w for w in windows() if w[0] == TITLE])
        check(restored == [(TITLE, 700, 500, 60, 70)], f"the saved task window reopens at its place and size (got {restored})")

        reply = call(driver, "open_task_window", {"taskId": "abc"})
        check(reply == {"ok": True, "value": "null"}, f"the page opens a task window (got {reply})")
        opened = wait_until(lambda: [w for w in windows() if w[0] == "Vemra Ostley \u2014 task"])
        check([w[1:3] for w in opened] == [(1040, 760)], f"a task that is not live gets the plain title at 1040 x 760 (got {opened})")
        reply = call(driver, "open_task_window", {"taskId": "abc"})
        time.sleep(0.5)
        again = [w for w in windows() if w[0] == "Vemra Ostley \u2014 task"]
        check(reply == {"ok": True, "value": "null"} and len(again) == 1, f"a second call opens no other window (got {reply}, {again})")
        for bad in ("a.b", "x" * 65, "has space"):
            reply = call(driver, "open_task_window", {"taskId": bad})
            check(reply == {"ok": False, "error": "invalid task id"}, f"the id {bad[:12]!r} is refused (got {reply})")
        shot(out_dir, "e2e-task-windows.png")

        check(quit_by_signal(pid), "the program quits when the session ends")
        driver.close()
        driver = None
        with open(os.path.join(ostley, "intent.json")) as f:
            intent = json.load(f)
        check(intent.get("kind") == "quit" and abs(intent.get("at", 0) - time.time()) < 60,
              f"the quit that stops tasks records its intent (got {intent})")
        task = saved_task(ostley)
        check(task is not None and task.get("window") == SAVED, f"the window open at quit keeps its record (got {task})")

        driver, pid = start(wrapper, out_dir, "windows-webdriver-2.log")
        reopened = wait_until(lambda: [w for w in windows() if w[0] == TITLE])
        check(reopened == [(TITLE, 700, 500, 60, 70)], f"the next start reopens it (got {reopened})")
        check(not os.path.exists(os.path.join(ostley, "intent.json")), "the start consumed the quit intent")
        shot(out_dir, "e2e-task-windows-reopened.png")
        quit_by_signal(pid)
    finally:
        if driver:
            driver.close()
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
