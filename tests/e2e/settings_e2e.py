#!/usr/bin/env python3
"""End-to-end test of the Settings and Help pages in the real window, against the real back end and
a loopback stand-in of the service: the composer's isolation chip leading to the safe-copy setting,
Tasks & windows saved through the back end, a shortcut rebound and used, the search timed per
keystroke, both themes, the skills card and the bug report answering from the stand-in, everything
kept across a restart of the program, Help, and Reset asking before it clears the key.
Screenshots of each step go to the output folder.

Usage: settings_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from harness import app_wrapper, call, check, report, shot, stand_in_run, temp_home, wait_until  # noqa: E402
from page_scripts import REPAINT_FLOOR, keystroke_timer  # noqa: E402
from road import click, make_project, page_text, page_text_when  # noqa: E402
from service_stand_in import ServiceStandIn  # noqa: E402
from webdriver import Driver, ended  # noqa: E402

KEY = "vmr_settingstest0123456789abcdef"
SECRET = "ghp_" + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8"

# Each keystroke, timed from the page's first sight of the key to the end of the first frame after
# the last event it brings; the cards shown then are compared with those one frame later.
TIMING = keystroke_timer(
    "[...document.querySelectorAll('.settings-slot')].filter((s) => !s.closest('[hidden]')).map((s) => s.dataset.card).join(' ')",
    "cards: results")


def type_timed(driver, selector, keys):
    """Types each key into the field on its own, waiting until its frame is timed; answers the keys
    that were not timed."""
    missed = []
    for key in keys:
        count = driver.execute("return window.__keystrokes.length")
        driver.type_into(selector, key)
        if not wait_until(lambda: driver.execute("return window.__keystrokes.length") > count, timeout=10):
            missed.append(key)
    return missed


def spread(times):
    ordered = sorted(times)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))], ordered[-1]



def start(wrapper, log):
    driver = Driver(wrapper, ["--automation"], log)
    driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
    return driver


def open_settings(driver):
    driver.execute("location.hash = '#/settings'")
    driver.wait_for("return Boolean(document.querySelector('.settings-v2 [data-card=windows] input'))", timeout=30)


def card_text(driver, card):
    return driver.execute("return document.querySelector(`[data-card=${arguments[0]}]`)?.textContent ?? ''", card)


def checked(driver, label):
    return driver.execute(
        "const l = [...document.querySelectorAll('.settings-v2 label')].find(l => l.textContent.startsWith(arguments[0]));"
        "return l ? l.querySelector('input').checked : null;", label)


def toggle(driver, label):
    return driver.execute(
        "const l = [...document.querySelectorAll('.settings-v2 label')].find(l => l.textContent.startsWith(arguments[0]));"
        "l.querySelector('input').click(); return true;", label)


def set_theme(driver, mode):
    driver.execute("document.querySelector(`.settings-appearance input[value='${arguments[0]}']`).click()", mode)
    driver.wait_for(f"return document.documentElement.getAttribute('data-theme') === '{mode}'")


def search_key(driver):
    return driver.execute("return document.querySelectorAll('[data-card=shortcuts] .kbd-button')[1].textContent")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-settings-e2e-")
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))
    log = os.path.join(out_dir, "settings-webdriver.log")
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "Settings Test"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "settings@example.test"
    os.environ["OSTLEY_AGENT_BUNDLE"] = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "support", "stand_in_agent.mjs"))
    project = make_project(home)
    service = ServiceStandIn()
    service.answer("GET", "/v1/skills/effective", {"signed": True, "standards": [
        {"id": "ts-strict", "title": "Strict TypeScript", "stack": "typescript", "enforcement": "hard", "directives": "No implicit any."},
        {"id": "py-types", "title": "Type hints on public functions", "stack": "python", "enforcement": "soft"},
    ]})
    service.answer("POST", "/feedback/bug", {"issue_url": service.base + "/issues/42"}, status=201)
    with stand_in_run(home, service, out_dir, "settings-failure.png") as run:
        driver = run.driver = start(wrapper, log)
        stored = call(driver, "save_credentials", {"key": KEY, "url": service.base + "/"})
        check(stored["ok"], f"the key for the stand-in is stored ({stored})")
        driver.reload("document.querySelector('.ctx-isolation')", """
          localStorage.setItem('nestrel-ostley.v2', JSON.stringify({lastProject: arguments[0], welcomeSeen: true}));
          location.hash = '#/';""", project)

        # The composer's chip leads to the setting that decides it.
        check(driver.execute("return document.querySelector('.ctx-isolation').textContent") == "⧉ Safe copy", "the chip says Safe copy")
        driver.execute("document.querySelector('.ctx-isolation').click()")
        driver.wait_for("return document.activeElement?.closest('[data-card=advanced]')", timeout=20)
        focused = driver.execute("return document.activeElement.closest('label')?.textContent ?? ''")
        check(focused.startswith("Work on a safe copy (recommended)"), f"the chip opens Settings on the safe-copy box ({focused[:40]!r})")
        current = driver.execute("return document.querySelector('.settings-nav-item[aria-current]')?.textContent")
        check(current == "Tasks & windows", f"its section is chosen ({current!r})")
        shot(out_dir, "settings-from-chip.png")
        toggle(driver, "Work on a safe copy (recommended)")
        driver.execute("location.hash = '#/'")
        chip = driver.wait_for("const c = document.querySelector('.ctx-isolation'); return c && c.textContent")
        check(chip == "▣ Directly in folder", f"with the box off, new tasks run in the folder ({chip!r})")

        open_settings(driver)
        # Tasks & windows goes through the back end's settings file.
        toggle(driver, "Stop running tasks when Ostley quits")
        settings_file = os.path.join(home, ".nestrel", "ostley", "settings.json")
        saved = wait_until(lambda: os.path.exists(settings_file) and json.load(open(settings_file)).get("stopOnQuit") is True, timeout=10)
        check(saved, "stopping tasks on quit is saved in the back end's settings file")

        # A shortcut rebound from its key button, then used.
        driver.execute("document.querySelectorAll('[data-card=shortcuts] .kbd-button')[1].click()")
        check(search_key(driver) == "Press keys…", "the key button waits for the new keys")
        found = driver.command("POST", "/elements", {"using": "css selector", "value": "[data-card=shortcuts] .kbd-button"})
        element = next(iter(found[1].values()))
        driver.command("POST", f"/element/{element}/value", {"text": "\ue009\ue008p\ue000"})
        rebound = wait_until(lambda: search_key(driver) == "Ctrl+Shift+P", timeout=5)
        check(rebound, f"the search shortcut is rebound to Ctrl+Shift+P ({search_key(driver)!r})")
        driver.execute("document.querySelector('[data-card=shortcuts] .kbd-button').scrollIntoView({block: 'center'})")
        shot(out_dir, "settings-shortcut-rebound.png")
        driver.execute("document.body.focus(); window.dispatchEvent(new KeyboardEvent('keydown', {key: 'P', ctrlKey: true, shiftKey: true, bubbles: true}))")
        opened = wait_until(lambda: driver.execute("return Boolean(document.querySelector('.search-palette'))"), timeout=5)
        check(opened, "the rebound keys open the search")
        driver.execute("document.querySelector('.sp-field')?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        wait_until(lambda: not driver.execute("return Boolean(document.querySelector('.search-palette'))"), timeout=5)

        # The search, typed key by key and timed from each key to the frame that shows its results.
        # One round first, untimed, so the page's code and WebKit's caches are warm; then six rounds
        # of typing "keyboard" and clearing it with Escape, each followed by the same word typed into
        # the bare input.
        driver.execute("document.querySelector('.settings-content').scrollTop = 0; window.scrollTo(0, 0)")
        driver.execute(TIMING)
        word = list("keyboard")
        missed = type_timed(driver, ".settings-search", word + ["\ue00c"]) + type_timed(driver, ".timing-bare", word)
        warm = driver.execute("return window.__keystrokes.length")
        load_before = os.getloadavg()
        cards = None
        for _ in range(6):
            missed += type_timed(driver, ".settings-search", word)
            cards = driver.execute("return [...document.querySelectorAll('.settings-slot')].filter(s => !s.closest('[hidden]')).map(s => s.dataset.card)")
            missed += type_timed(driver, ".settings-search", ["\ue00c"])
            driver.execute("document.querySelector('.timing-bare').value = ''")
            missed += type_timed(driver, ".timing-bare", word)
        load_after = os.getloadavg()
        timed = driver.execute("window.__stopTiming(); return window.__keystrokes")[warm:]
        check(not missed, f"every keystroke is timed to its frame (not {missed})")
        search = [k for k in timed if not k["bare"]]
        print("search keystrokes (query: ms from the key to the end of its frame, * = the cards shown changed):",
              [f"{k['query']!r}: {k['ms']:.0f}{'*' if k['changed'] else ''}" for k in search], flush=True)
        print("the same keys in a bare input (ms):", [round(k["ms"]) for k in timed if k["bare"]], flush=True)
        check(cards == ["shortcuts"], f"searching 'keyboard' shows only Keyboard shortcuts ({cards})")
        late = [k["query"] for k in search if not k["settled"]]
        check(not late, f"each keystroke's results are in the first frame after it (later for {late})")
        # At least the first key of each round and the Escape that ends it change the cards shown.
        changing = [k["ms"] for k in search if k["changed"]]
        check(len(changing) >= 12, f"keystrokes that change the cards are timed ({len(changing)} of {len(search)})")
        median, p95, worst = spread(changing or [float("inf")])
        plain, _, _ = spread([k["ms"] for k in search if not k["changed"]] or [float("inf")])
        bare, _, _ = spread([k["ms"] for k in timed if k["bare"]] or [float("inf")])
        # The figure is the median of the keystrokes that change the cards shown, from the key to the
        # end of its frame, against one frame (16 ms); it is printed as measured, with the machine's
        # load, and the goal is judged from those figures, not here: a window test shares its machine
        # with whatever else runs. A keystroke that changes the cards repaints the pane and builds
        # the cards that come back, a frame or two over one that changes none, typed at the same
        # moments; the check turns red where drawing the results takes more than four frames over
        # that baseline (or, under a load that stretches both, four times it): the mark of a results
        # step that does far more than it must. Work done on every keystroke alike is the page
        # test's to catch (it counts the cards a keystroke renders). The bare input's keystrokes are
        # printed beside it: what WebKit takes for a key with no page behind it.
        bound = max(plain + 4 * 16.0, 4 * plain)
        print(f"settings search per keystroke: {len(changing)} keystrokes that change the cards, median {median:.1f} ms, "
              f"p95 {p95:.1f} ms, worst {worst:.1f} ms (target 16 ms: {'met' if median <= 16 else 'not met'}); "
              f"the {len(search) - len(changing)} that change none: median {plain:.1f} ms; a bare input: median {bare:.1f} ms; "
              f"bound {bound:.1f} ms; load {load_before[0]:.1f} before, {load_after[0]:.1f} after, on {os.cpu_count()} cores", flush=True)
        check(median <= bound, f"drawing a keystroke's results costs at most four frames over its own keystroke (median {median:.1f} ms, bound {bound:.1f} ms)")
        # The floor beside it, in the same window: WebKit repaints the whole pane for a keystroke
        # that changes the cards (the area its paint update covers), so the pane's area is repainted
        # here with no script, beside a frame that repaints nothing.
        pane = driver.execute("const r = document.querySelector('.settings-v2').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)")
        floor_empty, floor_pane = driver.execute_async(REPAINT_FLOOR, [[0, 0, 0, 0], pane], 25)
        print(f"  the floor: repainting the pane's area ({pane[2]}×{pane[3]} px) from a frame's start, no script: median {floor_pane:.1f} ms; "
              f"a frame that repaints nothing: {floor_empty:.1f} ms", flush=True)
        driver.type_into(".settings-search", "keyboard")
        wait_until(lambda: driver.execute("return document.querySelector('.settings-search').value") == "keyboard", timeout=5)
        shot(out_dir, "settings-searched.png")
        driver.execute("const f = document.querySelector('.settings-search'); f.focus()")
        driver.type_into(".settings-search", "zzz")
        text = page_text_when(driver, lambda t: "Clear search" in t)
        check("No settings match “keyboardzzz”." in text, "a search that matches nothing says so with Clear search")
        click(driver, ".settings-v2 button", "Clear search")

        # Both themes, and the service cards answering from the stand-in.
        skills = wait_until(lambda: "Strict TypeScript" in card_text(driver, "skills") and card_text(driver, "skills"), timeout=20) or card_text(driver, "skills")
        check("These organization skill rules are signed and active." in skills and "Required" in skills, "the skills card shows the stand-in's rules")
        set_theme(driver, "dark")
        shot(out_dir, "settings-dark.png")
        set_theme(driver, "light")
        shot(out_dir, "settings-light.png")
        driver.execute("document.querySelector('[data-card=skills]').scrollIntoView({block: 'start'})")
        shot(out_dir, "settings-skills-light.png")

        # The bug report goes from the page to the stand-in, its secret masked.
        driver.execute("document.querySelector('[data-card=bugReport]').scrollIntoView({block: 'start'})")
        driver.type_into("[data-card=bugReport] input", "Settings froze")
        driver.type_into("[data-card=bugReport] textarea", "It froze with the key " + SECRET)
        click(driver, "[data-card=bugReport] button", "Submit Bug Report")
        bug = wait_until(lambda: "submitted" in card_text(driver, "bugReport") and card_text(driver, "bugReport"), timeout=10) or card_text(driver, "bugReport")
        check("✓ Bug report submitted successfully!" in bug and "View Issue ↗" in bug, f"the report is sent ({bug[:160]!r})")
        posted = service.asked("POST", "/feedback/bug")
        body = json.loads(posted[0][2]) if posted else {}
        check(body.get("title") == "Settings froze" and SECRET not in body.get("body", "x") and "### Ostley Diagnostics" in body.get("body", ""),
              f"the report carries the diagnostics without the secret ({body.get('body', '')[:120]!r})")
        shot(out_dir, "settings-bug-report.png")

        # Everything chosen here is there again after a restart: the program quits as at the
        # session's end, and starts again on the same home.
        pid = driver.program_pid()
        os.kill(pid, signal.SIGTERM)
        check(wait_until(lambda: ended(pid), timeout=20), "the program quits")
        driver.close()
        driver = run.driver = start(wrapper, log)
        driver.wait_for("return document.querySelector('.ctx-isolation')", timeout=30)
        open_settings(driver)
        wait_until(lambda: checked(driver, "Stop running tasks when Ostley quits"), timeout=10)
        check(checked(driver, "Stop running tasks when Ostley quits") is True, "after a restart, stopping on quit is still on")
        check(checked(driver, "Work on a safe copy (recommended)") is False, "after a restart, the safe copy is still off")
        check(search_key(driver) == "Ctrl+Shift+P", f"after a restart, the rebound shortcut stays ({search_key(driver)!r})")
        theme = driver.execute("return document.documentElement.getAttribute('data-theme')")
        check(theme == "light", f"after a restart, the light theme stays ({theme!r})")

        # Help, in both themes.
        driver.execute("location.hash = '#/help'")
        driver.wait_for("return Boolean(document.querySelector('.help-page .help-concept'))", timeout=20)
        help_text = page_text(driver)
        check("What is Vemra?" in help_text and "Get support" in help_text and "There is no session yet." in help_text, "Help shows its sections")
        shot(out_dir, "help-light.png")
        open_settings(driver)
        set_theme(driver, "dark")
        driver.execute("location.hash = '#/help'")
        driver.wait_for("return Boolean(document.querySelector('.help-page .help-concept'))", timeout=20)
        shot(out_dir, "help-dark.png")

        # Reset asks first, says what it clears, and then returns to sign-in.
        open_settings(driver)
        driver.execute("document.querySelector('[data-card=reset]').scrollIntoView({block: 'center'})")
        click(driver, "[data-card=reset] button", "Clear credentials…")
        reset = card_text(driver, "reset")
        check("Clear the stored key and URL from the OS credential store and return to onboarding." in reset and "Confirm clear" in reset,
              "Reset asks before clearing and says what it clears")
        status = call(driver, "credentials_status", {})
        check(status["ok"] and json.loads(status["value"])[0] is True, "nothing is cleared before the confirmation")
        shot(out_dir, "settings-reset-confirm.png")
        click(driver, "[data-card=reset] button", "Confirm clear")
        signed_out = wait_until(lambda: driver.execute("return !document.querySelector('.settings-v2')"), timeout=10)
        status = call(driver, "credentials_status", {})
        check(signed_out and status["ok"] and json.loads(status["value"])[0] is False, "Confirm clear removes the key and returns to sign-in")
    return report()


if __name__ == "__main__":
    sys.exit(main())
