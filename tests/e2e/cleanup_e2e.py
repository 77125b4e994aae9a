#!/usr/bin/env python3
"""End-to-end test of the project page's clean-up blocks in the real window, against the real back
end and real git worktrees: a project with a finished copy (merged, clean and a month old), a merged
copy of a few days with an ignored build cache, a young copy, an old copy with uncommitted files, an
old copy with a commit not merged, and a copy still in the old location under the home folder.
The archive prompt archives the two old copies with work, asks before it removes their folders,
removes them, and their work stays reachable from the archive refs; the migration block moves the
old location's copy into the project; the clean-up card shows the plan, asks, runs it and shows
what went. Screenshots of each step go to the output folder.

Usage: cleanup_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, read_when, road  # noqa: E402

DAY = 86_400


def dated(seconds_ago):
    stamp = f"@{int(time.time() - seconds_ago)} +0000"
    return {**os.environ, "GIT_AUTHOR_DATE": stamp, "GIT_COMMITTER_DATE": stamp}


def git_at(folder, seconds_ago, *args):
    return subprocess.run(["git", "-C", folder, *args], check=True, capture_output=True, text=True, env=dated(seconds_ago)).stdout.strip()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def age(folder, seconds_ago):
    """Sets the folder's own time back: the clean-up reads a copy's last use from it and its commit."""
    when = time.time() - seconds_ago
    os.utime(folder, (when, when))


def make_copies(home, project):
    """The project's safe copies, each on its own branch; answers their folders by name."""
    write(os.path.join(project, ".gitignore"), "node_modules/\n.nestrel/\n")
    git(project, "add", ".gitignore")
    git_at(project, 40 * DAY, "commit", "-q", "-m", "ignore build output")
    base = os.path.join(project, ".nestrel", "worktrees")
    os.makedirs(base)
    copies = {}

    def copy(name):
        folder = os.path.join(base, name)
        git(project, "worktree", "add", "-q", "-b", f"nestrel/{name}", folder)
        copies[name] = folder
        return folder

    age(copy("done-old"), 30 * DAY)
    merged = copy("merged-recent")
    write(os.path.join(merged, "node_modules", "left-pad", "index.js"), "module.exports = (s) => s;\n" * 200)
    age(os.path.join(merged, "node_modules"), 3 * DAY)
    age(merged, 3 * DAY)
    age(copy("young"), 0)
    dirty = copy("dirty-old")
    write(os.path.join(dirty, "notes.txt"), "half-done work, never committed\n")
    age(dirty, 30 * DAY)
    unmerged = copy("unmerged-old")
    write(os.path.join(unmerged, "feature.txt"), "a feature nobody merged\n")
    git(unmerged, "add", "feature.txt")
    git_at(unmerged, 30 * DAY, "commit", "-q", "-m", "unmerged feature")
    age(unmerged, 30 * DAY)
    copies["unmerged-commit"] = git(unmerged, "rev-parse", "HEAD")

    legacy = os.path.join(home, ".nestrel", "ostley", "worktrees", "legacy-1")
    os.makedirs(os.path.dirname(legacy))
    git(project, "worktree", "add", "-q", "-b", "nestrel/legacy-1", legacy)
    copies["legacy"] = legacy
    return copies


def texts(driver, selector):
    """The texts of the elements, without the hidden texts of their closed tooltips."""
    return driver.execute("""return [...document.querySelectorAll(arguments[0])].map((e) => {
      const copy = e.cloneNode(true); copy.querySelectorAll('[hidden]').forEach((h) => h.remove()); return copy.textContent; })""", selector)


