#!/usr/bin/env python3
"""End-to-end test of the task page's side panel in the real window, against the real back end and
the stand-in agent working a plan: the plan board follows the agent's live progress while it runs,
the finished task's board, Plan tab and hand-off are read, the hand-off is marked reviewed when a
section opens, and the Changes tab shows the task's real diff with a file selected. Screenshots of
the running board, the finished board, the hand-off and the diff go to the output folder.

Usage: task_panel_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_settings  # noqa: E402
from road import click, git, read_when, road, start_task, write_gates  # noqa: E402

SUMMARY = "return document.querySelector('.pb-summary')?.getAttribute('aria-label') ?? ''"


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "task-panel-webdriver.log"), "ostley-task-panel-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "task-panel-failure.png")) as session:
        driver = session.driver
        home = os.environ["HOME"]
        stand_in_settings(home, {"STAND_IN_PLAN_STEP_MS": "900"})

        # The board reads the plan's own evidence here: with the tests gate off, the checks that run on
        # their own at the end (this project has no tests) leave its pieces alone.
        write_gates(session.project, {"gates": [{"id": "tests", "enabled": False}]})
        git(session.project, "commit", "-q", "-m", "no tests gate")

        task_id = start_task(driver, "@stand-in plan greet")
        check(bool(task_id), "the task starts from the home composer")
        driver.wait_for("return Boolean(document.querySelector('.side-panel'))", timeout=30)
        opened = driver.execute("return document.querySelector('.side-panel').className")
        check("closed" in opened, f"a task opened without a tab in the route starts with its panel closed (got {opened!r})")
        check(driver.execute("return document.querySelector('#tv-tab-overview').getAttribute('aria-selected')") == "true",
              "a running task's first tab is Overview")

        driver.execute("document.querySelector('#tv-tab-overview').click()")
        live = read_when(lambda: driver.execute(SUMMARY), lambda t: "Now: P-002" in t or "Now: P-003" in t, timeout=20)
        check("Now: P-00" in live and "of 4 done" in live, f"the board follows the agent's live progress (got {live!r})")
        elapsed = driver.execute("return document.querySelector('.pb-elapsed')?.textContent ?? ''")
        check(elapsed.endswith("elapsed"), f"the running board counts the turn's time (got {elapsed!r})")
        shot(out_dir, "task-panel-running-board.png")

        driver.wait_for("return Boolean(document.querySelector('.apply-btn'))", timeout=60)
        done = read_when(lambda: driver.execute(SUMMARY), lambda t: t.startswith("Plan Overview: 100%"), timeout=10)
        check(done.startswith("Plan Overview: 100% — 4 of 4 done, 0 left."), f"the finished board counts every item done (got {done!r})")
        count = driver.execute("return document.querySelector('.pb-count').textContent")
        check(count == "4 of 4 · complete", f"the finished board reads complete (got {count!r})")
        states = driver.execute("return [...document.querySelectorAll('.pb-piece')].map(p => p.className.split(' ')[1])")
        check(states == ["is-done", "is-done", "is-done", "is-verified"],
              f"the tests item, proved on this code, reads verified and the others done (got {states!r})")
        shot(out_dir, "task-panel-finished-board.png")

        plans = glob.glob(os.path.join(session.project, ".nestrel", "worktrees", "*", ".nestrel", "plans", "*.json"))
        check(len(plans) == 1, f"the agent left its plan file in the safe copy (got {plans!r})")

        driver.execute("document.querySelector('#tv-tab-plan').click()")
        driver.wait_for("return Boolean(document.querySelector('.ho-panel'))", timeout=20)
        build = driver.execute("return document.querySelector('.plan-build').innerText")
        check("P-004" in build and "Run the tests" in build and "First cut" in build, f"the Plan tab lists the plan's items and milestone (got {build!r})")
        meta = driver.execute("return document.querySelector('.ho-meta').textContent")
        check(meta == "depth standard · risk low", f"the hand-off shows its depth and risk (got {meta!r})")
        driver.execute("const d = document.querySelector('.ho-section'); d.open = true; d.scrollIntoView();")
        meta = read_when(lambda: driver.execute("return document.querySelector('.ho-meta').textContent"), lambda t: t.endswith("Reviewed"), timeout=10)
        check(meta.endswith(" · Reviewed"), f"opening a section marks the hand-off reviewed (got {meta!r})")
        marks = glob.glob(os.path.join(home, ".nestrel", "agent", "sessions", "*.handoff", "reviewed-*.json"))
        check(len(marks) == 1, f"the back end keeps the reviewed mark beside the hand-off (got {marks!r})")
        shot(out_dir, "task-panel-handoff.png")

        driver.execute("document.querySelector('#tv-tab-changes').click()")
        driver.wait_for("return Boolean(document.querySelector('.ch-diff'))", timeout=20)
        check(click(driver, ".ch-row", "greet.txt+1 −0"), "the Changes tab lists greet.txt with its counts from the diff")
        label = read_when(lambda: driver.execute("return document.querySelector('.ch-diff')?.getAttribute('aria-label')"),
                          lambda t: t == "Diff of greet.txt", timeout=5)
        check(label == "Diff of greet.txt", f"the selected file's diff is shown (got {label!r})")
        lines = driver.execute("return [...document.querySelectorAll('.ch-diff .dl')].map(l => l.className + ':' + l.textContent)")
        check(lines == ["dl hunk:@@ -0,0 +1 @@", "dl add:+Write greet.txt"], f"the diff's lines are its real lines, classed (got {lines!r})")
        rows = driver.execute("return [...document.querySelectorAll('.ch-path')].map(p => p.textContent)")
        check(rows == ["greet.txt", "greet-notes.md"], f"only the agent's files are listed, the plan file kept out (got {rows!r})")
        shot(out_dir, "task-panel-changes.png")

        driver.execute("location.hash = '#/'")
        driver.wait_for("return Boolean(document.querySelector('.composer-input'))", timeout=20)
        driver.execute("location.hash = '#/task/' + arguments[0] + '?tab=plan'", task_id)
        state = read_when(lambda: driver.execute(
            "const p = document.querySelector('.side-panel'); return p ? p.className + ' ' + document.querySelector('#tv-tab-plan').getAttribute('aria-selected') : ''"),
            lambda t: "open" in t, timeout=10)
        check(state == "side-panel open true", f"a route naming the Plan tab opens the panel on it (got {state!r})")
    return report()


if __name__ == "__main__":
    sys.exit(main())
