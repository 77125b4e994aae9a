#!/usr/bin/env python3
"""How fast the real window draws a big project page: a git project with 200 task copies (real git
worktrees on task branches, each with a changed file) and 50 branches, through the real back end.
The page's own command road is wrapped so that the moment each answer reaches the page is known;
the time from the safe copies' answer to the frame in which all 200 cards are laid out, and from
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

# Wraps the page's road to the shell: the times at which answers of each command arrive. The shell
# reads the same safe copies list for its own count while the page's panel reads it, so one visit
# can see two answers of a command: the figures are taken from the first (the panel's data may be
# the later one: that only makes the figure longer) and, beside it, from the last one before the
# page had drawn what is measured.
WRAP = """
if (!window.__benchWrapped) {
  window.__benchWrapped = true;
  window.__answers = {};
  window.__asked = {};
  const post = window.__ostley_post;
  const answered = (cmd) => {
    window.__asked[cmd] -= 1;
    (window.__answers[cmd] ??= []).push(performance.now());
  };
  window.__ostley_post = (message) => {
    window.__asked[message.cmd] = (window.__asked[message.cmd] ?? 0) + 1;
    return post(message).then((value) => {
      answered(message.cmd);
      return value;
    }, (failure) => {
      answered(message.cmd);
      throw failure;
    });
  };
}
"""

# Waits until `count` elements match the selector, then for the frame that lays them out and paints:
# answers the milliseconds from the command's answer to the laid-out frame and to the one after.
MEASURE = """
const [selector, count, command, done] = arguments;
const ready = () => document.querySelectorAll(selector).length >= count && (window.__answers[command] ?? []).length > 0;
const finish = () => {
  const answers = window.__answers[command];
  document.querySelectorAll(selector)[count - 1].getBoundingClientRect();
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => {
    const frame = performance.now();
    done({ layout: laidOut - answers[0], frame: frame - answers[0], lastLayout: laidOut - answers[answers.length - 1],
           answers: answers.length });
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
            driver.execute(WRAP + "location.hash = '#/'")
            driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
            # A read of the list started on the way (the shell counts the copies on every page) must
            # not pass for the project page's.
            driver.wait_for("return !window.__asked.worktree_summaries", timeout=600)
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
        print(f"branch menu, {options.branches + 1} branches: laid out {summary([t['layout'] for t in menus])}; "
              f"painted frame {summary([t['frame'] for t in menus])}")
        print("load: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
