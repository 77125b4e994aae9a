#!/usr/bin/env python3
"""End-to-end test of the workspace map in the real window, against the real back end's scan of a
real workspace: four git repositories linked by a package dependency, a compose file that builds two
of them and an API address that two of them share. The project page's More section draws the graph,
the list of links and a card per repository; a node, a link row and the keyboard focus a repository.
Screenshots of each step go to the output folder.

Usage: workspace_map_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import git, read_when, road  # noqa: E402


def repository(root, rel, files):
    folder = os.path.join(root, rel)
    os.makedirs(folder, exist_ok=True)
    git(folder, "init", "-q", "-b", "main")
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    git(folder, "add", "-A")
    git(folder, "commit", "-q", "-m", f"start {rel}")
    return folder


def make_workspace(home):
    """A workspace folder of four repositories: web uses the ui package and the API's address, the
    infra repository's compose file builds the API and the web app, and web's service needs the API's."""
    root = os.path.join(home, "workspace")
    os.makedirs(root)
    repository(root, "web", {
        "package.json": json.dumps({"name": "web", "dependencies": {"@acme/ui": "^1.0.0"}}),
        ".env.example": "API_URL=http://orders.internal:4000\n",
        "src/main.ts": "export const main = () => 1;\n",
        "src/cart.ts": "export const cart = [];\n",
        "src/util.js": "export const util = 2;\n",
        "README.md": "# web\n\nThe storefront that customers use.\n",
    })
    repository(root, "packages/ui", {
        "package.json": json.dumps({"name": "@acme/ui"}),
        "src/button.tsx": "export const Button = () => null;\n",
    })
    repository(root, "api", {
        "pyproject.toml": '[project]\nname = "orders-api"\n',
        ".env.example": "PUBLIC_URL=http://orders.internal:4000\n",
        "app/main.py": "print('orders')\n",
        "README.md": "# api\n\nOrders and billing over HTTP.\n",
    })
    repository(root, "infra", {
        "docker-compose.yml": "services:\n  api:\n    build: ../api\n  web:\n    build:\n      context: ../web\n    depends_on:\n      - api\n",
    })
    return root


def texts(driver, selector):
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)", selector)


