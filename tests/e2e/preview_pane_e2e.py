#!/usr/bin/env python3
"""End-to-end test of the task page's Preview tab in the real window, against the real back end: a
small Vite project (an index.html with its stylesheet, its dev script on a free port, the page's own
installed Vite as its dependencies) gets a finished task; its Preview tab finds the app, starts its
dev server with Run, and the live frame shows the page, whose colour the screenshot must carry. The logs show the server's own output; Stop ends the server, and
the Files mode lists the workspace's page and shows it through the preview scheme. Screenshots go to the output folder.

Usage: preview_pane_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import re
import socket
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, wait_until  # noqa: E402
from road import click, git, read_when, road, start_task  # noqa: E402

PAGE_COLOUR = (40, 150, 90)  # style.css paints the page's background
HERE = os.path.dirname(os.path.abspath(__file__))
# Vite as the page itself installed it; the project uses it as its own dependencies.
NODE_MODULES = os.path.join(HERE, "..", "..", "web", "node_modules")


def free_port():
    """A port nothing listens on now, so that test runs side by side do not meet on one."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


PORT = free_port()
SITE = f"http://localhost:{PORT}"

INDEX = """<!doctype html>
<html><head><meta charset="utf-8"><title>Hello shop</title><link rel="stylesheet" href="style.css"></head>
<body><h1>Hello shop</h1><p>Served by the dev server.</p></body></html>
"""


def make_site(project):
    with open(os.path.join(project, "index.html"), "w") as f:
        f.write(INDEX)
    with open(os.path.join(project, "style.css"), "w") as f:
        f.write("html, body { margin: 0; height: 100%%; background: rgb(%d, %d, %d); color: white; }\n" % PAGE_COLOUR)
    with open(os.path.join(project, "package.json"), "w") as f:
        json.dump({"name": "hello-shop", "private": True, "scripts": {"dev": f"vite --port {PORT} --strictPort"},
                   "devDependencies": {"vite": "^6.4.1"}}, f, indent=2)
    # Vite's cache stays in the project, not in the page's own packages that it borrows.
    with open(os.path.join(project, "vite.config.mjs"), "w") as f:
        f.write('export default { cacheDir: ".vite-cache" };\n')
    with open(os.path.join(project, ".gitignore"), "w") as f:
        f.write("node_modules\n.vite-cache\n")
    os.symlink(os.path.abspath(NODE_MODULES), os.path.join(project, "node_modules"))
    git(project, "add", "index.html", "style.css", "package.json", "vite.config.mjs", ".gitignore")
    git(project, "commit", "-q", "-m", "site")


def site_answers():
    try:
        with urllib.request.urlopen(SITE + "/", timeout=2) as response:
            return response.status == 200 and b"Hello shop" in response.read()
    except OSError:
        return False


