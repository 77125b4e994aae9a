#!/usr/bin/env python3
"""How fast the real window draws a big project page: a git project with 200 task copies (real git
worktrees on task branches, each with a changed file) and 50 branches, through the real back end.
The page's JSON parse is wrapped so that the moment each answer reaches the page is known. The
panel draws a screenful of cards at once and the rest in the frames after, so from the safe copies'
answer two times are measured over several visits: to the frame of the first screenful (with how
many cards it held and whether they reached past the window's bottom) and to the frame in which all
200 cards are laid out; and from the branch list's answer to the frame with the open menu. Run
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
sys.path.insert(0, HERE)
from page_scripts import answer_stamp  # noqa: E402
from road import git, road  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

# Notes when each answer of the two commands reaches the page. The shell's command road is not the
# page's to change (it is fixed at document start), so the answer is known by what it is as the page
# parses it: a list of copy summaries or a branch list; the time is taken before the parse, so the
# parse counts in the figure. The shell takes its count from the panel's read, so a visit should see
# one safe copies answer; the number is printed, and should there be more, the figures are taken from
# the first, which can only make them longer.
WRAP = answer_stamp(
    "Array.isArray(value) && value[0] && typeof value[0] === 'object' && 'filesChanged' in value[0] ? 'worktree_summaries'"
    " : value && typeof value === 'object' && Array.isArray(value.branches) && 'blocked' in value ? 'git_branches' : null")

# True once no safe copies answer came for a second and a half: a read started on the way to the
# home screen must not pass for the project page's.
QUIET = """
const answers = window.__answers.worktree_summaries ?? [];
return answers.length > 0 && performance.now() - answers[answers.length - 1] > 1500;
"""

# From the safe copies' answer: the first cards the page puts in, forced to lay out, and the frame
# after, with how the first part splits into the page's script and style and layout; then the same
# for all `count` cards.
CARDS = """
const [count, done] = arguments;
const answers = () => window.__answers.worktree_summaries ?? [];
const frameAfter = (then) => requestAnimationFrame(() => setTimeout(() => then(performance.now()), 0));
let first = null;
const look = () => {
  const cards = document.querySelectorAll(".wt-card");
  if (!cards.length || !answers().length) return false;
  const at = answers()[0];
  if (!first) {
    const inserted = performance.now();
    const bottom = cards[cards.length - 1].getBoundingClientRect().bottom;
    const laidOut = performance.now();
    first = { cards: cards.length, pastBottom: bottom > window.innerHeight, layout: laidOut - at, script: inserted - at, style: laidOut - inserted };
    frameAfter((frame) => { first.frame = frame - at; });
  }
  if (cards.length < count) return false;
  cards[count - 1].getBoundingClientRect();
  const laidOut = performance.now();
  frameAfter((frame) => done({ first, layout: laidOut - at, frame: frame - at, answers: answers().length }));
  return true;
};
if (!look()) {
  const seen = new MutationObserver(() => look() && seen.disconnect());
  seen.observe(document.body, { childList: true, subtree: true });
}
"""

# Waits until `count` elements match the selector, then answers the milliseconds from the command's
# answer to the forced layout of the last of them and to the frame after.
MEASURE = """
const [selector, count, command, done] = arguments;
const ready = () => document.querySelectorAll(selector).length >= count && (window.__answers[command] ?? []).length > 0;
const finish = () => {
  const at = window.__answers[command][0];
  document.querySelectorAll(selector)[count - 1].getBoundingClientRect();
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => done({ layout: laidOut - at, frame: performance.now() - at }), 0));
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
            cards.append(driver.execute_async(CARDS, options.copies, timeout=660))
            driver.wait_for("return document.querySelector('.pb-branch')", timeout=30)
            driver.execute("delete window.__answers.git_branches; document.querySelector('.pb-branch').click()")
            times = driver.execute_async(MEASURE, ".branch-item", options.branches + 1, "git_branches", timeout=60)
            menus.append(times)
            driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")
        firsts = [t["first"] for t in cards]
        print(f"project page, {options.copies} safe copies, first screenful "
              f"({'/'.join(sorted({str(f['cards']) for f in firsts}))} cards, "
              f"{'past' if all(f['pastBottom'] for f in firsts) else 'NOT always past'} the window's bottom): "
              f"laid out {summary([f['layout'] for f in firsts])}; painted frame {summary([f['frame'] for f in firsts])}")
        print(f"  of which the page's script {summary([f['script'] for f in firsts])}; "
              f"style and layout {summary([f['style'] for f in firsts])}")
        print(f"  all {options.copies} cards: laid out {summary([t['layout'] for t in cards])}; "
              f"painted frame {summary([t['frame'] for t in cards])}; "
              f"safe copies answers per visit: {'/'.join(sorted({str(t['answers']) for t in cards}))}")
        print(f"branch menu, {options.branches + 1} branches: laid out {summary([t['layout'] for t in menus])}; "
              f"painted frame {summary([t['frame'] for t in menus])}")
        print("load: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
