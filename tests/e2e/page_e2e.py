#!/usr/bin/env python3
"""End-to-end test of the page's frame in the real window: the credential gate, the sign-in screen,
a pasted key against the real back end, and the four appearances. Screenshots of the sign-in
screen and the empty home in each theme go to the output folder.

Usage: page_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, set_input, shot, temp_home  # noqa: E402
from webdriver import Driver  # noqa: E402

THEMES = ["system", "light", "dark", "high-contrast"]
CANVAS = {"light": "rgb(247, 247, 248)", "dark": "rgb(11, 11, 12)", "high-contrast": "rgb(0, 0, 0)"}

def set_theme(driver, theme):
    driver.reload("document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0", """
      const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
      prefs.appearance = arguments[0];
      localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
    """, theme)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    temp_home("ostley-page-e2e-")

    driver = Driver(binary, ["--automation"], os.path.join(out_dir, "page-webdriver.log"))
    try:
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        # The gate: with nothing stored (or a keyring that cannot be read) the page shows the
        # sign-in screen or the credential error, never the shell.
        gate = driver.wait_for("""
          if (document.querySelector('.cred-error')) return 'cred-error';
          if (document.querySelector('.fr-frame #fr-title')) return 'signin';
          return null;
        """)
        check(gate in ("signin", "cred-error"), f"the credential gate stands in front of the shell (got {gate!r})")
        check(driver.execute("return document.querySelector('.v2-shell') === null"), "no shell is shown behind the gate")
        shot(out_dir, "page-gate.png")
        if gate == "cred-error":
            check("Couldn't read your saved key" in driver.execute("return document.body.innerText"), "the credential error names its cause")
            driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Sign in again').click()")
            driver.wait_for("return document.querySelector('.fr-frame #fr-title')")

        title = driver.wait_for("return document.getElementById('fr-title')?.textContent")
        check(title == "Connect your account", f"the sign-in screen asks to connect (got {title!r})")
        text = driver.execute("return document.body.innerText")
        check("Mac" not in text, "the sign-in screen does not call this computer a Mac")
        shot(out_dir, "page-signin.png")

        # A pasted key that is not one of the service's keys is refused with the back end's text.
        driver.execute("""
          const card = document.querySelector('.fr-paste');
          if (!card) [...document.querySelectorAll('button')].find(b => b.textContent === 'Paste a key instead').click();
        """)
        driver.wait_for("return document.querySelector('.fr-paste input[type=password]')")
        set_input(driver, ".fr-paste input[type=password]", "not-a-key")
        driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Save securely').click()")
        refusal = driver.wait_for("return document.querySelector('.fr-error-line')?.textContent")
        check(len(refusal) > 0, f"a refused key shows the back end's text (got {refusal!r})")

        driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Skip for now').click()")
        step = driver.wait_for("""
          const title = document.getElementById('fr-title')?.textContent;
          if (title && title !== 'Connect your account') return title;
          return document.querySelector('.v2-shell') ? 'shell' : null;
        """)
        if step == "Pick a project":
            check(True, "skipping sign-in leads to the project step")
            driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Skip for now').click()")
        try:
            driver.wait_for("return document.querySelector('.v2-shell .home-empty')")
        except Exception:
            print(driver.execute("return document.body.innerText"), flush=True)
            raise
        check(True, "the empty home shows after the first-run steps")
        mark = driver.execute("return document.querySelector('.empty-mark')?.textContent")
        check(mark == "vemra> ", f"the empty state carries its mark (got {mark!r})")

        for theme in THEMES:
            set_theme(driver, theme)
            # A reload starts the gate again; skip it once more to reach the home.
            driver.wait_for("return document.querySelector('.fr-frame') || document.querySelector('.v2-shell')")
            attr = driver.execute("return document.documentElement.getAttribute('data-theme')")
            check(attr == (None if theme == "system" else theme), f"appearance {theme} sets data-theme {attr!r}")
            canvas = driver.execute("return getComputedStyle(document.body).backgroundColor")
            if theme in CANVAS:
                check(canvas == CANVAS[theme], f"the {theme} canvas is {CANVAS[theme]} (got {canvas})")
            shot(out_dir, f"page-signin-{theme}.png")
            driver.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Skip for now')?.click()")
            try:
                driver.wait_for("""
                  const skip = [...document.querySelectorAll('button')].find(b => b.textContent === 'Skip for now');
                  if (skip) skip.click();
                  return document.querySelector('.v2-shell .home-empty');
                """)
            except Exception:
                print(driver.execute("return document.body.innerHTML"), flush=True)
                raise
            shot(out_dir, f"page-home-{theme}.png")

        driver.execute("location.hash = '#/knowledge'")
        screen = driver.wait_for("return document.querySelector('.v2-main .knowledge-page h1')?.textContent")
        check("Knowledge" in screen, f"the hash route chooses the screen (got {screen!r})")

        # The program's web-process module gives the page its collections, again after each reload,
        # and the page cannot replace the function.
        driver.execute("window.__ostley_collect = null")
        check(driver.execute("return typeof window.__ostley_collect") == "function", "the page has its collection, and cannot replace it")
        took = driver.execute("return window.__ostley_collect(false)")
        check(isinstance(took, (int, float)) and took >= 0, f"a collection answers the milliseconds it took (got {took!r})")
        check(driver.execute("return window.__ostley_collect(true)") == 0, "the release after a quiet spell waits for the process's loop")
        time.sleep(1)
        check(driver.execute("return document.querySelector('.v2-main .knowledge-page h1')?.textContent") == screen,
              "the page is still drawn and answers after the release")
    finally:
        driver.close()

    return report()


if __name__ == "__main__":
    sys.exit(main())
