#!/usr/bin/env python3
"""End-to-end test of the main road as a new user meets it, in the real window at its minimum size:
saving a key with no Secret Service says so in words; with a keyring it goes on to the first-run
steps, whose first task starts through the task engine and opens; without the agent script the
task's error box gives this platform's steps with its commands drawn as code; the access menu opens
inside the window; the header of a task with a long status keeps to one line; the Tools group opens
as a list; a finished task has one dot colour in the header and the sidebar; and the task's own
window shows the task. Screenshots go to the output folder.

Usage: new_user_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from clone_e2e import bare_repository, click_text, stand_in_gh  # noqa: E402
from harness import check, report, set_input, shot, start_keyring, stop_process, temp_home, wait_until  # noqa: E402
from road import STAND_IN, click, page_text, post, start_task  # noqa: E402
from webdriver import Driver  # noqa: E402

KEY = "vmr_newuser0123456789abcdef"
# A session bus that activates nothing: no Secret Service answers on it until the test starts one.
BARE_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir={tmp}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>"""
KEYRING_WORDS = ("Ostley couldn't reach your system keyring: it is locked or missing. Unlock it, or start a Secret "
                 "Service such as GNOME Keyring, then try again.")

# Where each element of the task header stands: its top and height, and the title's width.
HEADER_BOXES = """
const box = (s) => { const e = document.querySelector(s); if (!e) return null; const r = e.getBoundingClientRect();
  return {top: Math.round(r.top), bottom: Math.round(r.bottom), width: Math.round(r.width)}; };
return {header: box('.task-header'), status: box('.task-status'), title: box('.task-title'),
        menu: box('.task-actions .iconbtn'), chips: box('.task-chips')};
"""

# The glyphs of the home's chips and of the sidebar's items that the page's font draws as the
# missing-glyph box, found by drawing each one on a canvas beside two unassigned characters.
UNDRAWN_GLYPHS = """
const font = getComputedStyle(document.querySelector('.ctx-chip')).font;
const draw = (ch) => { const c = document.createElement('canvas'); c.width = 48; c.height = 48;
  const g = c.getContext('2d'); g.font = font; g.fillText(ch, 8, 32); return c.toDataURL(); };
const box = draw('\\u0378');
const text = [...document.querySelectorAll('.ctx-chip, .sidebar .nav-ico, .side-group-head')].map(e => e.textContent).join('');
const glyphs = [...new Set([...text].filter(ch => ch.codePointAt(0) > 0x2000))];
return {boxes_alike: draw('\\u0379') === box, glyphs, undrawn: glyphs.filter(ch => draw(ch) === box)};
"""


