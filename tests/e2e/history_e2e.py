#!/usr/bin/env python3
"""End-to-end test of History and a transcript in the real window, against the real back end: a home
holding more than 500 of the program's own sessions and transcripts of the two other tools, so that
"Load older" pages; a transcript whose markup, script link and remote image run and fetch nothing; a
fork that starts a real task with the stand-in agent; a move to the trash and its undo moving the
session file; a task that finished staying findable in History, and "Open history" leading there.
Screenshots of each step go to the output folder.

Usage: history_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import shutil
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, page_text_when, read_when, road, start_task  # noqa: E402

OWN = 520
NOW_MS = int(time.time() * 1000)


def make_repo(folder):
    os.makedirs(folder)
    git(folder, "init", "-q", "-b", "main")
    with open(os.path.join(folder, "README.md"), "w") as f:
        f.write("# " + os.path.basename(folder) + "\n")
    git(folder, "add", "README.md")
    git(folder, "commit", "-q", "-m", "first")


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)


def write_lines(path, lines, modified_ms):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for line in lines:
            f.write(json.dumps(line) + "\n")
    os.utime(path, (modified_ms / 1000, modified_ms / 1000))


def seed_history(home, app, web):
    """The program's own sessions in `app`, Claude Code's and Codex's in `web`."""
    sessions = os.path.join(home, ".nestrel", "agent", "sessions")
    for i in range(OWN):
        write_json(os.path.join(sessions, f"own-{i:04d}.json"), {
            "id": f"own-{i:04d}", "cwd": app, "project": app, "model": "stand-in",
            "createdAt": NOW_MS - 3_600_000 - i * 60_000, "updatedAt": NOW_MS - 3_600_000 - i * 60_000, "status": "",
            "messages": [{"role": "user", "content": f"Tidy module {i}"}, {"role": "assistant", "content": [{"type": "text", "text": f"Tidied module {i}."}]}],
        })
    for i in range(3):
        write_lines(os.path.join(home, ".claude", "projects", "-web", f"claude-{i}.jsonl"), [
            {"cwd": web, "sessionId": f"claude-{i}", "message": {"role": "user", "content": f"Claude fixes the header {i}"}},
            {"cwd": web, "message": {"role": "assistant", "content": [{"type": "text", "text":
                'Done. <img src="http://127.0.0.1:9/beacon.png" onerror="window.__ran=1"> [open](javascript:window.__ran=2) '
                "![remote](http://127.0.0.1:9/remote.png)\n\n<script>window.__ran=3</script>\n\n```js\nconst header = 1;\n```"}]}},
        ], NOW_MS - 60_000 * (i + 1))
        write_lines(os.path.join(home, ".codex", "sessions", "2026", "12", "01", f"codex-{i}.jsonl"), [
            {"type": "message", "payload": {"role": "user", "content": f"Codex adds a footer {i}", "cwd": web}},
        ], NOW_MS - 90_000 * (i + 1))
    return sessions


def history_rows(driver):
    return driver.execute("return [...document.querySelectorAll('.hist-group')].map(g => g.textContent)")


