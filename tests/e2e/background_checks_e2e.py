#!/usr/bin/env python3
"""End-to-end test of the main window's background checker in the real window, against the real back
end: a task started from the home composer and never opened finishes its change in a safe copy, and
the project's tests run for real in that copy on their own; the sidebar's row for the task then reads
verified, as the task's head does once it is opened, whose Checks tab shows the run without running
it again. A screenshot of the home screen with the row goes to the output folder.

Usage: background_checks_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_settings  # noqa: E402
from road import git, read_when, road, start_task  # noqa: E402

ROW = """const row = [...document.querySelectorAll('.side-recent')].find(b => b.title.startsWith('@stand-in plan greet'));
return row ? [row.title.split(' · ').slice(2).join(' · '), row.querySelector('.dot').className] : null;"""


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "background-checks-webdriver.log"), "ostley-background-checks-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "background-checks-failure.png")) as session:
        driver, project, home = session.driver, session.project, os.environ["HOME"]
        stand_in_settings(home, {"STAND_IN_PLAN_STEP_MS": "200"})
        marker = os.path.join(home, "tests-ran-in")
        with open(os.path.join(project, "package.json"), "w") as f:
            json.dump({"name": "hello-app", "private": True, "scripts": {"test": f"pwd > {marker} && echo '# pass 3' && echo '# fail 0'"}}, f)
        git(project, "add", "package.json")
        git(project, "commit", "-q", "-m", "tests")

        task_id = start_task(driver, "@stand-in plan greet")
        check(bool(task_id), "the task starts from the home composer")
        driver.execute("location.hash = '#/'")
        driver.wait_for("return document.querySelector('.composer-input')", timeout=20)
        row = read_when(lambda: driver.execute(ROW), lambda r: bool(r) and r[0].endswith("verified"), timeout=120)
        check(row == ["Done · verified", "dot ok"], f"the task's row reads verified without its page ever shown (got {row!r})")
        where = open(marker).read().strip() if os.path.exists(marker) else ""
        check(where.startswith(os.path.join(project, ".nestrel", "worktrees") + os.sep), f"the tests ran in the task's safe copy (got {where!r})")
        check(driver.execute("return location.hash") == "#/", "the task's page was never opened")
        shot(out_dir, "background-checks-home.png")

        os.remove(marker)
        driver.execute("location.hash = '#/task/' + arguments[0] + '?tab=checks'", task_id)
        label = read_when(lambda: driver.execute("return document.querySelector('.task-status-label')?.textContent ?? ''"), bool, timeout=20)
        check(label == "Done · verified", f"the head reads as the row did (got {label!r})")
        rows = read_when(lambda: driver.execute("return [...document.querySelectorAll('.ck-row')].map(r => r.className)"), bool, timeout=20)
        check(rows and rows[0] == "ck-row is-pass", f"the Checks tab shows the background run (got {rows!r})")
        check(not os.path.exists(marker), "opening the task runs nothing again for the same change")
    return report()


if __name__ == "__main__":
    sys.exit(main())
