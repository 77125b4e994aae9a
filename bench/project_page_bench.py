#!/usr/bin/env python3
"""How fast the real window draws a big project page: a git project with 200 task copies (real git
worktrees on task branches, each with a changed file) and 50 branches, through the real back end.
The page's JSON parse is wrapped so that the moment each answer reaches the page is known; the
time from the safe copies' answer to the frame in which all 200 cards are laid out, and from
the branch list's answer to the frame with the open menu, is measured over several visits. Run
under Xvfb: bench/project_page_bench.sh does that.

Usage: project_page_bench.py <vemra-ostley binary> [--copies N] [--branches N] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from road import git, road  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

# Notes when each answer of the two commands reaches the page. The shell's command road is not the
# page's to change (it is fixed at document start), so the answer is known by what it is as the page
# parses it: a list of copy summaries or a branch list; the time is taken before the parse, so the
# parse counts in the figure. The shell reads the same safe copies list for its own count while the
# page's panel reads it, so one visit can see two answers: the figures are taken from the first (if
# the panel's data is the later one, that only makes the figure longer) and, beside it, from the
# last one before the page had drawn what is measured.
WRAP = """
if (!window.__benchWrapped) {
  window.__benchWrapped = true;
  window.__answers = {};
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const at = performance.now();
    const value = parse.call(this, text, reviver);
    const command = Array.isArray(value) && value[0] && typeof value[0] === "object" && "filesChanged" in value[0] ? "worktree_summaries"
      : value && typeof value === "object" && Array.isArray(value.branches) && "blocked" in value ? "git_branches" : null;
    if (command) (window.__answers[command] ??= []).push(at);
    return value;
  };
}
"""

# True once no safe copies answer came for a second and a half: a read started on the way to the
# home screen must not pass for the project page's.
QUIET = """
const answers = window.__answers.worktree_summaries ?? [];
return answers.length > 0 && performance.now() - answers[answers.length - 1] > 1500;
"""

# Waits until `count` elements match the selector, then for the frame that lays them out and paints:
# answers the milliseconds from the command's answer to the laid-out frame and to the one after, and
# how the first part splits: to the moment the page's script had put the elements in (React puts a
# list in at once) and from there to the forced style and layout.
MEASURE = """
const [selector, count, command, done] = arguments;
const ready = () => document.querySelectorAll(selector).length >= count && (window.__answers[command] ?? []).length > 0;
const finish = () => {
  const inserted = performance.now();
  const answers = window.__answers[command];
  document.querySelectorAll(selector)[count - 1].getBoundingClientRect();
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => {
    const frame = performance.now();
    done({ layout: laidOut - answers[0], frame: frame - answers[0], lastLayout: laidOut - answers[answers.length - 1],
           script: inserted - answers[0], style: laidOut - inserted, answers: answers.length });
  }, 0));
};
if (ready()) return finish();
const seen = new MutationObserver(() => {
  if (ready()) {
    seen.disconnect();
    finish();
  }
});
seen.observe(document.body, { childList: true, subtree: true });
"""


def make_copies(project, copies, branches):
    for i in range(branches):
        git(project, "branch", f"feature-{i:02d}")
    with open(os.path.join(project, ".git", "info", "exclude"), "a") as f:
        f.write(".nestrel/\n")
    base = os.path.join(project, ".nestrel", "worktrees")
    os.makedirs(base, exist_ok=True)
    for i in range(copies):
        task = f"bench{i:03d}"
        path = os.path.join(base, task)
        git(project, "worktree", "add", "-q", "-b", f"nestrel/{task}", path)
        with open(os.path.join(path, f"file{i}.txt"), "w") as f:
            f.write(f"copy {i}\n")
        with open(path + ".task.json", "w") as f:
            f.write('{"task_id": "%s", "prompt": "Bench task number %d", "status": "done", "tests_passed": null, "updated": 0}' % (task, i))


def summary(values):
    return f"median {statistics.median(values):.1f} ms, max {max(values):.1f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--branches", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)

    with road(binary, os.path.join(tempfile.gettempdir(), "ostley-project-bench-webdriver.log"), "ostley-project-bench-",
              {"perm": "auto", "safeCopy": True}) as session:
        driver, project = session.driver, session.project
        make_copies(project, options.copies, options.branches)
        # The back end reads every copy's git state before it answers, which takes longer than a
        # script may wait by default; the figures start at the answer, so the wait is no part of them.
        driver.command("POST", "/timeouts", {"script": 600_000})
        cards, menus = [], []
        for _ in range(options.runs):
            driver.execute(WRAP + "window.__answers = {}; location.hash = '#/'")
            driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
            try:
                driver.wait_for(QUIET, timeout=20)
            except WebDriverError:  # the first visit read the list before the wrapper was there
                pass
            driver.execute("window.__answers = {}; location.hash = '#/project/' + encodeURIComponent(arguments[0]);", project)
            times = driver.execute_async(MEASURE, ".wt-card", options.copies, "worktree_summaries", timeout=660)
            cards.append(times)
            driver.wait_for("return document.querySelector('.pb-branch')", timeout=30)
            driver.execute("delete window.__answers.git_branches; document.querySelector('.pb-branch').click()")
            times = driver.execute_async(MEASURE, ".branch-item", options.branches + 1, "git_branches", timeout=60)
            menus.append(times)
            driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")
        print(f"project page, {options.copies} safe copies: laid out {summary([t['layout'] for t in cards])}; "
              f"painted frame {summary([t['frame'] for t in cards])}; "
              f"laid out from the last of {max(t['answers'] for t in cards)} answers {summary([t['lastLayout'] for t in cards])}")
        print(f"  of which the page's script {summary([t['script'] for t in cards])}; "
              f"style and layout {summary([t['style'] for t in cards])}")
        print(f"branch menu, {options.branches + 1} branches: laid out {summary([t['layout'] for t in menus])}; "
              f"painted frame {summary([t['frame'] for t in menus])}")
        print("load: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
