#!/usr/bin/env python3
"""The window's layout in the real window at 1400 x 900 and at 900 px wide, in the dark and the light
theme (and the danger button in high contrast too): with two projects, nine recent tasks and a task
whose status names a long command, nothing is cut, hidden or drawn over, the suggested danger
action reads at 4.5 : 1, and the narrow sidebar's rail still leads home, to a project and to a task.
On the project page only the copy with changes counts as one to apply, and a tile draws a reply's
command as code.
Screenshots of each screen go to the output folder.

Usage: layout_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import click, git, post, read_when, road, show_failure, start_task  # noqa: E402

LONG_TASK = "@stand-in road notes/a-rather-long-file-name-for-the-greeting-of-this-project.txt"
# The stand-in answers a plain message by repeating it, so its reply holds this code span.
CODE_TASK = "Start the service with `nestrelctl up --port 8080` first"

BOX = """const box = (e) => { if (!e) return null; const r = e.getBoundingClientRect();
  return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height}; };"""

# Each action button of the safe copies with its text colour and the fill under it (the first
# ancestor with an opaque background when its own is transparent).
BUTTON_COLOURS = """
const fill = (e) => { for (; e; e = e.parentElement) { const c = getComputedStyle(e).backgroundColor;
  if (!/rgba\\(.*, 0\\)$/.test(c) && c !== 'transparent') return c; } return 'rgb(0, 0, 0)'; };
