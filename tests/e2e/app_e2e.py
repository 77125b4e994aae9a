#!/usr/bin/env python3
"""End-to-end test of the application window: the real program under Xvfb, driven through its
automation mode by WebKitWebDriver. It loads the embedded page, calls commands through the page's
bridge, receives an event, checks the navigation guard and the framed-page refusal, and takes a
screenshot that must not be blank.

Usage: app_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run)
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, call, check, report, temp_home  # noqa: E402
from webdriver import Driver  # noqa: E402

FRAMED_CALL = """
const [message, done] = arguments;
const frame = document.createElement("iframe");
frame.srcdoc = "<p>framed</p>";
frame.onload = () => {
  try {
    frame.contentWindow.webkit.messageHandlers.ostley.postMessage(message).then(
      (value) => done({ok: true, value}), (error) => done({ok: false, error: String(error && error.message || error)}));
  } catch (error) {
    done({ok: false, error: "threw: " + String(error)});
  }
};
setTimeout(() => done({ok: false, error: "no answer"}), 5000);
document.body.appendChild(frame);
"""

CSP_PROBE = """
const done = arguments[0];
const seen = [];
document.addEventListener("securitypolicyviolation", (event) => seen.push(event.effectiveDirective));
const script = document.createElement("script");
script.textContent = "window.__e2e_inline_ran = true";
document.body.appendChild(script);
const frame = document.createElement("iframe");
frame.src = "https://example.invalid/";
document.body.appendChild(frame);
// The reports come as tasks of their own, late on a busy machine: the probe ends once both have
// come, or after ten seconds with what came.
const started = performance.now();
const answer = () => {
  if (seen.length < 2 && performance.now() - started < 10000) return setTimeout(answer, 50);
  done({seen: seen.sort(), inline: window.__e2e_inline_ran === true});
};
answer();
"""

def wrapper_log(home):
    return os.path.join(home, "app-stderr.log")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-e2e-")
    # The program's stderr goes to a file the test reads: a wrapper script is the driver's binary.
    wrapper = app_wrapper(binary, home, wrapper_log(home))

    driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "webdriver.log"))
    try:
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        check(driver.command("GET", "/url") == "ostley://localhost/index.html", "the main window shows the embedded page")
        check(driver.command("GET", "/title") == "Vemra Ostley", "the page's title is Vemra Ostley")
        label = driver.execute("return window.__ostley_window && window.__ostley_window.label")
        check(label == "main", f"the bridge knows its window label (got {label!r})")
        answer = driver.wait_for("const p = document.getElementById('shell-answer'); return p && p.dataset.state !== 'loading' && p.textContent")
        check(answer == "version 0.1.60", f"the page asked the shell for its version (got {answer!r})")

        reply = call(driver, "nav_guard_frame", {"open": False})
        check(reply == {"ok": True, "value": "null"}, f"a command answers through the bridge (got {reply})")
        reply = call(driver, "no_such_command")
        check(reply == {"ok": False, "error": "Command no_such_command not found"}, f"an unknown command is rejected (got {reply})")

        # The page's bridge puts its entry point back whenever a part of the page starts listening,
        # which parts still loading do after this; the wrap stays in front of whatever it puts there.
        driver.execute("""
          window.__e2e_events = [];
          let inner = window.__ostley_dispatch;
          const wrapped = (name, payload, line) => { window.__e2e_events.push([name, payload]); return inner && inner(name, payload, line); };
          Object.defineProperty(window, '__ostley_dispatch', { configurable: true, get: () => wrapped, set: (next) => { inner = next; } });
        """)
        reply = call(driver, "shell_emit_event", {"event": "e2e-ping", "payload": {"n": 1, "text": "é \"q\""}})
        check(reply.get("ok") is True, f"the page broadcasts an event (got {reply})")
        events = driver.wait_for("return window.__e2e_events.length > 0 && window.__e2e_events")
        check(events == [["e2e-ping", {"n": 1, "text": "é \"q\""}]], f"the event reaches the page (got {events})")

        # The bridge posts a call as one JSON text with the window's token; a framed page can post
        # the same shape, or an object, but not the token.
        for message in ({"cmd": "nav_guard_frame", "args": {"open": False}},
                        json.dumps({"cmd": "nav_guard_frame", "args": {"open": False}, "token": "0" * 32}),
                        json.dumps({"cmd": "nav_guard_frame", "args": {"open": False}})):
            reply = driver.execute_async(FRAMED_CALL, message)
            check(reply == {"ok": False, "error": "Commands are accepted only from the app's own page."},
                  f"a framed page cannot call a command with {message!r} (got {reply})")
        reply = driver.execute_async("""
          const done = arguments[0];
          const args = {};
          args.self = args;
          Promise.resolve().then(() => window.__ostley_post({cmd: "nav_guard_frame", args}))
            .then(() => done("answered"), (e) => done("rejected: " + (e && e.message || e)));
        """)
        check(reply.startswith("rejected: ") and "cyclic" in reply, f"arguments with no JSON form are not sent (got {reply!r})")

        probe = driver.execute_async(CSP_PROBE)
        check(probe == {"seen": ["frame-src", "script-src-elem"], "inline": False},
              f"the page's policy blocks inline scripts and foreign frames (got {probe})")

        for target, handed in (("about:blank", "false"), ("data:text/html,<p>x</p>", "false"), ("mailto:someone@example.invalid", "true")):
            driver.execute("location.href = arguments[0]", target)
            time.sleep(0.5)
            check(driver.command("GET", "/url") == "ostley://localhost/index.html", f"a navigation to {target} is refused")
        with open(wrapper_log(home)) as f:
            log = f.read()
        refusals = re.findall(r"\[nav-guard\] main: main frame kept on the app \(handed to the opener: (\w+)\)", log)
        check(refusals == ["false", "false", "true"], f"each refusal is logged once (got {refusals})")

        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        check(re.search(r'"vemra ostley".*\b1200x800\+', tree) is not None, "the main window is titled 'vemra ostley', 1200 x 800")

        shot = os.path.join(out_dir, "e2e-main-window.png")
        subprocess.run(["import", "-window", "root", shot], check=True)
        colours = int(subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True, check=True).stdout)
        check(colours > 2, f"the screenshot is not blank ({colours} colours, {shot})")
    finally:
        driver.close()
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
