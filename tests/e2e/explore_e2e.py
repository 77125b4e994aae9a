#!/usr/bin/env python3
"""End-to-end test of Explore in the real window, against the real back end and the stand-in agent:
the tree of a temporary git project with its decision record, a symlink that is not followed, a
file opened in the viewer, a question to the ask session answered with a checked `path:line`
citation that opens the viewer at that line, an answer exported as a document into the project, a
file too large to show whole, and the file peek of a task whose conversation links a file.
Screenshots at 1400 and 900 pixels go to the output folder.

Usage: explore_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, page_text_when, road, start_task  # noqa: E402

APP_JS = """// Greets whoever asks.
import { trim } from "./util/strings.js";
export function greet(name) {
  return `hello, ${trim(name)}`;
}
"""


def seed(project):
    """The project's code, a decision record, a changelog, a link out of the folder and a 5 MB log."""
    files = {
        "src/app.js": APP_JS,
        "src/util/strings.js": "export const trim = (s) => s.trim();\n",
        "docs/adr/0001-plain-node.md": "# ADR-0001: Plain node, no framework\n\nStatus: Accepted\n\nWe keep to node's own modules.\n",
        "CHANGELOG.md": "# Changelog\n\n## 0.1.0\n- First greeting.\n",
    }
    for rel, text in files.items():
        path = os.path.join(project, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    with open(os.path.join(project, "big.log"), "w") as f:
        line = "2026-12-17T09:00:00Z info request served in 12 ms from the cache of the greeting service\n"
        f.write(line * (5 * 1024 * 1024 // len(line) + 1))
    os.symlink("/etc", os.path.join(project, "etc-link"))
    git(project, "add", "src", "docs", "CHANGELOG.md")
    git(project, "commit", "-q", "-m", "Add the greeting")


def explore_hash(project):
    return "#/project/" + urllib.parse.quote(project, safe="") + "/explore"


def visible_lines(driver):
    return driver.execute("return [...document.querySelectorAll('.ex-line')].map(l => l.querySelector('.ex-ln').textContent + ' ' + l.querySelector('.ex-code').textContent)")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    log = os.path.join(out_dir, "explore-webdriver.log")
    failure = (out_dir, "explore-failure.png")
    with road(binary, log, "ostley-explore-e2e-", {"explore": True, "perm": "auto", "safeCopy": False}, failure) as r:
        driver, project = r.driver, r.project
        seed(project)
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        driver.execute("location.hash = arguments[0]", explore_hash(project))

        # The tree: the decision record first, then the files; the link is shown and never followed.
        driver.wait_for("return document.querySelectorAll('.ex-entry').length > 3", timeout=20)
        text = page_text_when(driver, lambda t: "ADR-0001" in t)
        check("Plain node, no framework" in text and "accepted" in text, "the tree lists the decision record with its status")
        check("Changelog" in text, "the tree lists the changelog")
        link = driver.execute("const b = [...document.querySelectorAll('.ex-entry.link')][0]; return b && [b.disabled, b.title]")
        check(link == [True, "etc-link is a symlink — not followed"], f"the symlink is disabled and says why (got {link!r})")
        check(click(driver, ".ex-entry", "▸src/"), "the src folder is in the tree")
        driver.wait_for("return [...document.querySelectorAll('.ex-entry')].some(b => b.textContent === 'app.js')")
        click(driver, ".ex-entry", "app.js")
        driver.wait_for("return document.querySelectorAll('.ex-line').length >= 5", timeout=15)
        lines = visible_lines(driver)
        check(lines[:2] == ["1 // Greets whoever asks.", '2 import { trim } from "./util/strings.js";'] and len(lines) == 5,
              f"the viewer shows the file's five lines, numbered (got {lines!r})")
        head = driver.execute("return document.querySelector('.ex-viewer-head').textContent")
        check("last commit" in head and "Add the greeting" in head, f"the viewer names the file's last commit (got {head!r})")
        check(driver.execute("return Boolean(document.querySelector('.ex-line .hljs-keyword'))"), "the code is highlighted")

        # A question: the stand-in answers with a citation it checked against the file.
        driver.type_into(".ex-composer textarea", "@ask cite src/app.js:4\ue007")
        driver.wait_for("return document.querySelector('.ex-summary')", timeout=30)
        text = page_text_when(driver, lambda t: "✓ read 1 file" in t)
        check("The greeting is built in src/app.js:4, which joins the name to a fixed word." in text, "the answer streams in whole")
        check("model stand-in-ask" in text, "the panel names the session's model")
        cite = driver.execute("const a = document.querySelector('a.ex-cite'); return a && [a.textContent, a.title]")
        check(cite == ["src/app.js:4", "Open in the viewer"], f"the citation is a link into the viewer (got {cite!r})")
        click(driver, ".ex-entry", "README.md")
        driver.wait_for("return document.querySelector('.ex-rendered')", timeout=10)
        driver.execute("document.querySelector('a.ex-cite').click()")
        driver.wait_for("return document.querySelector('.ex-line.focus')", timeout=10)
        focused = driver.execute("return document.querySelector('.ex-line.focus').textContent")
        path = driver.execute("return document.querySelector('.ex-path').textContent")
        check(path == "src/app.js" and focused.startswith("4  return"), f"the citation opens the file at its line (got {path!r}, {focused!r})")
        time.sleep(0.3)
        shot(out_dir, "explore-cited-1400.png")

        # An unverified citation is struck out, with the reason.
        driver.type_into(".ex-composer textarea", "@ask cite src/app.js:99\ue007")
        driver.wait_for("return document.querySelectorAll('.ex-summary').length === 2", timeout=30)
        bad = driver.execute("const s = document.querySelector('s.ex-cite.bad'); return s && [s.textContent, s.title]")
        check(bad == ["src/app.js:99", "no such line"], f"a citation past the file's end is struck out (got {bad!r})")

        # Visualize the open file: the service is not reached, so the diagram comes from its imports.
        click(driver, ".ex-viewer-head button", "Visualize")
        driver.wait_for("return document.querySelector('.ans-diagram .ans-svg svg')", timeout=30)
        text = page_text_when(driver, lambda t: "drawn from the imports in the code" in t)
        check("How src/app.js connects to the rest of the code (2 nodes)." in text
              and "Built from the imports written in the file (the project is not indexed in tessik yet)." in text,
              "Visualize draws the file's imports when the project is not indexed")
        labels = driver.execute("return [...document.querySelectorAll('.ans-diagram .ans-svg svg text, .ans-diagram .ans-svg svg .nodeLabel')].map(t => t.textContent.trim()).filter(Boolean)")
        check("app.js" in labels and "strings.js" in labels, f"the diagram names both files (got {labels!r})")
        driver.execute("document.querySelector('.ex-log').scrollTop = 1e6")
        time.sleep(0.3)
        shot(out_dir, "explore-visualize-1400.png")

        # The first answer exported as a self-contained HTML document into the project.
        driver.execute("document.querySelector('.ex-msg-actions .export-doc').click()")
        driver.wait_for("return document.querySelector('.export-dialog')", timeout=5)
        proposed = driver.execute("return document.querySelector('.export-path input').value")
        check(proposed.startswith("docs/architecture/ask-cite-src-app-js-4-") and proposed.endswith(".html"),
              f"the dialog proposes a path from the question (got {proposed!r})")
        shot(out_dir, "explore-export-1400.png")
        click(driver, ".export-dialog button", "Save")
        saved = driver.wait_for("return document.querySelector('.export-saved')?.textContent", timeout=15)
        written = os.path.join(project, proposed)
        check(saved == "Saved " + written, f"the dialog says where it saved (got {saved!r})")
        with open(written) as f:
            html = f.read()
        check("default-src 'none'" in html and "src/app.js:4" in html and "<script" not in html,
              "the document is self-contained, holds the answer and runs nothing")
        click(driver, ".export-dialog button", "Save")
        replace = driver.wait_for("return [...document.querySelectorAll('.export-dialog button')].some(b => b.textContent === 'Replace it')", timeout=15)
        check(replace, "saving to the same path again offers to replace it")
        click(driver, ".export-dialog button", "Replace it")
        driver.wait_for("return document.querySelector('.export-saved')", timeout=15)
        click(driver, ".export-dialog button", "Cancel")

        # A file larger than the viewer reads is shown cut, and says so.
        click(driver, ".ex-entry", "big.log")
        driver.wait_for("return document.querySelector('.ex-truncated')", timeout=20)
        note = driver.execute("return document.querySelector('.ex-truncated').textContent")
        check(note == "… file truncated in the viewer", f"a 5 MB file is shown cut, with the note (got {note!r})")

        # The narrow window: the ask panel goes under the tree and the viewer, nothing runs off.
        driver.execute("document.querySelector('a.ex-cite').click()")
        driver.command("POST", "/window/rect", {"width": 900, "height": 900})
        time.sleep(0.6)
        overflow = driver.execute("""
          const page = document.querySelector('.explore-page');
          return [...page.querySelectorAll('button, textarea')].filter(e => e.getBoundingClientRect().right > innerWidth + 1).map(e => e.textContent || e.tagName);""")
        check(overflow == [], f"no control runs off a 900 px window (got {overflow!r})")
        shot(out_dir, "explore-cited-900.png")
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})

        # The file peek: a task whose conversation links a file of the project.
        start_task(driver, "Look at [the greeting](src/app.js:3) please")
        driver.wait_for("return [...document.querySelectorAll('.md a')].some(a => a.getAttribute('href') === 'src/app.js:3')", timeout=30)
        driver.execute("[...document.querySelectorAll('.md a')].find(a => a.getAttribute('href') === 'src/app.js:3').click()")
        driver.wait_for("return document.querySelector('.file-peek .ex-line.focus')", timeout=15)
        peek = driver.execute("const p = document.querySelector('.file-peek'); return [p.getAttribute('aria-label'), p.querySelector('.fp-path').textContent, p.querySelector('.ex-line.focus').textContent]")
        check(peek[0] == "File src/app.js" and peek[1] == "src/app.js:3" and peek[2].startswith("3export function greet"),
              f"a file link in the task opens the file peek at its line (got {peek!r})")
        time.sleep(0.3)
        shot(out_dir, "explore-peek-1400.png")
        click(driver, ".file-peek button", "Close")
        check(driver.execute("return !document.querySelector('.file-peek')"), "Close takes the peek away")
    return report()


if __name__ == "__main__":
    sys.exit(main())
