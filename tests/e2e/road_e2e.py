#!/usr/bin/env python3
"""End-to-end test of the main road in the real window, against the real back end and the stand-in
coding agent: a git project in a temporary home is opened, a task typed into the home composer
starts in a safe copy, the agent's lines fill the transcript, its approval and decision cards are
answered, the transcript is rebuilt after a reload, and the task's work is applied to the project.
Screenshots of the home composer, the running task, the approval card and the apply button go to
the output folder.

Usage: road_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, page_text, page_text_when, post, read_when, road, start_task  # noqa: E402

PROMPT = "@stand-in road greeting.txt"


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    prefs = {"perm": "manual", "safeCopy": True}
    with road(binary, os.path.join(out_dir, "road-webdriver.log"), "ostley-road-e2e-", prefs,
              (out_dir, "road-failure.png")) as session:
        driver, project = session.driver, session.project
        title = driver.execute("return document.querySelector('.home-title')?.textContent")
        check(title == "What should we build in hello-app ▾?", f"the home asks what to build in the project (got {title!r})")
        check("hello-app" in driver.execute("return document.querySelector('.sidebar')?.innerText"), "the sidebar lists the open project")
        shot(out_dir, "road-home-composer.png")

        task_id = start_task(driver, PROMPT)
        check(bool(task_id), "Run opens the new task's page")

        driver.wait_for("return document.querySelector('.tools-group')", timeout=40)
        text = page_text(driver)
        check(PROMPT in text, "the transcript starts with the typed task")
        check("write_file" in text, "the agent's tool call shows in the transcript")
        files = driver.wait_for("return [...document.querySelectorAll('#tv-panel-changes .ch-path')].map(c => c.textContent).join(',')")
        check(files == "greeting.txt", f"the Changes tab lists the file the agent wrote (got {files!r})")
        chips = driver.execute("return document.querySelector('.task-chips')?.innerText")
        check("safe copy" in chips and "Ask before changes" in chips, f"the header shows the copy and the access mode (got {chips!r})")
        # The log is drawn a few times a second, so for a moment the row may still name the step before.
        row = "return document.querySelector('.live-row')?.innerText ?? ''"
        live = read_when(lambda: driver.execute(row), lambda text: text.startswith("Thinking…"), timeout=15)
        check(live.startswith("Thinking…"), f"the live row says what the agent is doing (got {live!r})")
        shot(out_dir, "road-running-task.png")

        driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=30)
        card = driver.execute("return document.querySelector('.attention-banner').innerText")
        check("The agent needs you — approval" in card, "the approval banner says the agent needs the user")
        check("It deletes files, force-pushes git history." in card, "the approval card says what the command would do")
        check("Clean the build folder and publish the branch" in card, "the approval card shows the agent's reason")
        label = driver.execute("return document.querySelector('.task-status-label')?.textContent")
        check(label.startswith("Needs approval: run: rm -rf build"), f"the status says what needs approval (got {label!r})")
        # The status names the whole command; it must not push the header onto more lines.
        lines = driver.execute("""return ['.task-status-label', '.task-folder'].map((s) => {
          const e = document.querySelector(s);
          return e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight); });""")
        check(all(0.5 < n < 1.5 for n in lines), f"the status and the project's name keep to one line each (got {lines!r} lines)")
        shot(out_dir, "road-approval-card.png")

        check(click(driver, ".attention-banner button", "Allow once"), "the approval can be allowed once")
        driver.wait_for("return document.querySelector('.attention-banner .decision-card')", timeout=30)
        check("✓ allowed bash" in page_text_when(driver, lambda t: "✓ allowed bash" in t), "the answered approval shows in the transcript")
        head = driver.execute("return document.querySelector('.decision-card .dc-head').innerText")
        check(" ".join(head.split()) == "Greeting · product choice", f"the decision card's head names the decision, not its id (got {head!r})")
        shot(out_dir, "road-decision-card.png")
        # The agent "ran" rm -rf build, a folder that never existed: the copy's diff has no such change.
        driver.execute("document.querySelector('#tv-tab-changes')?.click()")
        files = read_when(lambda: driver.execute("return [...document.querySelectorAll('#tv-panel-changes .ch-path')].map(c => c.textContent).join(',')"),
                          lambda f: f == "greeting.txt", timeout=10)
        groups = driver.execute("return [...document.querySelectorAll('#tv-panel-changes .ch-group-title')].map(g => g.textContent)")
        check(files == "greeting.txt" and groups == ["Created · 1"], f"the Changes tab lists no deletion the diff does not show (got {files!r}, {groups!r})")
        shot(out_dir, "road-changes-tab.png")
        check(click(driver, ".decision-card .dc-option", "ShortRecommended"), "the decision card offers its options")

        driver.wait_for("return document.querySelector('.apply-btn')", timeout=40)
        text = page_text_when(driver, lambda t: "◆ Greeting: Short" in t and "Added the greeting (Short)." in t)
        check("◆ Greeting: Short" in text, "the decision's answer shows in the transcript")
        check("Added the greeting (Short)." in text, "the agent's reply ends the turn")
        # The agent's lines keep the order it wrote them in: its first line before its tool calls
        # and the approval, its last one after the decision.
        # The log's entries stand each in a slot of its drawn list, the streaming and live rows after it.
        order = driver.execute("""return [...document.querySelectorAll('.transcript-log .log-entry > *, .transcript-log > :not(.log-entries)')].map(e =>
          e.classList.contains('agent') ? 'agent:' + e.innerText.replace(/^agent\\s*/, '').trim()
          : e.classList.contains('tools-group') ? 'tools' : e.innerText.startsWith('✓ allowed') ? 'allowed'
          : e.innerText.startsWith('◆') ? 'decision' : e.classList.contains('you') ? 'user' : 'other').filter(k => k !== 'other')""")
        check(order == ["user", "agent:Let me add the greeting.", "tools", "allowed", "tools", "decision", "agent:Added the greeting (Short)."],
              f"the transcript keeps the agent's order (got {order!r})")
        shot(out_dir, "road-transcript-order.png")
        # The checks run on their own once the task is done; the project has no tests, so the tests
        # check fails asking for a test command.
        label = read_when(lambda: driver.execute("return document.querySelector('.task-status-label')?.textContent"),
                          lambda t: t == "Done · checks failed", timeout=20)
        check(label == "Done · checks failed", f"the ended task reads Done, its tests check failed for want of tests (got {label!r})")
        recent = driver.execute("return document.querySelector('.side-recent')?.title || ''")
        check(recent.startswith(PROMPT + " · hello-app · Done · checks failed"), f"the sidebar lists the task with the state its head shows (got {recent!r})")

        # A reload rebuilds the conversation from the task's saved lines.
        driver.reload("document.querySelector('.apply-btn')")
        # The header can come back before task_view's lines are folded in: wait for them.
        try:
            driver.wait_for("const t = document.body.innerText; return t.includes('Added the greeting (Short).') && t.includes('✓ allowed bash')", timeout=20)
        except Exception:
            pass
        text = page_text(driver)
        check("Added the greeting (Short)." in text and "✓ allowed bash" in text, "after a reload the transcript is rebuilt from task_view")
        shot(out_dir, "road-apply.png")

        # Its tests check failed: Apply asks first, naming it, and applies on a yes. After the reload
        # the checks run again, and an Apply pressed meanwhile waits for them before it asks.
        driver.execute("document.querySelector('.apply-btn').click()")
        ask = driver.wait_for("return document.querySelector('.confirm-dialog')?.innerText", timeout=40)
        check("Apply changes whose checks failed?" in ask and "These checks failed: Tests." in ask,
              f"Apply names the failed check and asks first (got {ask!r})")
        shot(out_dir, "road-apply-confirm.png")
        check(click(driver, ".confirm-dialog button", "Apply anyway"), "the user applies anyway")
        driver.wait_for("return location.hash === '#/' || location.hash === ''", timeout=40)
        check(True, "applying leaves the task for home")
        shown = git(project, "show", "HEAD:greeting.txt")
        check(shown == "hello", f"the agent's file is in the project's branch after apply (got {shown!r})")
        registered = json.loads(post(driver, "list_projects", {}))
        projects = json.loads(registered) if isinstance(registered, str) else registered
        check(any(p.get("local_path") == project for p in projects), "starting the task registered the project")
        # The stand-in keeps its session file as the agent does: the task's session is in the history.
        listed = json.loads(post(driver, "history_list", {}))
        history = json.loads(listed) if isinstance(listed, str) else listed
        own = [item for item in history["items"] if item["source"] == "nestrel"]
        check(any(item["title"] == PROMPT and item["status"] == "completed" for item in own),
              f"the task's session is in the history, completed (got {[(i['title'], i['status']) for i in own]!r})")

    return report()


if __name__ == "__main__":
    sys.exit(main())
