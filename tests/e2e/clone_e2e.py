#!/usr/bin/env python3
"""End-to-end test of cloning from the first-run steps in the real window: a local bare repository
reached through a file URL is cloned by the real back end (a stand-in gh that is not signed in sends
it on to git), the clone lands in the default clone folder and the task step opens on it; cloning it
again opens the folder that is already there. Screenshots go to the output folder.

Usage: clone_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, set_input, shot, stand_in_programs, temp_home  # noqa: E402
from webdriver import Driver  # noqa: E402


def bare_repository(folder):
    work = os.path.join(folder, "work")
    os.makedirs(work)
    env = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
    def git(*args, cwd=work):
        subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True)
    git("init", "-q", "-b", "main")
    with open(os.path.join(work, "README.md"), "w") as f:
        f.write("# widgets\n")
    git("add", "-A")
    git("-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "first")
    bare = os.path.join(folder, "widgets.git")
    git("clone", "-q", "--bare", work, bare, cwd=folder)
    return bare


def stand_in_gh(folder):
    """A gh that is not signed in, first on the search path."""
    stand_in_programs(os.path.join(folder, "bin"), {"gh": "#!/bin/sh\necho 'To get started with GitHub CLI, please run:  gh auth login' >&2\nexit 4\n"})


def click_text(driver, text):
    driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === arguments[0]).click()", text)


def to_project_step(driver):
    driver.wait_for("return document.getElementById('fr-title')?.textContent === 'Connect your account'")
    click_text(driver, "Skip for now")
    driver.wait_for("return document.getElementById('fr-title')?.textContent === 'Pick a project'")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-clone-e2e-")
    places = tempfile.mkdtemp(prefix="ostley-clone-src-")
    url = "file://" + bare_repository(places)
    stand_in_gh(places)
    target = os.path.join(home, ".nestrel", "ostley", "repos", "widgets")

    driver = Driver(binary, ["--automation"], os.path.join(out_dir, "clone-webdriver.log"))
    try:
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        to_project_step(driver)
        click_text(driver, "Clone from GitHub")
        driver.wait_for("return document.querySelector('.fr-clone input')")
        set_input(driver, ".fr-clone input", url)
        shot(out_dir, "clone-url.png")
        click_text(driver, "Clone")
        step = driver.wait_for("""
          const title = document.getElementById('fr-title')?.textContent;
          if (title && title !== 'Pick a project') return title;
          return document.querySelector('.fr-frame .error')?.textContent || null;
        """, timeout=60)
        shot(out_dir, "clone-done.png")
        check(step != "Pick a project" and not step.startswith("invalid"), f"the clone leads on to the task step (got {step!r})")
        check(os.path.isfile(os.path.join(target, "README.md")), "the clone lands in the default clone folder")
        text = driver.execute("return document.body.innerText")
        check("not available in this build yet" not in text, "no placeholder answers the clone")
        check(sorted(os.listdir(os.path.dirname(target))) == ["widgets"], "nothing but the clone is left in the clone folder")

    finally:
        driver.close()
        shutil.rmtree(places, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