def classes(driver, selector):
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map(e => [e.dataset.id, e.getAttribute('class')])", selector)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "workspace-map-webdriver.log"), "ostley-workspace-map-e2e-", {"perm": "auto"},
              (out_dir, "workspace-map-failure.png")) as session:
        driver = session.driver
        workspace = make_workspace(os.path.dirname(os.path.dirname(session.project)))
        driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", workspace)
        driver.wait_for("return Boolean(document.querySelector('.project-page .pp-more'))", timeout=20)
        driver.execute("const d = document.querySelector('.pp-more'); if (!d.open) d.querySelector('summary').click();")
        driver.wait_for("return document.querySelectorAll('.wsmap-node').length === 4", timeout=30)

        sub = driver.execute("return document.querySelector('.wsmap-sub').textContent")
        check(sub == "4 repositories · 5 links · 1 package · 3 compose · 1 API", f"the head sums the workspace up (got {sub!r})")
        rows = texts(driver, ".wsr-row")
        check(rows == [
            "web→uinpm / package@acme/ui",
            "infra→apidocker-composeruns api",
            "infra→webdocker-composeruns web",
            "web→apidocker-composedepends_on",
            "web→apishared APIhttp://orders.internal:4000",
        ], f"the list names each link with its evidence, by kind (got {rows!r})")
        label = driver.execute("return document.querySelector('.wsmap-graph').getAttribute('aria-label')")
        check(label == "Graph of 4 repositories and 5 links", f"the graph says what it draws (got {label!r})")
        # infra runs web, which uses api and ui: three columns, each user left of what it uses.
        columns = driver.execute("""
          const xs = {};
          for (const n of document.querySelectorAll('.wsmap-node')) xs[n.dataset.id] = Math.round(n.querySelector('rect').getAttribute('x'));
          return xs;""")
        check(columns["infra"] < columns["web"] < columns["api"] == columns["packages/ui"],
              f"the graph's layers put the users left of what they use (got {columns!r})")
        box = driver.execute("""
          const svg = document.querySelector('.wsmap-graph').getBoundingClientRect();
          const canvas = document.querySelector('.wsmap-canvas').getBoundingClientRect();
          return [svg.width, canvas.width, svg.right <= window.innerWidth];""")
        check(abs(box[0] - box[1]) <= 2 and box[2], f"the graph takes the measured width and stays in the window (got {box!r})")
        cards = texts(driver, ".wsmap-card .wsc-name")
        check(cards == ["api", "infra", "ui", "web"], f"one card per repository (got {cards!r})")
        summaries = texts(driver, ".wsmap-card .wsc-summary")
        check(summaries[0] == "Orders and billing over HTTP. README" and summaries[1] == "No README summary yet.",
              f"the cards carry the README summaries (got {summaries!r})")
        legend = texts(driver, '.wsmap-card[data-id="web"] .wsc-legend li')
        check(legend == ["TypeScript 67%", "JavaScript 33%"], f"the card shares web's languages (got {legend!r})")
        driver.execute("document.querySelector('.wsmap').scrollIntoView({block: 'start'})")
        shot(out_dir, "workspace-map.png")

        # A node focuses its repository: its edges stand out, the rest dims.
        driver.execute("document.querySelector('.wsmap-node[data-id=\"api\"]').dispatchEvent(new MouseEvent('click', {bubbles: true}))")
        nodes = read_when(lambda: classes(driver, ".wsmap-node"), lambda c: any("focus" in k for _, k in c))
        check(sorted(nodes) == [["api", "wsmap-node focus"], ["infra", "wsmap-node dim"], ["packages/ui", "wsmap-node dim"], ["web", "wsmap-node dim"]],
              f"clicking a node focuses it and dims the others (got {nodes!r})")
        edges = driver.execute("return [...document.querySelectorAll('.wsmap-edge')].map(e => e.getAttribute('class'))")
        check(sorted(edges) == sorted(["wsmap-edge package dim", "wsmap-edge compose on", "wsmap-edge compose dim", "wsmap-edge compose on",
                                       "wsmap-edge api on"]), f"the edges of api are on, the others dim (got {edges!r})")
        shot(out_dir, "workspace-map-focus.png")
        driver.execute("[...document.querySelectorAll('.wsr-row')][0].click()")
        focus = driver.wait_for("return document.querySelector('.wsmap-node.focus')?.dataset.id")
        check(focus == "web", f"a link row focuses its source (got {focus!r})")

        # From the keyboard: Tab onto a node and Enter, as a user would.
        found = driver.command("POST", "/element", {"using": "css selector", "value": '.wsmap-node[data-id="infra"]'})
        element = next(iter(found.values()))
        driver.execute("document.querySelector('.wsmap-node[data-id=\"infra\"]').focus()")
        driver.command("POST", f"/element/{element}/value", {"text": "\ue007"})
        focus = driver.wait_for("return document.querySelector('.wsmap-node.focus')?.dataset.id")
        check(focus == "infra", f"Enter on a node focuses it (got {focus!r})")
        driver.command("POST", f"/element/{element}/value", {"text": "\ue007"})
        cleared = driver.wait_for("return !document.querySelector('.wsmap-node.focus, .wsmap-node.dim')")
        check(cleared, "Enter again clears the focus")

        driver.execute("document.querySelector('.wsmap-toggle').click()")
        folded = driver.wait_for("return !document.querySelector('.wsmap-graph') && document.querySelector('.wsmap-toggle').textContent")
        check(folded == "▸ Workspace map", f"the toggle folds the map to its head (got {folded!r})")
    return report()


if __name__ == "__main__":
    sys.exit(main())
