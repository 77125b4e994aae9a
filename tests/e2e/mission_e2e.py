#!/usr/bin/env python3
"""End-to-end test of Mission Control in the real window, against the real back end and the stand-in
coding agent: tasks of two git projects run at once, Mission Control shows one tile per task with
what needs the user first, and an approval, a decision and a reply answered from the tiles reach
the agents. Screenshots at 1400 x 900 and at 900 pixels wide go to the output folder.

Usage: mission_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, wait_until  # noqa: E402
from road import click, make_project, post, read_when, road, start_task  # noqa: E402

TILE = ".mc-tile[data-id='{}']"


def open_project(driver, folder):
    """Makes the folder the page's project, as the home screen's folder picker would."""
    name = json.dumps(os.path.basename(folder))
    driver.reload(f"document.querySelector('.home-title')?.textContent.includes({name})", """
      const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
      prefs.lastProject = arguments[0];
      localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
      location.hash = '#/';
    """, folder)


def agent_lines(driver, task_id):
    """What the agent of the task has written so far, as the back end keeps it."""
    answer = post(driver, "task_view", {"taskId": task_id})
    try:
        return "\n".join(json.loads(answer).get("lines", []))
    except ValueError:
        return answer


def painted(driver):
    """Waits for two frames of the page, so that a screenshot shows what the page has just drawn."""
    driver.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def tile_text(driver, task_id):
    return driver.execute("return document.querySelector(arguments[0])?.innerText ?? ''", TILE.format(task_id))


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    prefs = {"perm": "manual", "safeCopy": True}
    with road(binary, os.path.join(out_dir, "mission-webdriver.log"), "ostley-mission-e2e-", prefs,
              (out_dir, "mission-failure.png")) as session:
        driver, first = session.driver, session.project
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        second = make_project(os.path.dirname(os.path.dirname(first)), "parser-lib")

        asks = start_task(driver, "@stand-in permission")
        driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=40)
        open_project(driver, second)
        decides = start_task(driver, "@stand-in decision")
        driver.wait_for("return document.querySelector('.attention-banner .decision-card')", timeout=40)
        chats = start_task(driver, "Fix the parser")
        driver.wait_for("return document.body.innerText.includes('you said: ')", timeout=40)
        check(all([asks, decides, chats]), f"three tasks started in two projects (got {asks}, {decides}, {chats})")

        driver.execute("document.querySelector('.side-mission').click()")
        driver.wait_for("return location.hash === '#/mission' && document.querySelectorAll('.mc-tile').length === 3", timeout=20)
        order = driver.execute("return [...document.querySelectorAll('.mc-tile')].map(t => t.dataset.id)")
        # The engine lists the newest task first; what waits for the user comes before the rest.
        check(order == [decides, asks, chats], f"the tasks waiting for the user come first, in the engine's order (got {order})")
        projects = driver.execute("return [...document.querySelectorAll('.mc-project')].map(p => p.textContent)")
        check(projects == ["parser-lib", "hello-app", "parser-lib"], f"each tile names its project (got {projects})")
        # The chat's answer is on screen a moment before its turn ends; read the names once it has.
        driver.wait_for(f"return document.querySelector('.mc-tile[data-id=\"{chats}\"]')?.getAttribute('aria-label')?.endsWith('Done · unverified')", timeout=20)
        labels = driver.execute("return [...document.querySelectorAll('.mc-tile')].map(t => t.getAttribute('aria-label'))")
        check(labels == ["@stand-in decision — Needs a decision", "@stand-in permission — Needs approval", "Fix the parser — Done · unverified"],
              f"each tile's name says where its task stands (got {labels})")
        summary = driver.execute("return document.querySelector('.mc-summary').textContent")
        check(summary == "2 need you · 1 ready", f"the bar sums the live tasks up (got {summary!r})")
        badge = driver.execute("return document.querySelector('.side-mission .side-count')?.textContent")
        check(badge == "2 need you", f"the sidebar's badge counts the tasks that need the user (got {badge!r})")
        focused = driver.execute("return document.activeElement?.closest('.mc-tile')?.dataset.id ?? null")
        check(focused is None, f"no tile takes the focus when no task's turn it is (got {focused})")
        painted(driver)
        shot(out_dir, "mission-control-1400.png")

        check(click(driver, ".mc-bar button", "Period Summary"), "the period summary opens")
        cards = driver.execute("return [...document.querySelectorAll('.mc-metric-card')].map(c => c.innerText.replace(/\\s+/g, ' ').trim())")
        check(cards[0] == "TASKS 3 0 done · 0 errored · 3 in-flight" or cards[0].endswith("3 in-flight"),
              f"the period counts the three live tasks (got {cards})")
        check(any("cost unknown" in c for c in cards) and not any("$0.00" in c for c in cards),
              f"a cost no one measured reads as unknown (got {cards})")
        painted(driver)
        shot(out_dir, "mission-control-period.png")
        click(driver, ".mc-bar button", "Hide Period Summary")

        # An approval answered from its tile reaches the agent, which goes on and finishes.
        check(click(driver, TILE.format(asks) + " button", "Allow once"), "the approval's tile offers Allow once")
        ran = read_when(lambda: agent_lines(driver, asks), lambda text: "answer allow" in text, timeout=20)
        check("answer allow" in ran, "the agent got the approval from the tile")

        # A decision answered from its tile.
        check(click(driver, TILE.format(decides) + " .dc-option", "a"), "the decision's tile offers its options")
        chose = read_when(lambda: agent_lines(driver, decides), lambda text: "chose [0]" in text, timeout=20)
        check("chose [0]" in chose, "the agent got the decision from the tile")

        # A reply typed into a tile.
        field = TILE.format(chats) + " .mc-reply-input"
        placeholder = driver.execute("return document.querySelector(arguments[0]).placeholder", field)
        check(placeholder == "Reply to this task…", f"the reply field says what it does (got {placeholder!r})")
        driver.type_into(field, "use a state machine")
        check(click(driver, TILE.format(chats) + " button", "Send"), "the reply is sent from the tile")
        said = read_when(lambda: agent_lines(driver, chats), lambda text: "you said: use a state machine" in text, timeout=20)
        check("you said: use a state machine" in said, "the agent got the reply from the tile")
        shown = read_when(lambda: tile_text(driver, chats), lambda text: "you said: use a state machine" in text, timeout=10)
        check("you said: use a state machine" in shown, f"the tile shows the agent's answer (got {shown!r})")
        order = read_when(lambda: driver.execute("return [...document.querySelectorAll('.mc-tile')].map(t => t.dataset.id)"),
                          lambda ids: ids == [chats, decides, asks], timeout=20)
        check(order == [chats, decides, asks], f"the task that ended moves to the end (got {order})")
        painted(driver)
        shot(out_dir, "mission-control-answered.png")

        # At 900 pixels wide the tiles still fit the window.
        driver.command("POST", "/window/rect", {"width": 900, "height": 900})
        fits = wait_until(lambda: driver.execute("""
          const page = document.querySelector('.mission');
          const right = Math.max(...[...document.querySelectorAll('.mc-tile, .mc-tile button, .mc-tile input')]
            .map(e => e.getBoundingClientRect().right));
          return window.innerWidth <= 900 && page.scrollWidth <= page.clientWidth && right <= window.innerWidth;"""), timeout=10)
        check(bool(fits), "at 900 pixels wide nothing runs off the window")
        painted(driver)
        shot(out_dir, "mission-control-900.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