return [...document.querySelectorAll('.wt-actions button')].map((b) => [b.textContent, b.className, getComputedStyle(b).color, fill(b)]);
"""


def rgb(text):
    return [int(float(n)) for n in re.findall(r"[\d.]+", text)[:3]]


def contrast(a, b):
    def luminance(colour):
        channels = [c / 255 for c in colour]
        lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    hi, lo = sorted([luminance(a), luminance(b)], reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def set_theme(driver, theme):
    driver.reload("document.querySelector('.composer-input')", """
      const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
      prefs.appearance = arguments[0]; localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
      location.hash = '#/';""", theme)
    shown = driver.execute("return document.documentElement.getAttribute('data-theme')")
    check(shown == theme, f"the page is drawn in the {theme} theme (got {shown!r})")


def resize(driver, width, height):
    driver.command("POST", "/window/rect", {"width": width, "height": height})
    driver.wait_for(f"return window.innerWidth === {width}")
    time.sleep(0.3)


def open_task(driver, task_id):
    driver.execute("location.hash = '#/task/' + arguments[0]", task_id)
    driver.wait_for("return document.querySelector('.task-header .task-title')", timeout=20)


def open_copies(driver, project):
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
    driver.wait_for("return document.querySelector('.pp-more summary')", timeout=20)
    driver.execute("const d = document.querySelector('.pp-more'); if (d && !d.open) d.querySelector('summary').click();")
    driver.wait_for("return document.querySelectorAll('.wt-actions button').length >= 3", timeout=20)
    driver.execute("document.querySelector('.wt-card.discard, .wt-card')?.scrollIntoView({block: 'center'})")


def check_copies_counted(driver, label):
    """Of the nine copies only the one the road task wrote to has anything to apply, and the tile of
    the task whose reply quotes a command draws it as code."""
    titles = read_when(lambda: driver.execute("return [...document.querySelectorAll('.wt-card .wt-title')].length"), lambda n: n >= 9, timeout=10)
    badge = driver.execute("return [...document.querySelectorAll('.side-badge')].map((b) => b.textContent)")
    check(titles == 9 and badge == ["1 to apply"], f"{label}: of {titles} safe copies the sidebar counts only the one with changes (got {badge!r})")
    tile = read_when(lambda: driver.execute("""const t = [...document.querySelectorAll('.tile')].find((e) => e.querySelector('.tile-title')?.textContent === arguments[0]);
      return t ? {tail: t.querySelector('.tile-tail').innerText, code: [...t.querySelectorAll('.tile-tail code')].map((c) => c.textContent)} : null;""", CODE_TASK),
      lambda t: t and t["code"], timeout=10)
    check(bool(tile) and "nestrelctl up --port 8080" in tile["code"] and "`" not in tile["tail"],
          f"{label}: the tile draws the reply's command as code, with no backticks (got {tile!r})")
    driver.execute("[...document.querySelectorAll('.tile')].find((e) => e.querySelector('.tile-title')?.textContent === arguments[0])?.scrollIntoView({block: 'center'})", CODE_TASK)
    shot(driver_out, f"layout-{label}-tile.png")
    beyond = driver.execute("""const edge = document.querySelector('.v2-main').getBoundingClientRect().right;
      return [...document.querySelectorAll('.v2-main *')].filter((e) => e.getClientRects().length && e.getBoundingClientRect().right > edge + 1)
        .map((e) => e.className || e.tagName).slice(0, 5);""")
    check(beyond == [], f"{label}: nothing on the project page runs past the window's edge (got {beyond!r})")


def check_copies_contrast(driver, label):
    # The list is read again once the project's branch is known, and is empty for that moment.
    colours = read_when(lambda: driver.execute(BUTTON_COLOURS), lambda c: len(c) >= 3, timeout=10)
    worst = min(((contrast(rgb(fg), rgb(bg)), text, cls, fg, bg) for text, cls, fg, bg in colours), default=None)
    suggested = [c for c in colours if "primary" in c[1] and "danger" in c[1]]
    check(bool(suggested), f"{label}: a copy with nothing to keep suggests its discard ({len(suggested)} of {len(colours)} actions)")
    check(worst and worst[0] >= 4.5, f"{label}: every safe copy action reads at 4.5 : 1 or better (worst {worst!r})")


def check_header(driver, label):
    boxes = driver.execute(BOX + """return {status: box(document.querySelector('.task-status')), label: box(document.querySelector('.task-status-label')),
      title: box(document.querySelector('.task-title')), chips: box(document.querySelector('.task-chips'))};""")
    tops = [boxes[k]["top"] for k in ("status", "title", "chips")]
    check(max(tops) - min(tops) <= 12, f"{label}: the status, title and chips stand on one line (got {boxes!r})")
    check(boxes["title"]["width"] >= 200, f"{label}: a long status leaves the title room to be read (title {boxes['title']['width']:.0f} px)")
    check(boxes["label"]["width"] >= 100, f"{label}: the status keeps room to be read too (status {boxes['label']['width']:.0f} px)")


def check_tabs(driver, label):
    """All six tabs show inside the panel, none under the hide button."""
    driver.execute("document.querySelector('#tv-tab-changes').click()")
    driver.wait_for("return document.querySelector('.sp-hide')")
    boxes = driver.execute(BOX + """return {panel: box(document.querySelector('.side-panel')), hide: box(document.querySelector('.sp-hide')),
      tabs: [...document.querySelectorAll('.sp-tab')].map((t) => [t.textContent, box(t)])};""")
    panel, hide = boxes["panel"], boxes["hide"]
    hidden = [name for name, b in boxes["tabs"] if b["left"] < panel["left"] - 1 or b["right"] > panel["right"] + 1 or b["width"] == 0
              or (b["right"] > hide["left"] and b["left"] < hide["right"] and b["bottom"] > hide["top"] and b["top"] < hide["bottom"])]
    check(len(boxes["tabs"]) == 6 and hidden == [], f"{label}: the six tabs show beside the hide button (hidden or covered: {hidden!r})")


def check_hide_glyph(driver, label, want):
    """The hide button points where the panel goes: right beside the chat, up into its tabs when stacked."""
    glyph = driver.execute("return [...document.querySelectorAll('.sp-hide span')].filter((s) => s.getClientRects().length).map((s) => s.textContent).join('')")
    check(glyph == want, f"{label}: the hide button shows {want} (shows {glyph!r})")


def check_wide_sidebar(driver, label):
    mission = driver.execute(BOX + """const b = document.querySelector('.side-mission'), l = b.querySelector('.nav-label');
      return {button: box(b), label: box(l), cut: l.scrollWidth > l.clientWidth + 1, badge: box(b.querySelector('.side-count'))};""")
    check(not mission["cut"] and mission["label"]["right"] <= mission["button"]["right"],
          f"{label}: \"Mission Control\" is whole beside its badge (got {mission!r})")
    check(mission["badge"] and mission["badge"]["right"] <= mission["button"]["right"] + 1, f"{label}: the badge stays inside its button (got {mission!r})")
    if driver.execute("return document.querySelector('.side-tools .side-group-head').getAttribute('aria-expanded')") != "true":
        click(driver, ".side-tools .side-group-head", "Tools ▸")
    time.sleep(0.5)
    tools = driver.execute(BOX + """return {scroll: box(document.querySelector('.side-scroll')), bottom: box(document.querySelector('.side-bottom')),
      items: [...document.querySelectorAll('.side-tools .navitem')].map((e) => [e.textContent, box(e)])};""")
    under = [name for name, b in tools["items"] if b["bottom"] > tools["scroll"]["bottom"] + 1 or b["bottom"] > tools["bottom"]["top"]]
    check(len(tools["items"]) == 3 and under == [], f"{label}: the opened Tools show above Settings (under it: {under!r})")


def check_rail(driver, label, other, task_id):
    rail = driver.execute(BOX + """const nav = document.querySelector('nav.sidebar');
      const shown = (s) => { const e = nav.querySelector(s); return Boolean(e) && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'; };
      return {width: box(nav).width, home: shown('.side-rail-home'), projects: shown('.side-rail-projects'), recent: shown('.side-rail-recent'),
              toggle: shown('.side-rail-toggle'), list: shown('.side-scroll')};""")
    check(round(rail["width"]) == 56 and not rail["list"], f"{label}: the sidebar is a 56 px rail (got {rail!r})")
    check(rail["home"] and rail["projects"] and rail["recent"] and rail["toggle"], f"{label}: the rail offers home, the projects, the recent tasks and the full sidebar (got {rail!r})")

    driver.execute("document.querySelector('.side-rail-projects').click()")
    unfolded = driver.wait_for(BOX + """const nav = document.querySelector('nav.sidebar.expanded'); if (!nav) return null;
      const first = document.activeElement; return {nav: box(nav), focus: first?.className, label: box(nav.querySelector('.side-project-name')),
      shadow: getComputedStyle(nav).boxShadow, fill: getComputedStyle(nav).backgroundColor};""")
    check(bool(unfolded) and "side-project" in (unfolded["focus"] or "") and unfolded["label"]["width"] > 40,
          f"{label}: the rail's Projects unfolds the sidebar over the page at the first project (got {unfolded!r})")
    check(bool(unfolded) and unfolded["shadow"] != "none" and not unfolded["fill"].startswith("rgba"), f"{label}: the unfolded sidebar lies opaque over the page, with a shadow (got {unfolded!r})")
    shot(driver_out, f"layout-{label}-rail-projects.png")
    picked = driver.execute("""const b = [...document.querySelectorAll('.side-project')].find((e) => e.querySelector('.side-project-name')?.textContent === arguments[0]);
      if (b) b.click(); return Boolean(b);""", os.path.basename(other))
    check(picked, f"{label}: another project can be picked from it")
    want = "#/project/" + other.replace("/", "%2F")
    route = read_when(lambda: driver.execute("return location.hash"), lambda h: h == want)
    folded = driver.execute("return !document.querySelector('nav.sidebar.expanded')")
    check(route == want and folded, f"{label}: the project's page opens and the sidebar folds (got {route!r}, folded {folded})")

    driver.execute("document.querySelector('.side-rail-recent').click()")
    focus = driver.wait_for("return document.querySelector('nav.sidebar.expanded') && document.activeElement?.className")
    check("side-recent" in (focus or ""), f"{label}: the rail's Recent unfolds the sidebar at the first recent task (got {focus!r})")
    shot(driver_out, f"layout-{label}-rail-recent.png")
    driver.execute("[...document.querySelectorAll('.side-recent')].find((b) => b.textContent.includes(arguments[0])).click()", LONG_TASK[:30])
    route = read_when(lambda: driver.execute("return location.hash"), lambda h: h == "#/task/" + task_id)
    check(route == "#/task/" + task_id, f"{label}: a task can be opened from it (got {route!r})")

    driver.execute("document.querySelector('.side-rail-home').click()")
    route = read_when(lambda: driver.execute("return location.hash"), lambda h: h in ("#/", ""))
    check(route in ("#/", ""), f"{label}: the rail's Home leads home (got {route!r})")


def check_stacked_task(driver, label, task_id):
    """Below 840 px the task view stacks: the tabs above the chat, an open tab in the chat's place."""
    open_task(driver, task_id)
    driver.execute("const h = document.querySelector('.sp-hide'); if (h) h.click();")
    layout = driver.wait_for(BOX + """const tabs = box(document.querySelector('.sp-tabs')), chat = box(document.querySelector('.transcript'));
      return tabs && chat && chat.width > 0 && {tabs, chat};""")
    check(bool(layout) and layout["tabs"]["bottom"] <= layout["chat"]["top"] + 1 and layout["chat"]["width"] > 700,
          f"{label}: the tabs stand in a row above a chat of the whole width (got {layout!r})")
    shot(driver_out, f"layout-{label}-task.png")
    check_header(driver, label)
    check_tabs(driver, label)
    chat = driver.execute("return document.querySelector('.transcript').getClientRects().length")
    check(chat == 0, f"{label}: an open tab takes the chat's place (chat boxes {chat})")
    shot(driver_out, f"layout-{label}-task-tab.png")
    check_hide_glyph(driver, label, "⤒")
    driver.execute("document.querySelector('.sp-hide').click()")
    back = driver.wait_for("return document.querySelector('.transcript').getClientRects().length > 0")
    check(bool(back), f"{label}: hiding the panel brings the chat back")


driver_out = ""


def main():
    global driver_out
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    driver_out = out_dir
    os.makedirs(out_dir, exist_ok=True)
    prefs = {"perm": "manual", "safeCopy": True, "appearance": "dark"}
    driver = None
    with road(binary, os.path.join(out_dir, "layout-webdriver.log"), "ostley-layout-e2e-", prefs) as session:
        driver, project = session.driver, session.project
        try:
            resize(driver, 1400, 900)
            other = os.path.join(os.path.dirname(project), "second-project")
            os.makedirs(other)
            git(other, "init", "-q", "-b", "main")
            saved = post(driver, "save_project", {"project": {"id": "second", "name": "second-project", "local_path": other}})
            check(not saved.startswith("error"), f"a second project is registered (got {saved!r})")
            # Seven finished tasks and one waiting on an approval fill the sidebar's recent list.
            for n in range(7):
                start_task(driver, f"@stand-in finish {n}")
            start_task(driver, CODE_TASK)
            driver.wait_for("return document.body.innerText.includes('you said:')", timeout=40)
            task_id = start_task(driver, LONG_TASK)
            driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=40)
            for theme in ("dark", "light"):
                set_theme(driver, theme)
                resize(driver, 1400, 900)
                wide = f"{theme}-1400"
                open_task(driver, task_id)
                driver.wait_for("return document.querySelector('.attention-banner .ap')", timeout=20)
                check_wide_sidebar(driver, wide)
                check_header(driver, wide)
                check_tabs(driver, wide)
                check_hide_glyph(driver, wide, "⇥")
                shot(out_dir, f"layout-{wide}-task.png")
                open_copies(driver, project)
                check_copies_contrast(driver, wide)
                shot(out_dir, f"layout-{wide}-copies.png")
                check_copies_counted(driver, wide)

                resize(driver, 900, 700)
                narrow = f"{theme}-900"
                check_copies_contrast(driver, narrow)
                shot(out_dir, f"layout-{narrow}-copies.png")
                check_copies_counted(driver, narrow)
                check_stacked_task(driver, narrow, task_id)
                check_rail(driver, narrow, other, task_id)
                shot(out_dir, f"layout-{narrow}-home.png")
            set_theme(driver, "high-contrast")
            open_copies(driver, project)
            check_copies_contrast(driver, "high-contrast-900")
            shot(out_dir, "layout-high-contrast-900-copies.png")
        except Exception:
            show_failure(driver, out_dir, "layout-failure.png")
            raise
    return report()


if __name__ == "__main__":
    sys.exit(main())