def bare_bus(folder):
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BARE_BUS.format(tmp=folder))
    bus = subprocess.Popen(["dbus-daemon", "--nofork", f"--config-file={config}", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    return bus


def secret_service_owner():
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"], capture_output=True, text=True)
    return answer.returncode == 0


def save_key(driver):
    driver.wait_for("return document.querySelector('.fr-paste input[aria-label=\"API key\"]')", timeout=30)
    set_input(driver, '.fr-paste input[aria-label="API key"]', KEY)
    click_text(driver, "Save securely")


def dot_of(driver, selector):
    return driver.execute("return document.querySelector(arguments[0])?.className ?? ''", selector)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-newuser-e2e-")
    places = tempfile.mkdtemp(prefix="ostley-newuser-src-")
    os.environ.pop("OSTLEY_AGENT_BUNDLE", None)
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "New User"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "new@example.test"
    url = "file://" + bare_repository(places)
    stand_in_gh(places)
    bus = bare_bus(places)
    keyring = None
    driver = Driver(binary, ["--automation"], os.path.join(out_dir, "newuser-webdriver.log"))
    try:
        main_window = driver.current_window()
        seen = [main_window]
        driver.command("POST", "/window/rect", {"width": 900, "height": 600})
        driver.wait_for("return document.getElementById('fr-title')?.textContent === 'Connect your account'", timeout=30)
        # The default service was asked about browser sign-in; the paste card says what came of it.
        tried = driver.wait_for("return document.querySelector('.fr-check')?.textContent", timeout=40)
        check(tried.startswith("Ostley asked gateway.vemra.dev whether it offers browser sign-in") or tried.startswith("gateway.vemra.dev doesn't offer"),
              f"the paste card says what was tried and why there is no browser sign-in (got {tried!r})")
        shot(out_dir, "newuser-signin-tried.png")

        # 1. No Secret Service: the failure is said in words, the store's own text kept in the details.
        save_key(driver)
        error = driver.wait_for("return document.querySelector('.fr-error-line')?.innerText", timeout=40)
        shot(out_dir, "newuser-keyring-missing.png")
        check(error.startswith(KEYRING_WORDS), f"a missing keyring is said in words (got {error!r})")
        detail = driver.execute("return document.querySelector('.fr-error-line details')?.textContent ?? ''")
        check("Couldn't access platform secure storage: " in detail, f"the store's own text is in the details (got {detail!r})")

        # 2. With a keyring the key is kept and the first-run steps follow.
        keyring = start_keyring()
        check(wait_until(secret_service_owner, timeout=10), "a Secret Service answers on the session bus")
        click_text(driver, "Save securely")
        driver.wait_for("return document.getElementById('fr-title')?.textContent === 'Pick a project'", timeout=40)
        click_text(driver, "Clone from GitHub")
        driver.wait_for("return document.querySelector('.fr-clone input')")
        set_input(driver, ".fr-clone input", url)
        click_text(driver, "Clone")
        driver.wait_for("return document.getElementById('fr-title')?.textContent === 'Run your first task'", timeout=60)
        shot(out_dir, "newuser-first-task.png")

        # 3. "Run it" starts the task through the engine and opens it; the agent script is missing.
        click_text(driver, "Run it")
        task_id = driver.wait_for("return location.hash.startsWith('#/task/') && location.hash.slice(7)", timeout=30)
        check(bool(task_id), "Run it opens the new task")
        access = driver.wait_for("return document.querySelector('.task-chips .access')?.textContent", timeout=20)
        check(access == "Ask before changes", f"the first task asks before changes, as its card promises (got {access!r})")
        check("isn't available in this build yet" not in page_text(driver), "the first task is not refused as unbuilt")
        failed = driver.wait_for("return document.querySelector('.msg.err')?.innerText", timeout=40)
        shot(out_dir, "newuser-agent-missing.png")
        check("Reinstall Vemra Ostley with your package manager" in failed and "Applications" not in failed,
              f"the missing agent's step is this platform's (got {failed!r})")
        codes = driver.execute("return [...document.querySelectorAll('.msg.err code')].map(c => c.textContent)")
        check("nestrelctl update" in codes and "`" not in failed, f"the error box draws its commands as code (got {codes!r})")
        registered = json.loads(post(driver, "list_projects", {}))
        projects = json.loads(registered) if isinstance(registered, str) else registered
        check([os.path.basename(p.get("local_path", "")) for p in projects] == ["widgets"], f"the first task registered its folder (got {projects!r})")

        # The agent is installed where the program looks in the home; later tasks run.
        agent_folder = os.path.join(home, ".nestrel", "agent")
        os.makedirs(agent_folder, exist_ok=True)
        os.symlink(os.path.abspath(STAND_IN), os.path.join(agent_folder, "nestrel-agent.mjs"))

        # 4. The access menu under the composer opens inside the window and leaves the page where it is.
        driver.execute("location.hash = '#/'")
        driver.wait_for("return document.querySelector('.composer-access')", timeout=20)
        driver.execute("document.querySelector('.composer-access').click()")
        menu = driver.wait_for("""const m = document.querySelector('.access-menu'); if (!m) return null;
          const r = m.getBoundingClientRect(); return {top: r.top, bottom: r.bottom, scrolled: document.querySelector('.v2-main').scrollTop};""")
        shot(out_dir, "newuser-access-menu.png")
        check(menu["top"] >= 0 and menu["bottom"] <= 600, f"the access menu stays inside the window (got {menu!r})")
        check(menu["scrolled"] == 0, f"opening the menu scrolls nothing (got {menu!r})")
        driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")

        # 5. A task whose status names a long command keeps its header on one line.
        long_prompt = "@stand-in road notes/a-rather-long-file-name-for-the-greeting-of-this-project.txt"
        road_id = start_task(driver, long_prompt)
        driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=40)
        boxes = driver.execute(HEADER_BOXES)
        shot(out_dir, "newuser-long-status.png")
        tops = [boxes[k]["top"] for k in ("status", "title", "menu", "chips")]
        check(max(tops) - min(tops) <= 12, f"the status, title, chips and ⋯ stand on one line at 900 px (got {boxes!r})")
        check(boxes["title"]["width"] >= 120, f"the title keeps room to be read (got {boxes['title']!r})")
        tip = driver.execute("return document.querySelector('.task-title')?.closest('.tip-wrap') ? document.querySelector('.task-title').textContent : ''")
        check(tip == long_prompt, "the title holds the whole prompt for its tooltip")

        # 6. The Tools group of the sidebar opens as a list (the sidebar is whole from 960 px).
        driver.command("POST", "/window/rect", {"width": 1000, "height": 700})
        driver.wait_for("return window.innerWidth === 1000")
        click(driver, ".side-tools .side-group-head", "Tools ▸")
        items = driver.wait_for("""const r = [...document.querySelectorAll('.side-tools .navitem')].map(e => e.getBoundingClientRect());
          return r.length === 3 && r.map(b => [Math.round(b.left), Math.round(b.top)]);""")
        check(len({left for left, _ in items}) == 1 and len({top for _, top in items}) == 3, f"the Tools open as a list (got {items!r})")
        mission = driver.execute("""const b = document.querySelector('.side-mission'); const l = b?.querySelector('.nav-label');
          return b && l ? [b.getBoundingClientRect().height, l.getBoundingClientRect().height, parseFloat(getComputedStyle(l).lineHeight)] : null;""")
        check(mission and mission[1] <= mission[2] * 1.5, f"\"Mission Control\" keeps to one line beside its badge (got {mission!r})")
        shot(out_dir, "newuser-sidebar.png")

        # 6. Every glyph of the home's chips and the sidebar's items is drawn by a font of this system.
        driver.execute("location.hash = '#/'")
        driver.wait_for("return document.querySelector('.ctx-row')", timeout=20)
        glyphs = driver.execute(UNDRAWN_GLYPHS)
        check(glyphs["boxes_alike"], f"two unassigned characters draw the same missing-glyph box (got {glyphs!r})")
        check(glyphs["undrawn"] == [], f"the chips and the sidebar draw every glyph (undrawn: {glyphs['undrawn']!r})")

        # 8. A finished task: one state, one colour, in the header and the sidebar.
        done_id = start_task(driver, "@stand-in finish")
        driver.wait_for("return document.querySelector('.task-status-label')?.textContent.startsWith('Done')", timeout=40)
        head = dot_of(driver, ".task-status .dot")
        side = driver.wait_for(f"""const b = [...document.querySelectorAll('.side-recent')].find(e => e.classList.contains('on'));
          return b?.querySelector('.dot')?.className;""")
        shot(out_dir, "newuser-finished.png")
        check(head == side, f"the header and the sidebar draw the finished task's dot alike (header {head!r}, sidebar {side!r})")

        # 7. A task's own window shows the task, as the main window does: one waiting for an answer,
        # one waiting for the next message and a finished one.
        chat_id = start_task(driver, "Explain what this project does and how to run it")
        driver.wait_for("return document.body.innerText.includes('you said:')", timeout=40)
        for task_id, title in ((road_id, long_prompt), (chat_id, "Explain what this project does and how to run it"), (done_id, "@stand-in finish")):
            driver.switch_to(main_window)
            driver.execute_async("""const done = arguments[arguments.length - 1];
              window.__ostley_post({cmd: 'open_task_window', args: {taskId: arguments[0]}}).then(done, (e) => done(String(e)));""", task_id)
            handles = wait_until(lambda: [h for h in driver.window_handles() if h not in seen])
            check(len(handles) == 1, f"the task opens in its own window (got {handles})")
            seen.extend(handles)
            driver.switch_to(handles[0])
            # Counted from the open call, the wait takes in the start of the window's web process and
            # of the page in it, which on a busy machine takes seconds; how long it took is printed.
            opened = time.monotonic()
            shown = wait_until(lambda: driver.execute("return document.querySelector('.task-header') ? document.querySelector('.task-title')?.textContent : null"), timeout=20)
            took = time.monotonic() - opened
            shot(out_dir, f"newuser-task-window-{len(seen) - 1}.png")
            missing = "" if shown == title else f"; got {shown!r}; page {page_text(driver)[:120]!r}"
            check(shown == title, f"the task window shows the task (after {took:.1f} s{missing})")
    except Exception:
        try:
            print(page_text(driver), flush=True)
            shot(out_dir, "newuser-failure.png")
        except Exception:
            pass
        raise
    finally:
        driver.close()
        stop_process(keyring)
        bus.terminate()
        shutil.rmtree(places, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)

    return report()


if __name__ == "__main__":
    sys.exit(main())
