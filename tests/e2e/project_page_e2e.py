#!/usr/bin/env python3
"""End-to-end test of the project page in the real window, against the real back end, a real git
project and the stand-in agent: the page of a project with a task running (its sessions, its tiles,
its banner), a screen reader's live region hearing the task finish, the banner's branch switcher
making a branch, switching back, asking before it carries an uncommitted change and showing git's
refusal when that change would be overwritten, then the safe copies panel discarding one task's copy
with its undo and applying another's to the project.
Screenshots of each step go to the output folder.

Usage: project_page_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_settings  # noqa: E402
from road import click, git, read_when, road, start_task  # noqa: E402

POLITE = "return document.querySelector('.live-announcer[role=status]')?.textContent ?? ''"


def open_project(driver, folder):
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", folder)
    driver.wait_for("return Boolean(document.querySelector('.project-page .psess'))", timeout=20)


def open_more(driver):
    driver.execute("const d = document.querySelector('.pp-more'); if (!d.open) d.querySelector('summary').click();")
    driver.wait_for("return document.querySelector('.pp-more').open", timeout=5)


def cards(driver):
    return driver.execute("return [...document.querySelectorAll('.wt-card .wt-title')].map(t => t.textContent)")


def copy_bases(driver):
    """What each safe copy's card says it was started from and applies to."""
    return driver.execute("return [...document.querySelectorAll('.wt-card .wt-branch')].map(p => p.textContent.split(' → ').pop())")