def question(driver):
    driver.wait_for("return Boolean(document.querySelector('.confirm-dialog'))", timeout=10)
    return driver.execute("return [document.querySelector('.confirm-dialog h2').textContent, document.querySelector('.confirm-body').innerText]")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "cleanup-webdriver.log"), "ostley-cleanup-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "cleanup-failure.png")) as session:
        driver, project = session.driver, session.project
        home = os.environ["HOME"]
        copies = make_copies(home, project)
        driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
        driver.wait_for("return Boolean(document.querySelector('.cleanup-card .cleanup-row'))", timeout=60)
        driver.wait_for("return Boolean(document.querySelector('.archive-prompt')) && Boolean(document.querySelector('.legacy-migrate'))", timeout=30)

        # The archive prompt: the two old copies with work, each archived to a ref already.
        heading = driver.execute("return document.querySelector('.archive-prompt h2').textContent")
        check(heading == "2 old worktrees have unmerged work: archived to refs, remove the folders?", f"the prompt counts the old copies (got {heading!r})")
        rows = texts(driver, ".archive-row")
        check(len(rows) == 2 and rows[0].startswith("nestrel/dirty-olduncommitted or untracked filesrefs/vemra/archive/")
              and rows[1].startswith("nestrel/unmerged-oldunmerged commitsrefs/vemra/archive/"), f"each row says why it stayed and where its work is (got {rows!r})")
        refs = git(project, "for-each-ref", "--format=%(refname)", "refs/vemra/archive/").split("\n")
        check(len(refs) == 2, f"the back end wrote an archive ref for each (got {refs!r})")
        summary = read_when(lambda: driver.execute("return document.querySelector('.archive-refs summary')?.textContent ?? ''"), bool, timeout=15)
        check(summary.startswith("Archived work: 2 refs, "), f"the archived work is listed (got {summary!r})")
        shot(out_dir, "cleanup-archive-prompt.png")

        check(click(driver, ".archive-prompt button", "Remove the folders"), "the prompt offers to remove the folders")
        title, body = question(driver)
        check(title == "Remove 2 folders?", f"the removal asks first (got {title!r})")
        check("These folders are deleted, with everything in them:" in body and "dirty-old" in body and "unmerged-old" in body
              and "The deletion cannot be undone here, but the work is not lost" in body, f"the question says what goes and what stays (got {body!r})")
        shot(out_dir, "cleanup-archive-question.png")
        check(click(driver, ".confirm-dialog button", "Remove the folders"), "the user says yes")
        outcomes = read_when(lambda: texts(driver, ".archive-outcome"), lambda t: len(t) == 2, timeout=30)
        check(all(o.startswith("Removed. The work is kept at refs/vemra/archive/") for o in outcomes), f"both folders went (got {outcomes!r})")
        check(not os.path.exists(copies["dirty-old"]) and not os.path.exists(copies["unmerged-old"]), "the two folders are gone from the disk")
        unmerged_ref = next(r for r in refs if "unmerged-old" in r)
        dirty_ref = next(r for r in refs if "dirty-old" in r)
        reachable = subprocess.run(["git", "-C", project, "merge-base", "--is-ancestor", copies["unmerged-commit"], unmerged_ref]).returncode == 0
        check(reachable, "the unmerged commit is reachable from its archive ref")
        kept = git(project, "show", f"{dirty_ref}:notes.txt")
        check(kept == "half-done work, never committed", f"the uncommitted file is kept in its archive ref (got {kept!r})")
        shot(out_dir, "cleanup-archive-done.png")
        check(click(driver, ".archive-prompt button", "Done"), "Done closes the prompt")
        driver.wait_for("return !document.querySelector('.archive-prompt') && Boolean(document.querySelector('.archive-refs'))", timeout=5)

        # The migration block: the copy in the old location moves into the project.
        rows = texts(driver, ".legacy-row")
        dest = os.path.join(project, ".nestrel", "worktrees", "legacy-1")
        check(rows == [f"nestrel/legacy-1 will move to {dest}"], f"the old location's copy is movable (got {rows!r})")
        summary = driver.execute("return document.querySelector('.legacy-summary').textContent")
        check(summary == "1 can move into its project", f"the block sums the copies up (got {summary!r})")
        shot(out_dir, "cleanup-legacy-before.png")
        check(click(driver, ".legacy-migrate button", "Move 1 worktree"), "the block offers to move it")
        rows = read_when(lambda: texts(driver, ".legacy-row"), lambda r: r and "moved to" in r[0], timeout=30)
        check(rows == [f"nestrel/legacy-1 moved to {dest}"], f"the block shows the move (got {rows!r})")
        check(os.path.isdir(dest) and not os.path.exists(copies["legacy"]), "the copy is in the project's folder, not in the old one")
        check(dest in git(project, "worktree", "list"), "git knows the copy at its new place")

        # The clean-up card: a finished copy and a build cache go; the young copy stays, and why.
        plan = texts(driver, ".cleanup-row")
        check(len(plan) == 2 and plan[0].startswith("Finished copy") and ".nestrel/worktrees/done-old" in plan[0]
              and "finished copy: merged, clean, unused and idle 30 days" in plan[0], f"the plan lists the finished copy (got {plan!r})")
        check(plan[1].startswith("Build cache") and ".nestrel/worktrees/merged-recent/node_modules" in plan[1], f"the plan lists the build cache (got {plan!r})")
        budget = driver.execute("return document.querySelector('.cleanup-budget').textContent")
        check(budget.startswith("This project: ") and " · All Vemra data: " in budget and (budget.endswith(" free") or budget.endswith(" · free space unknown")), f"the budget line is there (got {budget!r})")
        driver.execute("document.querySelector('.cleanup-kept summary').click()")
        kept = read_when(lambda: texts(driver, ".cleanup-kept-row"), bool, timeout=5)
        check(".nestrel/worktrees/young it was used recently" in kept, f"the young copy is kept, and why (got {kept!r})")
        button = driver.execute("return document.querySelector('.cleanup-go').textContent")
        check(button.startswith("Clean up 2 items ("), f"the button counts the plan (got {button!r})")
        driver.execute("document.querySelector('.cleanup-card').scrollIntoView({block: 'start'})")
        shot(out_dir, "cleanup-card-before.png")
        driver.execute("document.querySelector('.cleanup-go').click()")
        title, body = question(driver)
        check(title == "Clean up 2 items?" and "Finished copy: 1, Build cache: 1" in body and "this cannot be undone" in body,
              f"the clean-up asks first, saying what goes and that it cannot be undone (got {title!r}, {body!r})")
        shot(out_dir, "cleanup-card-question.png")
        check(click(driver, ".confirm-dialog button", "Clean up 2 items"), "the user says yes")
        done = read_when(lambda: driver.execute("return document.querySelector('.cleanup-result p')?.textContent ?? ''"), bool, timeout=60)
        check(done.startswith("Removed 2 items, freed ") and done.endswith("."), f"the card says what went (got {done!r})")
        check(not os.path.exists(copies["done-old"]), "the finished copy is gone")
        check(not os.path.exists(os.path.join(copies["merged-recent"], "node_modules")) and os.path.isdir(copies["merged-recent"]),
              "the build cache is gone and its copy stays")
        check(os.path.isdir(copies["young"]), "the young copy stays")
        driver.execute("document.querySelector('.cleanup-card').scrollIntoView({block: 'start'})")
        shot(out_dir, "cleanup-card-after.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
