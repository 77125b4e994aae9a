#!/usr/bin/env python3
"""End-to-end test of the classic layout in the real window, against the real back end and the
stand-in coding agent: the layout is switched on without a reload, the welcome shows once, a git
project is opened in the task board, a task typed on its landing runs in a safe copy, its approval
and decision are answered inline in the card's Chat tab, its Diff tab shows the file the agent
wrote, its work is applied to the project, the sessions list shows the run, and the classic
settings switch the window back to the current layout with the task list intact. The time from
each switch to the first frame of the other layout is printed. Screenshots go to the output folder.

Usage: classic_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, set_input, shot  # noqa: E402
from road import click, git, page_text_when, read_when, road  # noqa: E402

PROMPT = "@stand-in road greeting.txt"

# Switches the layout as the Layout box does and answers how long, in milliseconds, until the
# first frame that shows the other layout's root.
SWITCH = """
const [mode, root, done] = arguments;
const t0 = performance.now();
localStorage.setItem('nestrel-ostley-ui', mode);
window.dispatchEvent(new Event('nestrel-ui-mode'));
const frame = (now) => document.querySelector(root) ? done(now - t0) : requestAnimationFrame(frame);
requestAnimationFrame(frame);
"""


def painted(driver):
    driver.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "classic-webdriver.log"), "ostley-classic-e2e-", {"perm": "manual"},
              (out_dir, "classic-failure.png")) as session:
        driver, project = session.driver, session.project
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})

        # The page fetches the classic layout's code half a second after it starts; a user reaches the
        # Layout box later than that.
        time.sleep(2)
        ms = driver.execute_async(SWITCH, "classic", ".classic-nav")
        print(f"switch to the classic layout: {ms:.0f} ms to its first frame", flush=True)
        check(driver.execute("return !document.querySelector('.v2-shell')"), "the classic layout replaces the current one without a reload")
        welcome = driver.wait_for("return document.querySelector('.welcome-card')?.innerText", timeout=10)
        check("Welcome to Ostley" in welcome and "Start building" in welcome, "a first start in the classic layout welcomes the user")
        painted(driver)
        shot(out_dir, "classic-welcome.png")
        check(click(driver, ".welcome-card button", "Start building"), "the welcome closes with Start building")
        check(driver.execute("return localStorage.getItem('nestrel-ostley-onboarded')") == "1", "closing the welcome remembers it")

        # The folder picker is the desktop's own dialog: the project's path is typed instead.
        driver.wait_for("return document.querySelector('.cb-folder-input')", timeout=10)
        set_input(driver, ".cb-folder-input", project)
        check(click(driver, ".cb-folder button", "done"), "a typed folder is opened with done")
        chip = driver.wait_for("return document.querySelector('.cb-chip')?.textContent")
        check(chip.endswith("hello-app"), f"the project bar shows the open folder (got {chip!r})")
        hero = driver.wait_for("return document.querySelector('.cb-hero')?.innerText")
        check("What are you working on right now?" in hero, "the landing asks what the user works on")
        painted(driver)
        shot(out_dir, "classic-landing.png")

        driver.type_into(".cb-prompt textarea", PROMPT)
        driver.wait_for("return !document.querySelector('.cb-run').disabled")
        driver.execute("document.querySelector('.cb-run').click()")
        prompt = driver.wait_for("return document.querySelector('.cc-prompt')?.textContent", timeout=20)
        check(prompt == PROMPT, f"Run opens the new task's card (got {prompt!r})")
        strip = driver.wait_for("return document.querySelector('.cb-session.on')?.innerText", timeout=10)
        check(PROMPT in strip, f"the sessions strip marks the new task (got {strip!r})")

        driver.wait_for("return document.querySelector('.classic-card .approval-card, .classic-card .ap')", timeout=40)
        branch = driver.execute("return document.querySelector('.cc-branch')?.textContent")
        check(branch.startswith("⎇ nestrel/"), f"the card names the task's branch (got {branch!r})")
        check(driver.execute("return Boolean([...document.querySelectorAll('.cc-head button')].find(b => b.textContent === 'End session'))"),
              "a running task offers End session")
        painted(driver)
        shot(out_dir, "classic-task-running.png")

        check(click(driver, ".classic-card button", "Allow once"), "the approval is answered inline in the Chat tab")
        driver.wait_for("return document.querySelector('.classic-card .decision-card')", timeout=30)
        check(click(driver, ".classic-card .dc-option", "ShortRecommended"), "the decision is answered inline")
        text = page_text_when(driver, lambda t: "Added the greeting (Short)." in t, timeout=30)
        check("Added the greeting (Short)." in text, "the agent's last reply shows in the Chat tab")

        check(click(driver, ".cc-tab", "Diff"), "the card has a Diff tab")
        head = read_when(lambda: driver.execute("return document.querySelector('.cd-head')?.textContent ?? ''"),
                         lambda h: "greeting.txt" in h, timeout=15)
        check(head == "greeting.txt +1 −0", f"the Diff tab shows the file the agent wrote with its counts (got {head!r})")
        lines = driver.execute("return [...document.querySelectorAll('.cd-line.add')].map(l => l.textContent.trim())")
        check(lines == ["+hello"], f"the Diff tab marks the added line (got {lines!r})")
        painted(driver)
        shot(out_dir, "classic-diff-tab.png")

        # A narrow window: the card is a narrow task view, whose preview stacks under the tabs.
        driver.command("POST", "/window/rect", {"width": 900, "height": 900})
        painted(driver)
        stacked = read_when(lambda: driver.execute("""const m = document.querySelector('.cc-main').getBoundingClientRect();
          const p = document.querySelector('.cc-preview').getBoundingClientRect();
          return [Math.round(p.top - m.bottom), Math.round(p.right - window.innerWidth)];"""), lambda v: v[0] >= 0, timeout=5)
        check(stacked[0] >= 0 and stacked[1] <= 0, f"in a narrow window the preview stacks under the tabs, inside the window (got {stacked!r})")
        shot(out_dir, "classic-card-900.png")
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        painted(driver)

        check(click(driver, ".cc-tab", "Validation"), "the card has a Validation tab")
        driver.wait_for("return document.querySelector('.classic-card .tab-checks')", timeout=10)
        badge = read_when(lambda: driver.execute("return document.querySelector('.cc-badge')?.textContent ?? ''"),
                          lambda b: b == "✗ validation failed", timeout=30)
        check(badge == "✗ validation failed", f"the ended task's badge says its checks failed, the project having no tests (got {badge!r})")
        painted(driver)
        shot(out_dir, "classic-validation-tab.png")

        driver.wait_for("return document.querySelector('.cc-apply')", timeout=20)
        driver.execute("document.querySelector('.cc-apply').click()")
        driver.wait_for("return document.querySelector('.confirm-dialog')", timeout=10)
        check(click(driver, ".confirm-dialog button", "Apply anyway"), "the user applies the work whose checks failed, after being asked")
        driver.wait_for("return !document.querySelector('.cc-prompt')", timeout=40)
        shown = git(project, "show", "HEAD:greeting.txt")
        check(shown == "hello", f"the agent's file is in the project's branch after apply (got {shown!r})")
        painted(driver)
        shot(out_dir, "classic-applied.png")

        check(click(driver, ".classic-nav-item", "⟳Sessions"), "the navigation opens Sessions")
        listed = driver.wait_for("return document.querySelector('.classic-sessions .sess-toolbar, .classic-sessions .sess-empty')?.closest('.classic-sessions').innerText", timeout=20)
        # The test's home is a temporary folder: its run is a throwaway one, hidden until asked for.
        if "Show 1 throwaway" in listed:
            click(driver, ".sess-throwaway", "Show 1 throwaway")
        rows = read_when(lambda: driver.execute("return [...document.querySelectorAll('.sess-row')].map(r => r.getAttribute('aria-label'))"),
                         lambda r: len(r) > 0, timeout=10)
        check(any(PROMPT in r for r in rows), f"the sessions list shows the task's session (got {rows!r})")
        painted(driver)
        shot(out_dir, "classic-sessions.png")
        check(click(driver, ".classic-nav-item", "▤Tasks"), "the navigation goes back to Tasks")
        chip = driver.wait_for("return document.querySelector('.cb-chip')?.textContent")
        check(chip.endswith("hello-app"), "the task board kept its folder while another pane showed")

        check(click(driver, ".classic-nav-item", "⚙Settings"), "the navigation opens Settings")
        box = driver.wait_for("""return [...document.querySelectorAll('.classic-settings label')].find(l => l.textContent.startsWith('Use classic layout'))""", timeout=10)
        check(bool(box), "the classic settings have the Layout box")
        painted(driver)
        shot(out_dir, "classic-settings.png")
        ms_back = driver.execute_async("""
          const done = arguments[0];
          const t0 = performance.now();
          [...document.querySelectorAll('.classic-settings label')].find(l => l.textContent.startsWith('Use classic layout')).querySelector('input').click();
          const frame = (now) => document.querySelector('.v2-shell') ? done(now - t0) : requestAnimationFrame(frame);
          requestAnimationFrame(frame);""")
        print(f"switch back to the current layout: {ms_back:.0f} ms to its first frame", flush=True)
        check(driver.execute("return localStorage.getItem('nestrel-ostley-ui')") == "v2", "the box stores the current layout")
        sidebar = driver.wait_for("return document.querySelector('.sidebar')?.innerText", timeout=10)
        check("hello-app" in sidebar, "the current layout is back, with the project in its sidebar")
        painted(driver)
        shot(out_dir, "classic-switched-back.png")

        # Again, now that both layouts' code is in the page: the figures a user meets from then on.
        again = driver.execute_async(SWITCH, "classic", ".classic-nav")
        back = driver.execute_async(SWITCH, "v2", ".v2-shell")
        print(f"second switches: to classic {again:.0f} ms, back {back:.0f} ms", flush=True)
        # The 300 ms goal is the bench's to measure (bench/classic_bench.sh); a window test shares its
        # machine with whatever else runs, so one slow frame there says nothing. What it can tell is a
        # switch that reloads the page or holds its first frame for a chunk: far over the goal every time.
        switches = sorted([ms, ms_back, again, back])
        check(switches[-1] <= 1500 and (switches[1] + switches[2]) / 2 <= 300,
              f"each switch draws the other layout within 1.5 s, the median switch within 300 ms (got {ms:.0f}, {ms_back:.0f}, {again:.0f}, {back:.0f})")

    return report()


if __name__ == "__main__":
    sys.exit(main())