def colour_pixels(path, colour, tolerance=6):
    histogram = subprocess.run(["convert", path, "-format", "%c", "histogram:info:-"], capture_output=True, text=True, check=True).stdout
    total = 0
    for count, r, g, b in re.findall(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", histogram, re.M):
        if all(abs(int(a) - c) <= tolerance for a, c in zip((r, g, b), colour)):
            total += int(count)
    return total


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    check(os.path.isfile(os.path.join(NODE_MODULES, ".bin", "vite")), "the page's own Vite is installed")
    check(not site_answers(), "nothing answers on the site's port before the test starts its server")
    with road(binary, os.path.join(out_dir, "preview-pane-webdriver.log"), "ostley-preview-pane-e2e-", {"perm": "auto", "safeCopy": False},
              (out_dir, "preview-pane-failure.png")) as session:
        driver = session.driver
        make_site(session.project)
        task_id = start_task(driver, "@stand-in finish")
        check(bool(task_id), "the task starts from the home composer")
        driver.wait_for("return Boolean(document.querySelector('#tv-tab-preview'))", timeout=30)
        driver.wait_for("return document.body.innerText.includes('@stand-in finish: finished')", timeout=30)

        driver.execute("document.querySelector('#tv-tab-preview').click()")
        modes = read_when(lambda: driver.execute(
            "return [...document.querySelectorAll('.pmode')].map(b => b.textContent + (b.getAttribute('aria-pressed') === 'true' ? '*' : ''))"),
            lambda m: "Browser*" in m, timeout=15)
        check("Browser*" in modes, f"a web app in the workspace opens the tab in Browser mode (got {modes!r})")
        address = read_when(lambda: driver.execute("return document.querySelector('.pv-address')?.value ?? ''"), lambda a: a == SITE, timeout=10)
        check(address == SITE, f"the address of the app found fills the address bar (got {address!r})")

        check(click(driver, ".preview-browser-bar button", "▶ Run"), "Run is offered for the app found")
        served = wait_until(lambda: driver.execute("return [...document.querySelectorAll('.preview-browser-bar button')].some(b => b.textContent === '■ Stop')"),
                            timeout=60)
        check(served, "Run starts the server and offers Stop")
        check(site_answers(), "the back end's server answers with the project's page")
        logs = read_when(lambda: driver.execute("return document.querySelector('.pv-logs')?.innerText ?? ''"),
                         lambda t: "npm run dev" in t and "ready in" in t, timeout=10)
        check("dev server logs · live" in logs and "npm run dev" in logs and "ready in" in logs,
              f"the logs show the dev command and the server's own output (got {logs!r})")
        src = driver.execute("return document.querySelector('.preview-browser')?.getAttribute('src') ?? ''")
        check(src == SITE, f"the live frame shows the served address (got {src!r})")

        path = os.path.join(out_dir, "preview-pane-browser.png")
        painted = wait_until(lambda: colour_pixels(shot(out_dir, "preview-pane-browser.png"), PAGE_COLOUR) > 100_000, timeout=15, interval=1)
        check(painted, f"the frame shows the page with its stylesheet ({path})")

        check(click(driver, ".preview-browser-bar button", "■ Stop"), "Stop is clicked")
        stopped = wait_until(lambda: not site_answers(), timeout=15)
        check(stopped, "Stop ends the server")
        run_again = read_when(lambda: driver.execute("return [...document.querySelectorAll('.preview-browser-bar button')].map(b => b.textContent)"),
                              lambda b: "▶ Run" in b, timeout=10)
        check("▶ Run" in run_again, f"Run is offered again once it stopped (got {run_again!r})")

        check(click(driver, ".pmode", "Files"), "the Files mode is chosen")
        rows = read_when(lambda: driver.execute("return [...document.querySelectorAll('.preview-row .pv-row-name')].map(r => r.textContent)"),
                         lambda r: "index.html" in r, timeout=15)
        check("index.html" in rows, f"Files lists the workspace's page (got {rows!r})")
        check(click(driver, ".preview-row .pv-row-name", "index.html"), "the page is selected in the list")
        frame = read_when(lambda: driver.execute("return document.querySelector('.preview-frame')?.getAttribute('src') ?? ''"),
                          lambda t: t.startswith("vemra-preview://localhost/"), timeout=10)
        check(frame.startswith("vemra-preview://localhost/") and frame.endswith("/index.html"),
              f"the page opens on the preview scheme (got {frame!r})")
        sandbox = driver.execute("return document.querySelector('.preview-frame')?.getAttribute('sandbox')")
        check(sandbox == "", f"the page's frame withholds every permission (got {sandbox!r})")
        path = os.path.join(out_dir, "preview-pane-files.png")
        painted = wait_until(lambda: colour_pixels(shot(out_dir, "preview-pane-files.png"), PAGE_COLOUR) > 100_000, timeout=15, interval=1)
        check(painted, f"the page is shown with its stylesheet through the preview scheme ({path})")
        stored = driver.execute("return localStorage.getItem('nestrel-ostley-preview-mode:' + arguments[0])", task_id)
        check(stored == "files", f"the chosen mode is kept for the task (got {stored!r})")
    check(not site_answers(), "no server is left running")
    return report()


if __name__ == "__main__":
    sys.exit(main())
