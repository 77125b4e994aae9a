#!/usr/bin/env python3
"""End-to-end test of task pages shown in the real window through the preview scheme.

A project holds a page the agent wrote, with its stylesheet and an SVG image beside it, a hidden
file and a link that leads out of the project. The page registers it through `preview_page` and
shows it in two frames over the window, one sandboxed as the task page does and one not. The
screenshot must show the stylesheet's and the image's colours in both, and none of the colours that
the page's script, the hidden file or the outside file would paint: the scheme serves the project's
files with their types, refuses the rest, and its sandbox header alone keeps the page's script from
running. Screenshots go to the output folder.

Usage: preview_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run)
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import call, check, report, temp_home  # noqa: E402
from webdriver import Driver  # noqa: E402

# Colours the served files paint, and colours that only a refused file or a script that ran would.
BACKGROUND = (20, 120, 200)  # style.css
CHART = (30, 200, 60)  # chart.svg
SCRIPT = (250, 0, 0)  # the page's own script
HIDDEN = (250, 220, 0)  # .hidden.svg
OUTSIDE = (250, 0, 250)  # escape.svg, a link to a file outside the project

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="style.css"></head>
<body>
<h1>Sales report</h1>
<img src="chart.svg" width="160" height="120">
<img src=".hidden.svg" width="160" height="120">
<img src="escape.svg" width="160" height="120">
<script>document.body.style.background = "rgb(%d, %d, %d)";</script>
</body></html>
""" % SCRIPT


def svg(colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120">'
            '<rect width="160" height="120" fill="rgb(%d, %d, %d)"/></svg>' % colour)


SHOW_FRAMES = """
const [first, second, done] = arguments;
const frames = [[first, ""], [second, null]].map(([src, sandbox], index) => {
  const frame = document.createElement("iframe");
  if (sandbox !== null) frame.setAttribute("sandbox", sandbox);
  frame.style.cssText = `position: fixed; z-index: 99999; top: 20px; left: ${20 + index * 520}px;
                         width: 500px; height: 400px; border: 0;`;
  return new Promise((loaded) => { frame.onload = loaded; frame.src = src; document.body.appendChild(frame); });
});
Promise.all(frames).then(() => setTimeout(() => done(true), 800));
setTimeout(() => done(false), 10000);
"""


def make_project(home):
    project = os.path.join(home, "projects", "shop")
    pages = os.path.join(project, "out")
    os.makedirs(pages)
    with open(os.path.join(pages, "Report.HTML"), "w") as f:
        f.write(PAGE)
    with open(os.path.join(pages, "style.css"), "w") as f:
        f.write("body { margin: 0; background: rgb(%d, %d, %d); }\n" % BACKGROUND)
    with open(os.path.join(pages, "chart.svg"), "w") as f:
        f.write(svg(CHART))
    with open(os.path.join(pages, ".hidden.svg"), "w") as f:
        f.write(svg(HIDDEN))
    outside = os.path.join(home, "outside.svg")
    with open(outside, "w") as f:
        f.write(svg(OUTSIDE))
    os.symlink(outside, os.path.join(pages, "escape.svg"))
    with open(os.path.join(pages, "notes.md"), "w") as f:
        f.write("# notes\n")
    return project


def colour_counts(path):
    """The screenshot's colours as {(r, g, b): pixels}."""
    histogram = subprocess.run(["convert", path, "-format", "%c", "histogram:info:-"],
                               capture_output=True, text=True, check=True).stdout
    counts = {}
    for count, r, g, b in re.findall(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", histogram, re.M):
        counts[(int(r), int(g), int(b))] = counts.get((int(r), int(g), int(b)), 0) + int(count)
    return counts


def pixels_near(counts, colour, tolerance=6):
    return sum(n for c, n in counts.items() if all(abs(a - b) <= tolerance for a, b in zip(c, colour)))


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-preview-e2e-")
    project = make_project(home)
    page = os.path.join(project, "out", "Report.HTML")

    driver = Driver(binary, ["--automation"], os.path.join(out_dir, "preview-webdriver.log"))
    try:
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")

        reply = call(driver, "preview_page", {"cwd": project, "path": page})
        check(not reply["ok"] and reply["error"].startswith("not a Ostley workspace"),
              f"a folder that is no project is refused (got {reply})")

        saved = call(driver, "save_project", {"project": {"id": "shop", "name": "shop", "local_path": project}})
        check(saved["ok"], f"the folder is registered as a project (got {saved})")

        reply = call(driver, "preview_page", {"cwd": project, "path": os.path.join(project, "out", "notes.md")})
        check(reply == {"ok": False, "error": "only HTML pages are served"}, f"a Markdown file is refused (got {reply})")

        reply = call(driver, "preview_page", {"cwd": project, "path": page})
        check(reply["ok"], f"the page is registered (got {reply})")
        address = driver.execute("return JSON.parse(arguments[0])", reply["value"])
        check(re.fullmatch(r"[0-9a-f]{32}", address.get("token", "")) is not None and address.get("rel") == "out/Report.HTML",
              f"it answers a token and the page's path in the project (got {address})")

        # The page forms the address as the task page does: base, token, each segment encoded.
        url = driver.execute("""
          const [token, rel] = arguments;
          return "vemra-preview://localhost/" + encodeURIComponent(token) + "/" + rel.split("/").map(encodeURIComponent).join("/");
        """, address["token"], address["rel"])
        shown = driver.execute_async(SHOW_FRAMES, url, url)
        check(shown, "both frames load the page")

        path = os.path.join(out_dir, "preview-frames.png")
        subprocess.run(["import", "-window", "root", path], check=True)
        counts = colour_counts(path)
        # Each frame is 500 x 400; the stylesheet paints most of it, the chart 160 x 120.
        check(pixels_near(counts, BACKGROUND) > 2 * 100_000, f"the stylesheet is served and applied in both frames ({path})")
        check(pixels_near(counts, CHART) >= 2 * 160 * 120 * 0.9, f"the image beside the page is served in both frames ({path})")
        check(pixels_near(counts, SCRIPT) == 0, "the page's script does not run, not even in the frame without a sandbox attribute")
        check(pixels_near(counts, HIDDEN) == 0, "a hidden file is not served")
        check(pixels_near(counts, OUTSIDE) == 0, "a link that leads out of the project is not followed")
    finally:
        driver.close()
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
