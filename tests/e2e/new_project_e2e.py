#!/usr/bin/env python3
"""End-to-end test of the new-project dialog in the real window, against the real back end: opened
from the sidebar's "+ New Project" and from the home screen's project switcher, its create and open
tabs, whose folders come from the desktop's own picker (opened, then cancelled with a key through the
X server, which changes nothing); its clone tab clones a local bare repository through a file URL and
opens it as the project, shows a stalled clone's live progress, cancels it leaving no folder behind,
and offers the three actions for a folder that exists, the fork name among them. Screenshots of each
tab go to the output folder.

Usage: new_project_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import DesktopKeys, check, report, set_input, shot, stand_in_programs  # noqa: E402
from clone_e2e import bare_repository  # noqa: E402
from road import click, page_text, post, read_when, road  # noqa: E402


def stand_in_gh(folder):
    """A gh that is not signed in, except for a URL with "stalled" in it: that clone starts filling
    its folder, reports some progress and then hangs, as on a stalled network."""
    stand_in_programs(os.path.join(folder, "bin"), {"gh": "#!/bin/sh\n"
                      "case \"$3\" in *stalled*) mkdir -p \"$4\"; echo half > \"$4/partial\";"
                      " echo 'Receiving objects:  42% (42/100)' >&2; exec sleep 60;; esac\n"
                      "echo 'To get started with GitHub CLI, please run:  gh auth login' >&2\nexit 4\n"})


def dialog_text(driver):
    return driver.execute("return document.querySelector('.np-card')?.innerText ?? ''")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    places = tempfile.mkdtemp(prefix="ostley-new-project-src-")
    url = "file://" + bare_repository(places)
    stand_in_gh(places)
    try:
        with road(binary, os.path.join(out_dir, "new-project-webdriver.log"), "ostley-new-project-e2e-", {},
                  (out_dir, "new-project-failure.png")) as session:
            driver, project = session.driver, session.project
            home = os.environ["HOME"]
            repos = os.path.join(home, ".nestrel", "ostley", "repos")
            keys = DesktopKeys()

            # Create: from the sidebar; the location comes from the desktop's picker, cancelled here.
            driver.execute("document.querySelector('.side-new').click()")
            driver.wait_for("return Boolean(document.querySelector('.np-modal #np-name'))", timeout=10)
            check(driver.execute("return document.activeElement?.id") == "np-name", "the name field has the focus")
            set_input(driver, "#np-name", "fresh-app")
            disabled = driver.execute("return [...document.querySelectorAll('.np-card button')].find(b => b.textContent === 'Create project').disabled")
            check(disabled, "Create stays disabled without a location")
            shot(out_dir, "new-project-create.png")
            check(click(driver, ".np-card button", "Choose a location…"), "the location button opens the picker")
            time.sleep(2)
            shot(out_dir, "new-project-picker.png")
            keys.press_at(600, 400, "Escape")
            time.sleep(1)
            still = driver.execute("return [...document.querySelectorAll('.np-card button')].some(b => b.textContent === 'Choose a location…')")
            check(still, "a cancelled picker changes nothing")

            # Open: the tab, from the home screen's project switcher.
            driver.execute("document.querySelector('.np-close').click()")
            driver.wait_for("return !document.querySelector('.np-modal')", timeout=5)
            driver.execute("document.querySelector('.home-project').click()")
            check(click(driver, ".switcher-menu button", "Create or clone…"), "the switcher offers Create or clone…")
            driver.wait_for("return Boolean(document.querySelector('.np-modal'))", timeout=10)
            check(click(driver, ".np-tab", "Open folder"), "the Open folder tab is there")
            text = dialog_text(driver)
            check("Open an existing folder as a project." in text and "Browse…" in text, f"the open tab says what it does (got {text!r})")
            shot(out_dir, "new-project-open.png")
            driver.execute("document.querySelector('.np-modal').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
            driver.wait_for("return !document.querySelector('.np-modal')", timeout=5)

            # Clone: a real one, a stalled one cancelled, and the folder that exists.
            driver.execute("document.querySelector('.side-new').click()")
            driver.wait_for("return Boolean(document.querySelector('.np-modal'))", timeout=10)
            click(driver, ".np-tab", "Clone GitHub")
            driver.wait_for("return Boolean(document.querySelector('#np-url'))", timeout=5)
            hint = dialog_text(driver)
            check("Default clone folder: ~/.nestrel/ostley/repos (hidden)" in hint, f"the default clone folder is shown (got {hint!r})")
            stalled = "file://" + os.path.join(places, "stalled.git")
            set_input(driver, "#np-url", stalled)
            click(driver, ".np-card button", "Clone")
            bar = read_when(lambda: driver.execute("return document.querySelector('.np-progress')?.getAttribute('aria-valuetext') ?? ''"),
                            lambda t: t.startswith("Receiving"), timeout=20)
            check(bar == "Receiving objects · 42%", f"the clone's live progress is shown (got {bar!r})")
            shot(out_dir, "new-project-clone-running.png")
            check(click(driver, ".np-card button", "Cancel clone"), "a running clone can be cancelled")
            err = read_when(lambda: driver.execute("return document.querySelector('.np-err')?.textContent ?? ''"), bool, timeout=20)
            check(err == "the clone was cancelled", f"the cancel is answered in words (got {err!r})")
            left = sorted(os.listdir(repos)) if os.path.isdir(repos) else []
            check(left == [], f"the cancelled clone leaves no folder behind (got {left!r})")
            shot(out_dir, "new-project-clone-cancelled.png")

            set_input(driver, "#np-url", url)
            click(driver, ".np-card button", "Clone")
            driver.wait_for("return !document.querySelector('.np-modal')", timeout=60)
            check(os.path.isfile(os.path.join(repos, "widgets", "README.md")), "the clone lands in the default clone folder")
            name = read_when(lambda: driver.execute("return document.querySelector('.home-project')?.textContent ?? ''"), lambda t: "widgets" in t, timeout=10)
            check(name == "widgets ▾", f"the clone is opened as the active project (got {name!r})")

            driver.execute("document.querySelector('.side-new').click()")
            driver.wait_for("return Boolean(document.querySelector('.np-modal'))", timeout=10)
            click(driver, ".np-tab", "Clone GitHub")
            driver.wait_for("return Boolean(document.querySelector('#np-url'))", timeout=5)
            set_input(driver, "#np-url", url)
            click(driver, ".np-card button", "Clone")
            err = read_when(lambda: driver.execute("return document.querySelector('.np-err')?.textContent ?? ''"), bool, timeout=30)
            check(err.startswith("a folder already exists at ") and "EXISTS:" not in err, f"an existing folder is told in words (got {err!r})")
            actions = driver.execute("return [...document.querySelectorAll('.clone-conflict-actions button')].map(b => b.textContent)")
            check(len(actions) == 3 and actions[0].startswith("📁 Open existing project (") and actions[1:] == ["🔄 Overwrite & Re-clone", "🌿 Clone as new version / fork"],
                  f"the three actions are offered (got {actions!r})")
            shot(out_dir, "new-project-clone-exists.png")
            click(driver, ".clone-conflict-actions button", "🌿 Clone as new version / fork")
            fork = driver.execute("return document.querySelector('#np-fork').value")
            check(fork == "widgets-fork", f"the fork name is filled in (got {fork!r})")
            click(driver, ".np-card button", "Clone")
            driver.wait_for("return !document.querySelector('.np-modal')", timeout=60)
            check(os.path.isfile(os.path.join(repos, "widgets-fork", "README.md")), "the fork is cloned beside the first")
            check("not available in this build yet" not in page_text(driver), "no placeholder answers on the way")
    finally:
        shutil.rmtree(places, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