def open_history(driver):
    driver.execute("location.hash = '#/history'")
    driver.wait_for("return Boolean(document.querySelector('.history-page .hist-group'))", timeout=30)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    # Folders under /tmp count as throwaway runs and are hidden, and so would be the screenshots'
    # folder of a checkout that lies there: the sessions' projects live under /var/tmp instead.
    base = tempfile.mkdtemp(prefix="ostley-history-projects-", dir="/var/tmp")
    try:
        return run(binary, out_dir, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def run(binary, out_dir, base):
    app, web = os.path.join(base, "shop-app"), os.path.join(base, "shop-web")
    make_repo(app)
    make_repo(web)
    with road(binary, os.path.join(out_dir, "history-webdriver.log"), "ostley-history-e2e-", {"perm": "auto", "safeCopy": False},
              (out_dir, "history-failure.png")) as session:
        driver = session.driver
        sessions = seed_history(os.environ["HOME"], app, web)
        driver.reload("Boolean(document.querySelector('.composer-input'))")

        # Three sources, grouped by folder; the own sessions page by 500.
        driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'All history').click()")
        driver.wait_for("return Boolean(document.querySelector('.history-page .hist-group'))", timeout=30)
        groups = history_rows(driver)
        check(groups == ["shop-web 6", "shop-app 500"], f"History groups the first page by folder, newest first (got {groups!r})")
        badges = driver.execute("return [...new Set([...document.querySelectorAll('.hist-src')].map(b => b.textContent))]")
        check(set(badges) >= {"Claude Code", "Codex", "Vemra"}, f"the rows show all three sources (got {badges!r})")
        shot(out_dir, "history-three-sources.png")
        check(click(driver, ".hist-older", "Load older"), "History offers older sessions past the first 500")
        after = read_when(lambda: history_rows(driver), lambda g: g == ["shop-web 6", f"shop-app {OWN}"], timeout=20)
        check(after == ["shop-web 6", f"shop-app {OWN}"], f"the older page joins the loaded one (got {after!r})")
        check(not driver.execute("return Boolean(document.querySelector('.hist-older'))"), "nothing older is offered once all are loaded")

        # Filtering by a tool's name finds its sessions through the source label.
        driver.type_into(".hist-toolbar input", "codex")
        titles = read_when(lambda: driver.execute("return [...document.querySelectorAll('.hist-title')].map(t => t.textContent)"),
                           lambda t: len(t) == 3, timeout=5)
        check(sorted(titles) == [f"Codex adds a footer {i}" for i in range(3)], f"the filter finds every Codex session (got {titles!r})")
        driver.type_into(".hist-toolbar input", "\ue003" * len("codex"))

        # A Claude Code transcript: read-only, its log drawn through the sanitiser.
        driver.execute("location.hash = '#/history/claude/claude-0'")
        driver.wait_for("return Boolean(document.querySelector('.transcript-view .cs-summary'))", timeout=20)
        line = driver.execute("return document.querySelector('.ts-head p').textContent")
        check(line == web + " · read-only — Vemra never changes Claude Code's history", f"the transcript says it is read-only (got {line!r})")
        click(driver, ".cs-log-toggle", "Show log")
        driver.wait_for("return Boolean(document.querySelector('.ts-log'))", timeout=5)
        time.sleep(0.5)
        unsafe = driver.execute("""
          const log = document.querySelector('.ts-log');
          return {ran: window.__ran ?? null, imgs: log.querySelectorAll('img').length, scripts: log.querySelectorAll('script').length,
                  js: [...log.querySelectorAll('a')].filter(a => /^javascript:/i.test(a.getAttribute('href') || '')).length,
                  fetched: performance.getEntriesByType('resource').filter(r => r.name.includes('127.0.0.1:9')).length}""")
        check(unsafe == {"ran": None, "imgs": 0, "scripts": 0, "js": 0, "fetched": 0}, f"the transcript's markup runs and fetches nothing (got {unsafe!r})")
        shot(out_dir, "history-transcript.png")

        # Trash and undo move the real session file.
        victim = os.path.join(sessions, "own-0000.json")
        driver.execute("location.hash = '#/history/nestrel/own-0000'")
        driver.wait_for("return Boolean(document.querySelector('.transcript-view .cs-summary'))", timeout=20)
        click(driver, ".ts-actions button", "Move to Trash")
        driver.wait_for("return Boolean(document.querySelector('.confirm-dialog'))", timeout=5)
        shot(out_dir, "history-trash-dialog.png")
        driver.execute("document.querySelector('.confirm-go').click()")
        driver.wait_for("return location.hash === '#/history'", timeout=15)
        check(not os.path.exists(victim), "the session file left the sessions folder")
        driver.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Undo')", timeout=10)
        driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Undo').click()")
        back = read_when(lambda: os.path.exists(victim), bool, timeout=10)
        check(back, "undo puts the session file back")

        # A fork starts a real task with the stand-in agent.
        driver.execute("location.hash = '#/history/nestrel/own-0001'")
        driver.wait_for("return Boolean(document.querySelector('.transcript-view .cs-summary'))", timeout=20)
        click(driver, ".ts-actions button", "Fork")
        task = driver.wait_for("return location.hash.startsWith('#/task/') && location.hash.slice(7)", timeout=30)
        check(bool(task), f"the fork opens its new task (got {task!r})")
        text = page_text_when(driver, lambda t: "Fork: Tidy module 1" in t, timeout=20)
        check("Fork: Tidy module 1" in text, "the forked task carries the session's title")

        # The search palette: Ctrl+K jumps to a project, the sidebar's Search button to the live task.
        driver.execute("location.hash = '#/history'")
        driver.wait_for("return Boolean(document.querySelector('.history-page'))", timeout=10)
        driver.execute("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true}))")
        driver.wait_for("return document.activeElement === document.querySelector('.sp-field')", timeout=5)
        driver.type_into(".sp-field", "hello")
        shot(out_dir, "history-palette-project.png")
        driver.type_into(".sp-field", "\ue007")
        hash_now = driver.wait_for("return location.hash.startsWith('#/project/') && location.hash", timeout=10)
        check(hash_now == "#/project/" + urllib.parse.quote(session.project, safe=""), f"the palette opens the project (got {hash_now!r})")
        driver.execute("const b = document.querySelector('.side-search'); b.focus(); b.click()")
        driver.wait_for("return document.activeElement === document.querySelector('.sp-field')", timeout=5)
        driver.type_into(".sp-field", "Fork: Tidy")
        hits = driver.execute("return [...document.querySelectorAll('.sp-hit')].map(h => h.textContent)")
        check(hits == ["Fork: Tidy module 1task"], f"the palette finds the live task (got {hits!r})")
        shot(out_dir, "history-palette-task.png")
        driver.type_into(".sp-field", "\ue007")
        jumped = driver.wait_for("return location.hash.startsWith('#/task/') && location.hash.slice(7)", timeout=10)
        check(jumped == task, f"the palette opens the live task (got {jumped!r})")
        focused = driver.execute("return document.activeElement?.classList.contains('side-search') ?? false")
        check(focused, "the focus goes back to the sidebar's Search button")

        # A task that ended stays findable in History, and a task page that lost its task leads there.
        driver.reload("Boolean(document.querySelector('.composer-input'))", """
          const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
          prefs.lastProject = arguments[0]; localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
          location.hash = '#/';""", web)
        start_task(driver, "@stand-in finish")
        page_text_when(driver, lambda t: "Done" in t or "finished" in t.lower(), timeout=30)
        open_history(driver)
        driver.type_into(".hist-toolbar input", "@stand-in finish")
        found = read_when(lambda: driver.execute("return [...document.querySelectorAll('.hist-title')].map(t => t.textContent)"), bool, timeout=20)
        check(bool(found), f"the ended task is in History (got {found!r})")
        driver.execute("location.hash = '#/task/gone-task'")
        driver.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Open history')", timeout=15)
        click(driver, "button", "Open history")
        driver.wait_for("return Boolean(document.querySelector('.history-page'))", timeout=10)
        shot(out_dir, "history-after-open-history.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
