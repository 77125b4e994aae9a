#!/usr/bin/env python3
"""End-to-end test of the task page's Checks tab in the real window, against the real back end: a git
project whose .nestrel/gates.json names two checks, a task that the stand-in agent finishes in a safe
copy, the checks run on their own once it is done and wait for the user to confirm the file's
commands, then run for real in the safe copy, one passing and one failing, with the verdict the task
head shows. A screenshot of the tab goes to the output folder.

Usage: checks_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_settings  # noqa: E402
from road import click, git, read_when, road, start_task, write_gates  # noqa: E402

GATES = {"gates": [
    {"id": "tests", "enabled": False},
    {"id": "greeting", "label": "Greeting written", "kind": "command", "command": "test -f greet.txt", "blocking": True},
    {"id": "farewell", "label": "Farewell written", "kind": "command", "command": "grep -c Goodbye greet.txt", "blocking": True},
]}
ROWS = "return [...document.querySelectorAll('.ck-section[aria-label=\"Team checks\"] .ck-row')].map(r => r.querySelector('.ck-title b').textContent + ':' + r.className.split('is-')[1])"


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "checks-webdriver.log"), "ostley-checks-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "checks-failure.png")) as session:
        driver = session.driver
        home = os.environ["HOME"]
        stand_in_settings(home, {"STAND_IN_PLAN_STEP_MS": "200"})
        write_gates(session.project, GATES)
        git(session.project, "commit", "-q", "-m", "checks")

        task_id = start_task(driver, "@stand-in plan greet")
        check(bool(task_id), "the task starts from the home composer")
        driver.wait_for("return Boolean(document.querySelector('.apply-btn'))", timeout=90)
        driver.execute("document.querySelector('#tv-tab-checks').click()")

        # The automatic pass ran once the agent was done, but the file's commands wait for the user.
        driver.wait_for("return Boolean(document.querySelector('.ck-confirm'))", timeout=30)
        commands = driver.execute("return [...document.querySelectorAll('.ck-confirm-list li')].map(l => l.textContent)")
        check(commands == ["$ test -f greet.txt", "$ grep -c Goodbye greet.txt"], f"the tab lists the gates file's commands to confirm (got {commands!r})")
        rows = read_when(lambda: driver.execute(ROWS), lambda r: r == ["Greeting written:empty", "Farewell written:empty"], timeout=20)
        check(rows == ["Greeting written:empty", "Farewell written:empty"], f"unconfirmed commands run nothing and fail nothing (got {rows!r})")

        check(click(driver, ".ck-confirm button", "Confirm and run"), "the user confirms the commands")
        rows = read_when(lambda: driver.execute(ROWS), lambda r: r == ["Greeting written:pass", "Farewell written:fail"], timeout=60)
        check(rows == ["Greeting written:pass", "Farewell written:fail"], f"the passing gate passes and the failing one fails, in the safe copy (got {rows!r})")
        sentence = read_when(lambda: driver.execute("return document.querySelector('.ck-sentence').textContent"), lambda t: t.startswith("Not done"), timeout=10)
        check(sentence == "Not done — a check failed", f"the summary says a check failed (got {sentence!r})")
        # The pass the user started is this change's pass: once it is done, nothing runs again for
        # the same change, and the rows stay as it left them.
        seen = set()
        until = time.monotonic() + 3
        while time.monotonic() < until:
            seen.add(tuple(driver.execute(ROWS)))
            time.sleep(0.1)
        check(seen == {("Greeting written:pass", "Farewell written:fail")}, f"no second pass runs for the same change (rows seen: {sorted(seen)!r})")
        failed = driver.execute("const r = document.querySelector('.ck-row.is-fail'); return [r.querySelector('.ck-meta').textContent, r.querySelector('.ck-output').open, r.querySelector('.ck-output pre').textContent]")
        check(failed[0].startswith("$ grep -c Goodbye greet.txt  ·  exit 1  ·  ") and failed[0].endswith(" ago"), f"the failing row names its command and exit code (got {failed[0]!r})")
        check(failed[1] is True and failed[2].strip() == "0", f"the failing row's output is open, as grep printed it (got {failed[1:]!r})")
        label = read_when(lambda: driver.execute("return document.querySelector('.task-status-label')?.textContent ?? ''"), lambda t: "checks failed" in t, timeout=10)
        check(label.endswith("checks failed"), f"the task head reports the failed check (got {label!r})")
        # The same task reads the same in the sidebar: its words (the row's tooltip after the title and
        # the project) and its dot's colour.
        seen = driver.execute("""const head = document.querySelector('.task-status');
          const side = [...document.querySelectorAll('.side-recent')].find(b => b.classList.contains('on'));
          return {head: [head.querySelector('.task-status-label').textContent, head.querySelector('.dot').className],
                  side: side && [side.title.split(' · ').slice(2).join(' · '), side.querySelector('.dot').className]};""")
        check(seen["head"][0].endswith(" · checks failed") and seen["head"][1] == "dot fail", f"the head reads checks failed with a red dot (got {seen['head']!r})")
        check(seen["side"] == seen["head"], f"the sidebar reads the finished task as its head does (head {seen['head']!r}, sidebar {seen['side']!r})")
        driver.execute("document.querySelector('.side-recent.on')?.scrollIntoView({block: 'nearest'})")
        shot(out_dir, "checks-failed-head-and-sidebar.png")
        confirmed = os.path.join(home, ".nestrel", "ostley", "confirmed-gates.json")
        check(os.path.exists(confirmed), "the confirmation is kept in the user's folder")
        driver.execute("document.querySelector('.ck-bar').scrollIntoView({block: 'start'})")
        shot(out_dir, "checks-tab-top.png")
        driver.execute("document.querySelector('.ck-row.is-fail').scrollIntoView({block: 'center'})")
        shot(out_dir, "checks-tab.png")

        # Run again after the file is put right: the same row passes, and nothing asks again.
        folder = os.path.join(session.project, ".nestrel", "worktrees")
        copies = [os.path.join(folder, d) for d in os.listdir(folder) if os.path.isdir(os.path.join(folder, d))]
        with open(os.path.join(copies[0], "greet.txt"), "a") as f:
            f.write("Goodbye\n")
        check(click(driver, ".ck-row.is-fail button", "Retry"), "the failed row offers Retry")
        rows = read_when(lambda: driver.execute(ROWS), lambda r: r == ["Greeting written:pass", "Farewell written:pass"], timeout=30)
        check(rows == ["Greeting written:pass", "Farewell written:pass"], f"a retry runs the check again for real (got {rows!r})")
        sentence = read_when(lambda: driver.execute("return document.querySelector('.ck-sentence').textContent"), lambda t: t.startswith("Verified"), timeout=10)
        check(sentence == "Verified — every check that applies passed", f"with every check passing the task reads verified (got {sentence!r})")
        check(not driver.execute("return Boolean(document.querySelector('.ck-confirm'))"), "a confirmed file is not asked about again")
    return report()


if __name__ == "__main__":
    sys.exit(main())
