#!/usr/bin/env python3
"""End-to-end test of a task that works in the project folder itself, answered from two windows: the
task starts with "safe copy" off, its approval shows in the main window and in the task's own window,
both windows answer it at the same moment and the one that comes second is told it was already
answered; the decision is answered from the task window; the finished task offers nothing to apply,
its file is in the folder with no task branch made, and discarding it from the main window keeps the
file, offers the undo and closes the task's own window. A second task takes a reply and is stopped. Screenshots of both windows go to the output folder.

Usage: road_folder_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, wait_until  # noqa: E402
from road import click, git, page_text, page_text_when, post, read_when, road, start_task  # noqa: E402

PROMPT = "@stand-in road greeting.txt"
ALREADY = "✓ Already answered in another window"

# Clicks the named button of the approval banner when the shared wall clock reaches the given time, so
# two windows (two web processes) answer within a millisecond of each other, well before either
# hears of the other's answer.
CLICK_AT = """
const [label, at] = arguments;
setTimeout(() => {
  const b = [...document.querySelectorAll('.attention-banner button')].find(e => e.textContent.trim() === label);
  window.__clicked = Boolean(b);
  if (b) b.click();
}, Math.max(0, at - Date.now()));
"""


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    # The agent's echo of the typed text is read back, so no project orientation goes before it.
    prefs = {"perm": "manual", "safeCopy": False, "orient": False}
    with road(binary, os.path.join(out_dir, "folder-webdriver.log"), "ostley-folder-e2e-", prefs,
              (out_dir, "folder-failure.png")) as session:
        driver, project, main_window = session.driver, session.project, session.main_window
        chips = driver.execute("return document.querySelector('.ctx-row')?.innerText || ''")
        check("Directly in folder" in chips, f"the home says the task works in the folder (got {chips!r})")

        task_id = start_task(driver, PROMPT)
        check(bool(task_id), "Run opens the new task's page")
        chips = driver.wait_for("return document.querySelector('.task-chips')?.innerText", timeout=20)
        check("directly in folder" in chips, f"the header says the task works in the folder (got {chips!r})")

        driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=40)
        reply = post(driver, "open_task_window", {"taskId": task_id})
        check(reply == "null", f"the task opens in its own window (got {reply!r})")
        handles = wait_until(lambda: [h for h in driver.window_handles() if h != main_window])
        check(len(handles) == 1, f"the driver sees the task window (got {handles})")
        task_window = handles[0]
        driver.switch_to(task_window)
        driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=30)
        check("The agent needs you — approval" in page_text(driver), "the task window shows the same approval")
        shot(out_dir, "folder-two-windows.png")

        at = int(time.time() * 1000) + 1500
        driver.execute(CLICK_AT, "Allow once", at)
        driver.switch_to(main_window)
        driver.execute(CLICK_AT, "Allow once", at)
        time.sleep(max(0, at / 1000 - time.time()) + 0.2)

        windows = (("main", main_window), ("task", task_window))
        for name, handle in windows:
            driver.switch_to(handle)
            check(driver.execute("return window.__clicked") is True, f"the {name} window answered the approval")
            driver.wait_for("return document.querySelector('.attention-banner .decision-card')", timeout=30)

        # Both windows show the counted answer as soon as it is applied; the refused one hears of
        # its own answer's refusal when that call comes back, which on a busy machine is later.
        def both_texts():
            texts = {}
            for name, handle in windows:
                driver.switch_to(handle)
                texts[name] = page_text(driver)
            return texts
        texts = read_when(both_texts, lambda texts: any(ALREADY in text for text in texts.values())
                          and all(ALREADY in text or "✓ allowed bash" in text for text in texts.values()), timeout=15)
        told = [name for name, text in texts.items() if ALREADY in text]
        check(len(told) == 1, f"exactly one window is told the approval was already answered (told: {told})")
        check(all("✓ allowed bash" in text for name, text in texts.items() if name not in told),
              "the window whose answer counted shows it in the transcript")
        check(all("not delivered" not in text for text in texts.values()), "neither window shows an error for the answer")
        shot(out_dir, "folder-already-answered.png")

        driver.switch_to(task_window)
        check(click(driver, ".decision-card .dc-option", "ShortRecommended"), "the task window answers the decision")
        driver.wait_for("return document.querySelector('.task-status-label')?.textContent.startsWith('Done')", timeout=40)
        text = page_text_when(driver, lambda t: "◆ Greeting: Short" in t and "Added the greeting (Short)." in t)
        check("◆ Greeting: Short" in text and "Added the greeting (Short)." in text, "the task window shows the turn's end")
        driver.switch_to(main_window)
        driver.wait_for("return document.body.innerText.includes('Added the greeting (Short).')", timeout=20)
        check(driver.execute("return document.querySelector('.apply-btn')") is None, "a task in the folder offers nothing to apply")

        with open(os.path.join(project, "greeting.txt")) as f:
            check(f.read() == "hello\n", "the agent's file is in the project folder itself")
        check(git(project, "branch", "--list", "nestrel/*") == "", "no task branch was made")
        check(len(git(project, "worktree", "list").splitlines()) == 1, "no safe copy was made")

        check(click(driver, "button", "⋯") or driver.execute(
            "const b = document.querySelector('[aria-label=\"More actions\"]'); if (b) b.click(); return Boolean(b);"),
            "the task's menu opens")
        check(click(driver, "[role=menuitem]", "Discard task"), "the menu offers Discard task")
        driver.wait_for("return location.hash === '#/' || location.hash === ''", timeout=20)
        undo = driver.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Undo') && document.body.innerText", timeout=10)
        check("Task discarded" in undo, "discarding offers the undo")
        driver.wait_for("const t = document.querySelector('.undo-toast'); return t && document.querySelector('.composer-box') && t.getAnimations().length === 0", timeout=5)
        check(driver.execute("""
            const toast = document.querySelector('.undo-toast').getBoundingClientRect();
            const box = document.querySelector('.composer-box').getBoundingClientRect();
            const seen = document.elementFromPoint(toast.left + toast.width / 2, toast.top + toast.height / 2);
            return Boolean(seen?.closest('.undo-toast')) && (toast.bottom <= box.top || toast.top >= box.bottom);
        """), "the undo toast is drawn above the page and clear of the composer")
        check(os.path.exists(os.path.join(project, "greeting.txt")), "discarding an in-folder task keeps its changes")

        closed = wait_until(lambda: task_window not in driver.window_handles())
        check(closed, "the discarded task's own window closes")
        shot(out_dir, "folder-discarded.png")

        # A second task that talks back: a reply reaches the agent, and Stop ends it.
        # Its task has two paragraphs (Shift+Enter makes a new line), and so has the answer that
        # echoes it: once the turn is over they stand one empty line apart, as while they streamed in.
        driver.wait_for("return document.querySelector('.composer-input')", timeout=20)
        driver.type_into(".composer-input", "Say hello")
        driver.type_into(".composer-input", "\ue008\ue007\ue007")
        start_task(driver, "Then wave")
        driver.wait_for("return document.body.innerText.includes('you said: Say hello')", timeout=40)
        spacing = driver.wait_for("""
          const md = [...document.querySelectorAll('.msg.agent:not(.streaming) .md')].find(m => m.textContent.includes('Then wave'));
          const ps = md ? md.querySelectorAll('p') : [];
          if (ps.length < 2) return null;
          return [ps[1].getBoundingClientRect().top - ps[0].getBoundingClientRect().bottom, parseFloat(getComputedStyle(ps[0]).lineHeight)];
        """, timeout=30)
        check(spacing and abs(spacing[0] - spacing[1]) < 1, f"the answer's paragraphs stand one line apart (gap and line height: {spacing})")
        driver.wait_for("const i = document.querySelector('.reply-input'); return i && !i.disabled", timeout=20)
        driver.type_into(".reply-input", "And once more\ue007")
        driver.wait_for("return document.body.innerText.includes('you said: And once more')", timeout=30)
        check(True, "a reply reaches the agent and its answer shows")
        driver.execute("document.querySelector('[aria-label=\"More actions\"]').click()")
        check(click(driver, "[role=menuitem]", "Stop task"), "the menu offers Stop task")
        ended = driver.wait_for("return document.querySelector('.reply-input')?.placeholder === 'session ended'", timeout=30)
        label = driver.execute("return document.querySelector('.task-status-label')?.textContent")
        check(ended, f"after Stop the session has ended (status {label!r})")
        shot(out_dir, "folder-stopped.png")

    return report()


if __name__ == "__main__":
    sys.exit(main())