def narrow_shot(driver, out_dir, name, ready):
    """A screenshot at 900 px wide once `ready` holds again, the window then back at its size."""
    size = driver.command("GET", "/window/rect")
    driver.command("POST", "/window/rect", {"width": 900, "height": 700})
    driver.wait_for("return window.innerWidth === 900")
    driver.wait_for(ready, timeout=10)
    shot(out_dir, name)
    driver.command("POST", "/window/rect", {"width": size["width"], "height": size["height"]})
    driver.wait_for(f"return window.innerWidth === {size['width']}")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "project-page-webdriver.log"), "ostley-project-page-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "project-page-failure.png")) as session:
        driver, project = session.driver, session.project
        stand_in_settings(os.environ["HOME"], {"STAND_IN_PLAN_STEP_MS": "1200"})

        start_task(driver, "@stand-in plan alpha")
        driver.wait_for("return Boolean(document.querySelector('.side-panel'))", timeout=30)
        spoken = read_when(lambda: driver.execute(POLITE), lambda t: t.endswith(": running"), timeout=10)
        check(spoken == "@stand-in plan alpha: running", f"the live region hears the new task run (got {spoken!r})")

        open_project(driver, project)
        row = read_when(lambda: driver.execute("return document.querySelector('.psess-row')?.innerText ?? ''"), lambda t: "Running" in t, timeout=10)
        check("@stand-in plan alpha" in row and "Running" in row, f"the sessions list the running task (got {row!r})")
        open_more(driver)
        driver.wait_for("return Boolean(document.querySelector('.pp-tasks .tile'))", timeout=10)
        tile = driver.execute("return document.querySelector('.tile').getAttribute('aria-label')")
        check(tile in ("@stand-in plan alpha — thinking…", "@stand-in plan alpha — running · write_file"), f"the running task has its tile (got {tile!r})")
        summary = read_when(lambda: driver.execute("return document.querySelector('.pb-toggle')?.textContent ?? ''"), bool, timeout=15)
        check(summary == "▸ taking over · code · 0 files · code map: not built yet", f"the banner sums the project up (got {summary!r})")
        shot(out_dir, "project-page-running-task.png")

        # The service is out of reach: the presence panel says it couldn't read, and nothing more.
        driver.execute("document.querySelector('.pb-toggle').click()")
        presence = read_when(lambda: driver.execute("return document.querySelector('.mp-presence-container')?.innerText ?? ''"),
                             lambda t: "Couldn't" in t, timeout=20)
        check(presence.strip().split("\n") == ["Multiplayer Presence", "Couldn't read who is active on this project."],
              f"the presence panel says only that it couldn't read who is active (got {presence!r})")
        driver.execute("document.querySelector('.mp-presence-container').scrollIntoView({block: 'center'})")
        shot(out_dir, "project-page-presence.png")
        narrow_shot(driver, out_dir, "project-page-presence-900.png", "return Boolean(document.querySelector('.mp-presence-container'))")
        driver.execute("document.querySelector('.pb-toggle').click()")

        spoken = read_when(lambda: driver.execute(POLITE), lambda t: t.endswith(": finished"), timeout=60)
        check(spoken == "@stand-in plan alpha: finished", f"the live region hears the task finish while its page is not shown (got {spoken!r})")

        # The branch switcher in the banner: a new branch, back to main, then a switch that asks.
        driver.execute("document.querySelector('.pb-branch').click()")
        driver.wait_for("return Boolean(document.querySelector('.branch-new-item'))", timeout=10)
        branches = driver.execute("return [...document.querySelectorAll('.branch-item')].map(b => b.textContent)")
        check("✓main" in branches, f"the menu lists the project's branches with main checked (got {branches!r})")
        driver.execute("document.querySelector('.branch-new-item').click()")
        driver.type_into(".branch-new input", "nestrel/mine")
        driver.execute("[...document.querySelectorAll('.branch-new button')].find(b => b.textContent === 'Create and switch').click()")
        refused = driver.execute("return document.querySelector('.branch-new-error').textContent")
        check(refused == "Names starting with nestrel/ are kept for safe copies.", f"a reserved name is refused in the dialog (got {refused!r})")
        driver.type_into(".branch-new input", "\ue003" * len("nestrel/mine") + "feature-x")
        shot(out_dir, "project-page-new-branch.png")
        driver.execute("[...document.querySelectorAll('.branch-new button')].find(b => b.textContent === 'Create and switch').click()")
        driver.wait_for("return !document.querySelector('.branch-new')", timeout=15)
        current = git(project, "branch", "--show-current")
        check(current == "feature-x", f"the project folder is on the new branch (got {current!r})")
        label = driver.execute("return document.querySelector('.pb-branch').textContent")
        check(label == "⑂ feature-x ▾", f"the switcher shows the new branch (got {label!r})")
        # The task's copy is compared with, and would be applied to, the branch the project is on now.
        bases = read_when(lambda: copy_bases(driver), lambda b: b == ["feature-x"], timeout=15)
        check(bases == ["feature-x"], f"the copy's card follows the project to its new branch (got {bases!r})")
        driver.execute("document.querySelector('.wt-card')?.scrollIntoView({block: 'center'})")
        shot(out_dir, "project-page-copy-on-feature.png")
        narrow_shot(driver, out_dir, "project-page-copy-on-feature-900.png", "return Boolean(document.querySelector('.wt-card .wt-branch'))")

        with open(os.path.join(project, "draft.txt"), "w") as f:
            f.write("not committed\n")
        driver.execute("document.querySelector('.pb-branch').click()")
        driver.wait_for("return Boolean(document.querySelector('.branch-item'))", timeout=10)
        check(click(driver, ".branch-item", "main"), "main can be picked from the menu")
        driver.wait_for("return Boolean(document.querySelector('.confirm-dialog'))", timeout=15)
        body = driver.execute("return document.querySelector('.confirm-body').innerText")
        check("You have 1 uncommitted change in this folder (draft.txt)." in body, f"the switch asks first, naming the change (got {body!r})")
        stay = driver.execute("return [...document.querySelectorAll('.confirm-dialog button')].map(b => b.textContent)")
        check("Stay on feature-x" in stay, f"the question offers to stay where the folder is (got {stay!r})")
        shot(out_dir, "project-page-branch-consent.png")
        check(click(driver, ".confirm-dialog button", "Switch and bring them along"), "the user agrees to bring the change along")
        driver.wait_for("return !document.querySelector('.confirm-dialog')", timeout=15)
        current = git(project, "branch", "--show-current")
        check(current == "main", f"the folder is back on main (got {current!r})")
        bases = read_when(lambda: copy_bases(driver), lambda b: b == ["main"], timeout=15)
        check(bases == ["main"], f"the copy's card follows the project back to main (got {bases!r})")
        with open(os.path.join(project, "draft.txt")) as f:
            check(f.read() == "not committed\n", "the uncommitted change came along")
        os.remove(os.path.join(project, "draft.txt"))
        shot(out_dir, "project-page-branch-switched.png")

        # A switch git refuses: an uncommitted edit that the other branch's own version would overwrite.
        readme = os.path.join(project, "README.md")
        git(project, "switch", "-q", "-c", "clash")
        with open(readme, "a") as f:
            f.write("the clash branch's line\n")
        git(project, "commit", "-q", "-am", "clash")
        git(project, "switch", "-q", "main")
        with open(readme, "a") as f:
            f.write("mine, not committed\n")
        driver.execute("document.querySelector('.pb-branch').click()")
        driver.wait_for("return Boolean(document.querySelector('.branch-item'))", timeout=10)
        check(click(driver, ".branch-item", "clash"), "the branch made outside the program is in the menu")
        driver.wait_for("return Boolean(document.querySelector('.confirm-dialog'))", timeout=15)
        check(click(driver, ".confirm-dialog button", "Switch and bring them along"), "the user agrees to bring the edit along")
        refusal = read_when(lambda: driver.execute("return document.querySelector('.branch-err')?.textContent ?? ''"), bool, timeout=15)
        check(refusal.startswith("Vemra didn't switch to clash: git refused because an uncommitted change would be overwritten"),
              f"git's refusal is shown in words beside the switcher (got {refusal!r})")
        check(git(project, "branch", "--show-current") == "main", "the folder stays on main")
        with open(readme) as f:
            check(f.read().endswith("mine, not committed\n"), "the uncommitted edit is kept")
        shot(out_dir, "project-page-branch-refused.png")
        git(project, "checkout", "-q", "--", "README.md")

        # A second task, so that one copy can be discarded and the other applied.
        start_task(driver, "@stand-in plan beta")
        driver.wait_for("return Boolean(document.querySelector('.apply-btn'))", timeout=60)
        open_project(driver, project)
        open_more(driver)
        titles = read_when(lambda: cards(driver), lambda t: len(t) == 2, timeout=15)
        check(sorted(titles) == ["@stand-in plan alpha", "@stand-in plan beta"], f"both tasks' copies wait to be applied (got {titles!r})")
        head = driver.execute("return document.querySelector('.wt-summaries-head').textContent")
        check(head.startswith("⎇ 2 tasks with changes to apply"), f"the panel counts the copies (got {head!r})")

        driver.execute("""const card = [...document.querySelectorAll('.wt-card')].find(c => c.querySelector('.wt-title').textContent.endsWith('beta'));
          [...card.querySelectorAll('button')].find(b => b.textContent === '✕ Discard changes').click();""")
        toast = driver.wait_for("return document.querySelector('.undo-toast')?.innerText", timeout=15)
        check(toast.startswith('"@stand-in plan beta" discarded'), f"the discard offers its undo (got {toast!r})")
        check(read_when(lambda: cards(driver), lambda t: len(t) == 1) == ["@stand-in plan alpha"], "the discarded copy leaves the list")
        shot(out_dir, "project-page-discarded.png")
        driver.execute("document.querySelector('.undo-btn').click()")
        back = read_when(lambda: cards(driver), lambda t: len(t) == 2, timeout=15)
        check(len(back) == 2, f"the undo brings the copy back (got {back!r})")

        driver.execute("""const card = [...document.querySelectorAll('.wt-card')].find(c => c.querySelector('.wt-title').textContent.endsWith('alpha'));
          [...card.querySelectorAll('button')].find(b => b.textContent === '⤵ Apply to project').click();""")
        left = read_when(lambda: cards(driver), lambda t: t == ["@stand-in plan beta"], timeout=30)
        check(left == ["@stand-in plan beta"], f"the applied copy leaves the list (got {left!r})")
        shown = git(project, "show", "HEAD:alpha.txt")
        check(shown == "Write alpha.txt", f"the applied task's file is in the project's branch (got {shown!r})")
        error = driver.execute("return document.querySelector('.wt-err')?.textContent ?? ''")
        check(error == "", f"applying reports no error (got {error!r})")
        shot(out_dir, "project-page-applied.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
