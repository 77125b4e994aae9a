#!/usr/bin/env python3
"""End-to-end test of a restart in the real window, against the real back end and the stand-in
agent: a task that finished eight minutes before the program closed keeps that time after the next
start; a task still running when the window was closed reads as stopped when Ostley quit, not as
stopped by the user; and a task that is no longer in the list leads to History. Screenshots go to
the output folder.

Usage: restart_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import glob
import json
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, check, end_processes_in, report, shot, start_keyring, stop_process, temp_home, wait_until  # noqa: E402
from road import STAND_IN, make_project, page_text, page_text_when, post, show_failure, start_task  # noqa: E402
from webdriver import Driver, ended  # noqa: E402

AGE_S = 8 * 60


def open_program(wrapper, out_dir, log_name, project):
    driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, log_name))
    driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
    driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0", timeout=30)
    stored = post(driver, "save_credentials", {"key": "vmr_restart0123456789abcdef", "url": "http://127.0.0.1:9/"})
    check(not stored.startswith("error"), f"the key is stored (got {stored!r})")
    driver.reload("document.querySelector('.composer-input')", """
      const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
      Object.assign(prefs, {perm: 'auto', safeCopy: false, lastProject: arguments[0]});
      localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
      location.hash = '#/';
    """, project)
    return driver, driver.program_pid()



def age_the_finished_task(home, task_id):
    """What eight minutes of waiting would leave: the task's start and its session's last change."""
    ostley = os.path.join(home, ".nestrel", "ostley")
    with open(os.path.join(ostley, "tasks.json")) as f:
        manifest = json.load(f)
    then = int(time.time()) - AGE_S
    for task in manifest["tasks"]:
        if task["task_id"] == task_id:
            task["started_at"] = then
    with open(os.path.join(ostley, "tasks.json"), "w") as f:
        json.dump(manifest, f)
    for path in glob.glob(os.path.join(home, ".nestrel", "agent", "sessions", "*.json")):
        with open(path) as f:
            session = json.load(f)
        if "finish" in json.dumps(session.get("messages", session)):
            for key in ("updatedAt", "createdAt"):
                if key in session:
                    session[key] = then * 1000
            with open(path, "w") as f:
                json.dump(session, f)
            os.utime(path, (then, then))


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-restart-e2e-")
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))
    os.environ["OSTLEY_AGENT_BUNDLE"] = os.path.abspath(STAND_IN)
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "Restart Test"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "restart@example.test"
    project = make_project(home)
    keyring = start_keyring()
    driver = None
    try:
        driver, pid = open_program(wrapper, out_dir, "restart-webdriver.log", project)
        finished = start_task(driver, "@stand-in finish")
        driver.wait_for("return document.querySelector('.task-status-label')?.textContent.startsWith('Done')", timeout=40)
        # A task the agent has answered and that waits for the next message, and one at work.
        waiting = start_task(driver, "Explain what this project does and how to run it")
        driver.wait_for("return document.body.innerText.includes('you said:')", timeout=40)
        running = start_task(driver, "@stand-in hang")
        driver.wait_for("return document.querySelector('.live-row')", timeout=40)

        # The program is closed while the second task runs, as the session's end closes it.
        os.kill(pid, signal.SIGTERM)
        check(wait_until(lambda: ended(pid), timeout=20), "the program ends")
        driver.close()
        driver = None
        age_the_finished_task(home, finished)

        driver, pid = open_program(wrapper, out_dir, "restart-webdriver-2.log", project)
        when = wait_until(lambda: driver.execute(
            "return [...document.querySelectorAll('.home-recent')].find(b => b.textContent.includes('@stand-in finish'))?.querySelector('.small')?.textContent"),
            timeout=20)
        check(when == "8m ago", f"the task that finished eight minutes ago says so after the restart (got {when!r})")
        shot(out_dir, "restart-home.png")

        driver.execute("location.hash = '#/task/' + arguments[0]", running)
        text = page_text_when(driver, lambda t: "stopped when Ostley quit" in t or "Stopped by you" in t, timeout=30)
        shot(out_dir, "restart-interrupted-task.png")
        check("Stopped by you" not in text, "the task the quit interrupted does not read as stopped by the user")
        check("This task stopped when Ostley quit." in text or "Paused" in text,
              f"it says the program's close stopped it (got {text[-400:]!r})")

        driver.execute("location.hash = '#/task/' + arguments[0]", waiting)
        text = page_text_when(driver, lambda t: "you said:" in t, timeout=30)
        shot(out_dir, "restart-waiting-task.png")
        check("Stopped by you" not in text, f"the task that waited for a message does not read as stopped by the user (got {text[-300:]!r})")

        driver.execute("location.hash = '#/task/no-such-task'")
        driver.wait_for("return document.body.innerText.includes(\"This task isn't running any more.\")", timeout=20)
        text = page_text(driver)
        check("Open it from your history" not in text and "History keeps its conversation" in text, "a task no longer listed leads to History")
        shot(out_dir, "restart-missing-task.png")
        driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Open history').click()")
        check(bool(wait_until(lambda: driver.execute("return location.hash") == "#/history", timeout=10)), "Open history opens the History page")
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: ended(pid), timeout=20)
    except Exception:
        show_failure(driver, out_dir, "restart-failure.png", os.path.join(home, "app-stderr.log"))
        raise
    finally:
        if driver:
            driver.close()
        stop_process(keyring)
        # The agent that hangs on outlives both programs, as a user's agent outlives the window.
        end_processes_in(home)
        shutil.rmtree(home, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
