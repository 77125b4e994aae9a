#!/usr/bin/env python3
"""How fast the real window draws the project page's workspace map and clean-up card, through the
real back end: a workspace of 40 git repositories with 120 links between them (package
dependencies, a compose file and shared API addresses, four layers deep), and a project with 200
finished task copies (real git worktrees, merged, clean and a month old).

The page's JSON parse is wrapped so that the moment each answer reaches the page is known. Measured
over several visits: from the scan's answer to the frame that shows all 40 nodes and 120 edges laid
out; from a click on a node to the frame that shows it focused; from a scroll to the repository
cards to the frame that shows every card in view whole; from the clean-up plan's answer to
the frame that shows the card with its rows and button. Then every copy is reached: the End key on
the first row brings the 200th into view with the focus on it.

Usage: cleanup_map_bench.py <vemra-ostley binary> [--repos N] [--copies N] [--runs N]   (--copies 0: the map alone)
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from page_scripts import answer_stamp  # noqa: E402
from road import git, road  # noqa: E402

# The scan answers JSON text that holds the map as text; the plan answers a record with `items`,
# `kept`, `advice` and `budget`. The time is taken before the parse, so the parse counts.
WRAP = answer_stamp(
    "typeof value === 'string' && value.startsWith('{\"root\"') ? 'scan_workspace_map'"
    " : value && typeof value === 'object' && Array.isArray(value.items) && Array.isArray(value.advice) && 'budget' in value ? 'hygiene_cleanup_plan' : null")

# Waits until each selector matches at least its count of elements, forces the layout, and answers
# the milliseconds from the command's first answer to that layout and to the frame after.
MEASURE = """
const [command, wanted, done] = arguments;
const ready = () => wanted.every(([selector, count]) => document.querySelectorAll(selector).length >= count);
const finish = () => {
  const at = window.__answers[command][0];
  const inserted = performance.now();
  document.body.getBoundingClientRect();
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => done({
    script: inserted - at, style: laidOut - inserted, layout: laidOut - at, frame: performance.now() - at, answers: window.__answers[command].length }), 0));
};
const look = () => (window.__answers[command] ?? []).length > 0 && ready();
if (look()) return finish();
const seen = new MutationObserver(() => {
  if (look()) {
    seen.disconnect();
    finish();
  }
});
seen.observe(document.body, { childList: true, subtree: true, attributes: true });
"""

# A click on the node of `id`, timed to the frame that shows it focused.
FOCUS = """
const [id, done] = arguments;
const node = document.querySelector(`.wsmap-node[data-id="${id}"]`);
const start = performance.now();
node.dispatchEvent(new MouseEvent("click", { bubbles: true }));
const focused = () => document.querySelector(".wsmap-node.focus")?.dataset.id === id;
const finish = () => {
  document.body.getBoundingClientRect();
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => done({ layout: laidOut - start, frame: performance.now() - start }), 0));
};
if (focused()) finish();
else {
  const seen = new MutationObserver(() => focused() && (seen.disconnect(), finish()));
  seen.observe(document.body, { subtree: true, attributes: true });
}
"""

# The cards lie below the graph and the link list and draw their bodies as they come near the view:
# the first card is scrolled to the top of the view, timed to the frame that shows every card then
# in view with its summary.
CARDS = """
const [done] = arguments;
const cards = [...document.querySelectorAll('.wsmap-card')];
const start = performance.now();
cards[0].scrollIntoView({ block: 'start' });
const inView = () => cards.filter((card) => { const box = card.getBoundingClientRect(); return box.bottom > 0 && box.top < innerHeight; });
const ready = () => inView().every((card) => card.querySelector('.wsc-summary'));
const finish = () => {
  const laidOut = performance.now();
  requestAnimationFrame(() => setTimeout(() => done({ layout: laidOut - start, frame: performance.now() - start, cards: inView().length }), 0));
};
if (ready()) finish();
else {
  const seen = new MutationObserver(() => ready() && (seen.disconnect(), finish()));
  seen.observe(document.querySelector('.wsmap-cards'), { childList: true, subtree: true });
}
"""

TIERS = 4
PER_TIER = 10


def repository(folder, files):
    os.makedirs(folder, exist_ok=True)
    git(folder, "init", "-q", "-b", "main")
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    git(folder, "add", "-A")
    git(folder, "commit", "-q", "-m", "start")


def make_workspace(root, repos):
    """`repos` repositories in four tiers; each of the first three tiers' repositories uses four of
    the next tier's: by package mostly, the first by a compose file that builds them, the second by
    their API addresses."""
    per_tier = repos // TIERS
    name = lambda tier, i: f"svc-{tier}-{i:02d}"
    files = {}
    for tier in range(TIERS):
        for i in range(per_tier):
            files[name(tier, i)] = {"src.ts": f"export const n{tier}{i} = {i};\n" * (10 + i), "README.md": f"# {name(tier, i)}\n\nService {i} of tier {tier}.\n"}
    links = 0
    for tier in range(TIERS - 1):
        for i in range(per_tier):
            own = files[name(tier, i)]
            uses = [name(tier + 1, (i + k) % per_tier) for k in range(4)]
            deps = {}
            if tier == 0 and i == 0:
                own["docker-compose.yml"] = "services:\n" + "".join(f"  {u}:\n    build: ../{u}\n" for u in uses)
            elif tier == 0 and i == 1:
                own[".env.example"] = "".join(f"API_URL_{k}=http://{u}.internal:8000\n" for k, u in enumerate(uses))
                for u in uses:
                    files[u][".env.example"] = files[u].get(".env.example", "") + f"PUBLIC_URL=http://{u}.internal:8000\n"
            else:
                deps = {u: "^1.0.0" for u in uses}
            own["package.json"] = json.dumps({"name": name(tier, i), "dependencies": deps})
            links += 4
    for tier_name, own in files.items():
        own.setdefault("package.json", json.dumps({"name": tier_name}))
        repository(os.path.join(root, tier_name), own)
    return links


def make_copies(project, copies):
    with open(os.path.join(project, ".gitignore"), "w") as f:
        f.write(".nestrel/\n")
    git(project, "add", ".gitignore")
    month = f"@{int(time.time() - 30 * 86_400)} +0000"
    subprocess.run(["git", "-C", project, "commit", "-q", "-m", "ignore"], check=True,
                   env={**os.environ, "GIT_AUTHOR_DATE": month, "GIT_COMMITTER_DATE": month})
    base = os.path.join(project, ".nestrel", "worktrees")
    os.makedirs(base, exist_ok=True)
    old = time.time() - 30 * 86_400
    for i in range(copies):
        path = os.path.join(base, f"done{i:03d}")
        git(project, "worktree", "add", "-q", "-b", f"nestrel/done{i:03d}", path)
        os.utime(path, (old, old))


def summary(values):
    return f"median {statistics.median(values):.1f} ms, max {max(values):.1f} ms"


def visit(driver, folder):
    driver.execute(WRAP + "window.__answers = {}; location.hash = '#/'")
    driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
    driver.execute("window.__answers = {}; location.hash = '#/project/' + encodeURIComponent(arguments[0]);", folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repos", type=int, default=40)
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)

    with road(binary, os.path.join(tempfile.gettempdir(), "ostley-cleanup-map-bench-webdriver.log"), "ostley-cleanup-map-bench-",
              {"perm": "auto", "safeCopy": True}) as session:
        driver, project = session.driver, session.project
        driver.command("POST", "/timeouts", {"script": 600_000})
        workspace = os.path.join(os.path.dirname(project), "workspace")
        links = make_workspace(workspace, options.repos)
        if options.copies:
            make_copies(project, options.copies)

        drawn, focus, scrolled = [], [], []
        ids = [f"svc-{t}-{i:02d}" for t in range(TIERS) for i in range(options.repos // TIERS)]
        check = [[".wsmap-node", options.repos], [".wsmap-edge", links], [".wsmap-card", options.repos]]
        for run in range(options.runs):
            visit(driver, workspace)
            drawn.append(driver.execute_async(MEASURE, "scan_workspace_map", check, timeout=120))
            for k in range(4):
                focus.append(driver.execute_async(FOCUS, ids[(run * 7 + k * 11) % len(ids)], timeout=30))
            scrolled.append(driver.execute_async(CARDS, timeout=30))
        print(f"workspace map, {options.repos} repositories and {links} links: from the scan's answer laid out "
              f"{summary([d['layout'] for d in drawn])}; painted frame {summary([d['frame'] for d in drawn])} "
              f"(answers per visit: {'/'.join(sorted({str(d['answers']) for d in drawn}))})")
        print(f"  of which the page's script {summary([d['script'] for d in drawn])}; style and layout {summary([d['style'] for d in drawn])}")
        # The session's first visit meets a cold engine (its fonts and the first run of the map's code)
        # and sets every max: its figures are shown apart so that a change to it can be seen.
        print(f"  the session's first visit: laid out {drawn[0]['layout']:.1f} ms, painted frame {drawn[0]['frame']:.1f} ms "
              f"(script {drawn[0]['script']:.1f} ms); the others: painted frame {summary([d['frame'] for d in drawn[1:]]) if len(drawn) > 1 else 'none'}")
        print(f"  focusing a repository: laid out {summary([f['layout'] for f in focus])}; painted frame {summary([f['frame'] for f in focus])}")
        print(f"  the cards scrolled into view, each in view with its summary: painted frame {summary([c['frame'] for c in scrolled])} "
              f"(cards in view: {'/'.join(sorted({str(c['cards']) for c in scrolled}))})")

        if not options.copies:
            print("load: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
            return 0
        cards = []
        check = [[".cleanup-card .cleanup-row", 1], [".cleanup-go", 1]]
        for _ in range(options.runs):
            visit(driver, project)
            cards.append(driver.execute_async(MEASURE, "hygiene_cleanup_plan", check, timeout=600))
        go = driver.execute("return document.querySelector('.cleanup-go').textContent")
        print(f"clean-up card, {options.copies} finished copies ({go}): from the plan's answer laid out "
              f"{summary([c['layout'] for c in cards])}; painted frame {summary([c['frame'] for c in cards])} "
              f"(answers per visit: {'/'.join(sorted({str(c['answers']) for c in cards}))})")
        print(f"  of which the page's script {summary([c['script'] for c in cards])}; style and layout {summary([c['style'] for c in cards])}")
        print(f"  the session's first visit: laid out {cards[0]['layout']:.1f} ms, painted frame {cards[0]['frame']:.1f} ms; "
              f"the others: painted frame {summary([c['frame'] for c in cards[1:]]) if len(cards) > 1 else 'none'}")
        drawn_rows = driver.execute("return document.querySelectorAll('.cleanup-row').length")
        found = driver.command("POST", "/element", {"using": "css selector", "value": ".cleanup-row"})
        element = next(iter(found.values()))
        driver.execute("document.querySelector('.cleanup-row').focus()")
        driver.command("POST", f"/element/{element}/value", {"text": "\ue010"})  # End
        last = driver.wait_for(f"return document.activeElement?.dataset?.row === '{options.copies - 1}' && document.activeElement.textContent", timeout=10)
        print(f"  rows in the page at once: {drawn_rows}; End on the first row reaches row {options.copies} with the focus: {last!r}")
        print("load: " + subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
