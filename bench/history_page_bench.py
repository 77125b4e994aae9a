#!/usr/bin/env python3
"""History and the search palette under a large home, in the real window through the real back end.

The temporary home holds SESSIONS past sessions in the layouts the back end reads (a third each of
the program's own, Claude Code's and Codex's), filed under PROJECTS registered project folders, and
TASKS live tasks of the stand-in agent (the machine-wide slots run at most four agents at once; the
others wait for a slot, live all the same). Every page of the history is loaded through "Load older"
first, so that the page holds all of it. Then, each timed in the page with requestAnimationFrame, to
the end of the frame (a message posted from the frame's callback, which runs once its style, layout
and paint are done):
- the first render of History holding all the sessions: from the route's change to the end of the
  first frame that shows its rows, beside the same for the Help page (a page with nothing to build);
- the first render after the last page arrives: from the `history_list` answer to the end of the
  first frame that draws the longer list;
- the longest frame while History is scrolled from top to bottom, a screenful a frame, beside the
  same scroll over the rows it draws copied as plain markup and put in place at each scroll by the
  engine's parser (the window's own cost of such a scroll);
- the palette's keystrokes, from the key to the end of the frame that shows its results (and a
  check that the next frame shows the same), beside the same keys typed into a bare input;
- the same window doing nothing for two seconds, and the load average.
Run under Xvfb: bench/history_page_bench.sh does that.

Usage: history_page_bench.py <vemra-ostley binary> [--sessions N] [--projects N] [--tasks N] [--rounds N] [--scrolls N]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import wait_until  # noqa: E402
from page_scripts import FRAMES_OVER, REPAINT_FLOOR, answer_stamp, keystroke_timer  # noqa: E402
from road import road, start_task  # noqa: E402

NOW_MS = int(time.time() * 1000)
WORDS = ["atlas", "bravo", "cobalt", "delta", "ember", "falcon", "garnet", "harbor", "indigo", "juniper"]

# Ends a frame: `then(frameStart, frameEnd)` once the frame after now has been drawn. The channel is
# closed after its message, as the keystroke timer's are (an open port slows every later message).
FRAME = """
window.__afterFrame = (then) => requestAnimationFrame(() => {
  const frame = performance.now(), channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    then(frame, performance.now());
  };
  channel.port2.postMessage(null);
});
"""

# From the route's change to the end of the first frame that shows `ready`.
ENTER = FRAME + """
const [hash, ready, done] = arguments;
const start = performance.now();
const look = () => window.__afterFrame((frame, end) => (document.querySelector(ready) ? done({ ms: end - start }) : look()));
location.hash = hash;
look();
"""

# Stamps each `history_list` answer as it reaches the page's code. The answer is known by its
# `has_more` field whatever its length: the last page of a long history holds only the few entries
# left over, and a short text is its answer all the same. The shell sends the answer as a JSON text
# of the JSON text, so it is parsed twice; the first parse is its arrival.
STAMP = answer_stamp("typeof text === 'string' && text.includes('has_more') ? 'history_list' : null")

# Clicks "Load older" and answers the time from the page's answer (and from the click) to the end of
# the first frame in which the list has grown.
OLDER = FRAME + """
const done = arguments[0];
const space = () => document.querySelector('.hist-space')?.style.height;
const stamps = () => window.__answers.history_list ?? [];
const before = space(), answers = stamps().length, start = performance.now();
const look = () => window.__afterFrame((frame, end) => {
  const arrived = stamps().length > answers ? stamps()[answers] : null;
  if (space() !== before) return done({ ms: arrived === null ? null : end - arrived, click: end - start, more: Boolean(document.querySelector('.hist-older')) });
  if (end - start > 50000) return done({ ms: null, click: null, stuck: { before, now: space(), answers: stamps().length, older: document.querySelector('.hist-older')?.textContent ?? null } });
  look();
});
document.querySelector('.hist-older').click();
look();
"""

# How many entries the back end answers for all of the history at once.
HELD = """
const [limit, done] = arguments;
window.__ostley_post({cmd: 'history_list', args: {offset: 0, limit}}).then((t) => {
  try { let v = t; while (typeof v === 'string') v = JSON.parse(v); done(v.items.length); } catch (e) { done('error: ' + e + ' ' + typeof t); }
}, (e) => done('error: ' + e));
"""

# Scrolls the list from top to bottom, a screenful a frame; answers the longest frame and the rest.
SCROLL = """
const done = arguments[0];
const view = document.querySelector('.hist-list');
view.scrollTop = 0;
let last = null, steps = 0, stalled = 0, was = -1;
const gaps = [];
const tick = (now) => {
  if (last !== null) gaps.push(now - last);
  last = now;
  stalled = view.scrollTop === was ? stalled + 1 : 0;
  was = view.scrollTop;
  if (view.scrollTop + view.clientHeight >= view.scrollHeight - 1 || steps > 5000 || stalled > 30) {
    const sorted = [...gaps].sort((a, b) => a - b);
    return done({ longest: sorted[sorted.length - 1], median: sorted[sorted.length >> 1], p99: sorted[Math.floor(sorted.length * 0.99)],
                  over50: gaps.filter((g) => g > 50).length, steps, height: view.scrollHeight, stalled: stalled > 30, top: view.scrollTop, client: view.clientHeight,
                  rows: document.querySelectorAll('.hist-row').length });
  }
  view.scrollTop += view.clientHeight;
  steps++;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# The floor of that scroll: the rows the list draws at once in the middle of a scroll, copied as
# plain markup, in a box of the list's place, look and height, scrolled the same way, a screenful a
# frame. At each scroll the box's content is replaced by a fresh copy of those rows placed at the new
# position, as the list replaces its rows, but by the engine's own parser with no script between: what
# its frames take is the window's own cost of drawing a new screenful of such rows. The box holds as
# many rows as the list does at any one time, as big and as far apart, so that the engine's work per
# frame is not that of a page of thousands of rows (a box holding a screenful's copies for 300
# screens takes twice the list's frame, and its frames grow with the copies it holds).
FLOOR_SCROLL = """
const done = arguments[0];
const view = document.querySelector('.hist-list');
const space = view.querySelector('.hist-space');
const middle = () => new Promise((settled) => {
  view.scrollTop = Math.floor(view.scrollHeight / 2);
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(settled, 200)));
});
middle().then(() => {
  try {
  const box = view.getBoundingClientRect();
  const spaceTop = space.getBoundingClientRect().top;
  const slots = [...view.querySelectorAll('.hist-slot')];
  const at = slots.map((s) => s.getBoundingClientRect().top - spaceTop);
  const first = Math.min(...at);
  const lead = view.scrollTop - first;
  const reach = Math.max(...slots.map((s, i) => at[i] + s.getBoundingClientRect().height)) - first;
  const height = view.scrollHeight;
  const markup = slots.map((s, i) => `<div class="hist-slot" style="height: ${s.getBoundingClientRect().height}px; transform: translateY(${at[i] - first}px)">${s.innerHTML}</div>`).join('');
  const floor = document.createElement('div');
  floor.className = 'bench-floor';
  Object.assign(floor.style, {position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px',
                              overflowY: 'auto', contain: 'strict', zIndex: 5, background: getComputedStyle(document.body).backgroundColor});
  const tall = document.createElement('div');
  Object.assign(tall.style, {position: 'relative', width: '100%', height: height + 'px'});
  const rows = document.createElement('div');
  Object.assign(rows.style, {position: 'absolute', top: '0', left: '0', width: '100%'});
  tall.append(rows);
  floor.append(tall);
  const place = () => {
    rows.style.transform = `translateY(${Math.max(0, Math.min(height - reach, floor.scrollTop - lead))}px)`;
    rows.innerHTML = markup;
  };
  place();
  floor.addEventListener('scroll', place, {passive: true});
  view.closest('.history-page').append(floor);
  let last = null, steps = 0;
  const gaps = [];
  const tick = (now) => {
    if (last !== null) gaps.push(now - last);
    last = now;
    if (floor.scrollTop + floor.clientHeight >= floor.scrollHeight - 1 || steps > 5000) {
      floor.remove();
      const sorted = [...gaps].sort((a, b) => a - b);
      return done({ longest: sorted[sorted.length - 1], median: sorted[sorted.length >> 1], p99: sorted[Math.floor(sorted.length * 0.99)],
                    over50: gaps.filter((g) => g > 50).length, steps, rows: slots.length, height });
    }
    floor.scrollTop += floor.clientHeight;
    steps++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(() => requestAnimationFrame(tick));
  } catch (e) { done({ error: String(e) }); }
});
"""

# Each keystroke, as the Settings search is timed in its window test, in the palette: the hits shown
# when its frame ends are compared with those one frame later, and the same keys typed into the
# bare input are the floor. The shortcut that opens the palette and the Escape that closes it are
# sent by the bench itself and are left out.
TIMING = keystroke_timer(
    "[...document.querySelectorAll('.sp-hit')].map((h) => h.textContent).join('|') + (document.querySelector('.sp-none')?.textContent ?? '')",
    "count: document.querySelectorAll('.sp-hit').length", trusted_only=True, bare_style=", zIndex: 0")

OPEN_PALETTE = "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true}))"


def write_json(path, value, modified_ms=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)
    if modified_ms:
        os.utime(path, (modified_ms / 1000, modified_ms / 1000))


def write_lines(path, lines, modified_ms):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for line in lines:
            f.write(json.dumps(line) + "\n")
    os.utime(path, (modified_ms / 1000, modified_ms / 1000))


def make_folders(base, count):
    """The projects' folders, each with a README."""
    folders = []
    for i in range(count):
        folder = os.path.join(base, f"{WORDS[i % len(WORDS)]}-{i:03d}")
        os.makedirs(folder)
        with open(os.path.join(folder, "README.md"), "w") as f:
            f.write(f"# project {i}\n")
        folders.append(folder)
    return folders


def register_projects(home, folders):
    """The projects' records, one file each where the back end keeps them."""
    now = int(time.time())
    for i, folder in enumerate(folders):
        write_json(os.path.join(home, ".nestrel", "ostley", "projects", f"p{i:03d}.json"), {
            "id": f"p{i:03d}", "name": os.path.basename(folder), "local_path": folder, "setup_commands": [], "secret_names": [],
            "created": now - i, "updated": now - i,
        })


def seed_history(home, folders, count):
    """`count` sessions, a third each of the program's own, Claude Code's and Codex's, round the folders."""
    own = os.path.join(home, ".nestrel", "agent", "sessions")
    for i in range(count):
        folder = folders[i % len(folders)]
        name = os.path.basename(folder)
        when = NOW_MS - 60_000 - i * 97_000
        kind = i % 3
        if kind == 0:
            write_json(os.path.join(own, f"own-{i:05d}.json"), {
                "id": f"own-{i:05d}", "cwd": folder, "project": folder, "model": "stand-in", "createdAt": when, "updatedAt": when,
                "status": "", "messages": [{"role": "user", "content": f"Tidy module {i} of {name}"},
                                           {"role": "assistant", "content": [{"type": "text", "text": f"Tidied module {i}."}]}],
            })
        elif kind == 1:
            write_lines(os.path.join(home, ".claude", "projects", folder.replace("/", "-"), f"claude-{i:05d}.jsonl"), [
                {"cwd": folder, "sessionId": f"claude-{i:05d}", "message": {"role": "user", "content": f"Fix the header of page {i} in {name}"}},
                {"cwd": folder, "message": {"role": "assistant", "content": [{"type": "text", "text": f"Fixed page {i}."}]}},
            ], when)
        else:
            write_lines(os.path.join(home, ".codex", "sessions", "2026", "12", f"{i % 28 + 1:02d}", f"codex-{i:05d}.jsonl"), [
                {"type": "message", "payload": {"role": "user", "content": f"Add a footer to view {i} of {name}", "cwd": folder}},
            ], when)


def spread(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))], ordered[-1]


def figures(values):
    if not values:
        return "none"
    median, p95, worst = spread(values)
    return f"median {median:.1f} ms, 95th percentile {p95:.1f} ms, worst {worst:.1f} ms ({len(values)})"


def type_timed(driver, selector, keys):
    """Types each key on its own, waiting until its frame is timed; answers the keys left untimed."""
    missed = []
    for key in keys:
        count = driver.execute("return window.__keystrokes.length")
        driver.type_into(selector, key)
        if not wait_until(lambda: driver.execute("return window.__keystrokes.length") > count, timeout=10):
            missed.append(key)
    return missed


def open_palette(driver):
    driver.execute(OPEN_PALETTE)
    driver.wait_for("return document.activeElement === document.querySelector('.sp-field')", timeout=10)


def close_palette(driver):
    driver.execute("document.querySelector('.sp-field')?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    driver.wait_for("return !document.querySelector('.search-palette')", timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--sessions", type=int, default=15_000)
    parser.add_argument("--projects", type=int, default=200)
    parser.add_argument("--tasks", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the first render and of the palette's words within the run")
    parser.add_argument("--scrolls", type=int, default=1, help="scrolls from top to bottom within the run")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    # Folders under /tmp count as throwaway runs and are hidden from History: the projects live
    # under /var/tmp.
    base = tempfile.mkdtemp(prefix="ostley-history-bench-", dir="/var/tmp")
    try:
        return run(binary, base, options)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def run(binary, base, options):
    started = time.monotonic()
    folders = make_folders(base, options.projects)
    log_path = os.path.join(tempfile.gettempdir(), f"ostley-history-bench-webdriver-{os.getpid()}.log")
    with road(binary, log_path, "ostley-history-bench-", {"perm": "auto", "safeCopy": False}) as session:
        driver = session.driver
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        driver.command("POST", "/timeouts", {"script": 600_000})
        seed_history(os.environ["HOME"], folders, options.sessions)
        register_projects(os.environ["HOME"], folders)
        driver.reload("Boolean(document.querySelector('.composer-input'))", "location.hash = '#/';", timeout=60)
        tasks = []
        for i in range(options.tasks):
            tasks.append(start_task(driver, f"@stand-in hang {i} {WORDS[i % len(WORDS)]}"))
        seeded = time.monotonic() - started

        # Every page of the history, through "Load older"; the last one's arrival is timed.
        driver.execute(STAMP)
        driver.execute("location.hash = '#/history'")
        driver.wait_for("return Boolean(document.querySelector('.history-page .hist-group'))", timeout=120)
        arrivals = []
        while driver.execute("return Boolean(document.querySelector('.hist-older'))"):
            arrivals.append(driver.execute_async(OLDER, timeout=120))
            if arrivals[-1].get("stuck"):
                raise SystemExit(f"Load older drew nothing: {arrivals[-1]}")
        entries = driver.execute("return [...document.querySelectorAll('.hist-group')].length")
        held = driver.execute_async(HELD, options.sessions, timeout=300)

        enters, helps, scrolls, floors, idles = [], [], [], [], []
        for round_ in range(options.rounds):
            driver.execute("location.hash = '#/'")
            driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
            helps.append(driver.execute_async(ENTER, "#/help", ".help-section", timeout=60)["ms"])
            driver.execute("location.hash = '#/'")
            driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
            enters.append(driver.execute_async(ENTER, "#/history", ".history-page .hist-row", timeout=60)["ms"])
            time.sleep(0.5)
            if round_ < options.scrolls:
                scrolls.append(driver.execute_async(SCROLL, timeout=300))
                floors.append(driver.execute_async(FLOOR_SCROLL, timeout=300))
            idles.append(driver.execute_async(FRAMES_OVER, 2000, timeout=30))
        rows_total = driver.execute("return document.querySelector('.hist-space').style.height")
        driver.execute("location.hash = '#/'")
        driver.wait_for("return document.querySelector('.composer-input')", timeout=30)

        # The palette: one round untimed to warm the page, then rounds of words typed key by key.
        driver.execute(TIMING)
        words = ["cobalt-1", "hang 4", "hist"]
        open_palette(driver)
        missed = type_timed(driver, ".sp-field", list(words[0]))
        close_palette(driver)
        warm = driver.execute("return window.__keystrokes.length")
        load_before = os.getloadavg()
        counts = {}
        for _ in range(options.rounds):
            for word in words:
                open_palette(driver)
                missed += type_timed(driver, ".sp-field", list(word))
                counts[word] = driver.execute("return [...document.querySelectorAll('.sp-hit')].map(h => h.textContent)")
                close_palette(driver)
                driver.execute("document.querySelector('.timing-bare').value = ''")
                missed += type_timed(driver, ".timing-bare", list(word))
        load_after = os.getloadavg()
        timed = driver.execute("window.__stopTiming(); return window.__keystrokes")[warm:]
        # The floor of a key that changes the hits, in the same window: the palette open with the
        # first word's hits, its dialog's area repainted with no script (a key that changes the hits
        # repaints about that much), beside a frame that repaints nothing.
        open_palette(driver)
        driver.type_into(".sp-field", words[0])
        driver.wait_for(f"return document.querySelector('.sp-field').value === {json.dumps(words[0])}", timeout=10)
        dialog = driver.execute("const r = document.querySelector('.sp-dialog').getBoundingClientRect(); "
                                "return [r.x, r.y, r.width, r.height].map(Math.round)")
        floor_empty, floor_dialog = driver.execute_async(REPAINT_FLOOR, [[0, 0, 0, 0], dialog], 25, timeout=120)
        close_palette(driver)

    palette = [k for k in timed if not k["bare"] and k["types"]]
    bare = [k["ms"] for k in timed if k["bare"]]
    late = [k["query"] for k in palette if not k["settled"]]
    changed = [k["ms"] for k in palette if k["changed"]]
    load = os.getloadavg()
    print(f"home: {options.sessions} sessions asked ({held} in history_list's answer), {options.projects} projects, "
          f"{len(tasks)} live tasks of the stand-in (at most four run at once, the others wait for a slot); set up in {seeded:.0f} s")
    print(f"History loaded through {len(arrivals)} pages of \"Load older\" ({entries} folder headings in view; list height {rows_total})")
    if arrivals:
        ms = [a["ms"] for a in arrivals if a["ms"] is not None]
        last = arrivals[-1]
        print(f"  from a page's answer to the end of the frame that draws the longer list: last page "
              f"{'unstamped' if last['ms'] is None else '%.1f ms' % last['ms']} (target: at most 300), all pages {figures(ms)}; "
              f"from the click: last page {last['click']:.0f} ms")
    print(f"first render of History holding every session, from the route's change to the end of its first frame with rows: "
          f"{', '.join(f'{m:.0f}' for m in enters)} ms (target: at most 300); the Help page the same way: {', '.join(f'{m:.0f}' for m in helps)} ms")
    for s in scrolls:
        print(f"scrolled top to bottom in {s['steps']} steps ({s['height']}px{', stalled at %s' % s['top'] if s['stalled'] else ''}): longest frame {s['longest']:.1f} ms (target: none over 50), "
              f"median {s['median']:.1f} ms, 99th percentile {s['p99']:.1f} ms, frames over 50 ms: {s['over50']}")
    for f in floors:
        print(f"  the floor: the {f['rows']} rows it draws at once, as plain markup replaced at each scroll in a box of its place and height ({f['height']}px), "
              f"scrolled the same way in {f['steps']} steps: longest frame {f['longest']:.1f} ms, "
              f"median {f['median']:.1f} ms, 99th percentile {f['p99']:.1f} ms, frames over 50 ms: {f['over50']}")
    print(f"the same window doing nothing for 2 s: longest frame {', '.join('%.1f' % i['longest'] for i in idles)} ms")
    print(f"palette keystrokes, key to the end of the frame that shows the results: {figures([k['ms'] for k in palette])} "
          f"(target: at most 16); those that changed the hits: {figures(changed)}")
    print(f"  the same keys in a bare input: {figures(bare)}")
    print(f"  the floor: repainting the dialog's area ({dialog[2]}×{dialog[3]} px) from a frame's start, no script: median {floor_dialog:.1f} ms; "
          f"a frame that repaints nothing: {floor_empty:.1f} ms")
    print(f"  keystrokes whose results came after their own frame: {late or 'none'}; keys never timed: {missed or 'none'}")
    for word, hits in counts.items():
        print(f"  {word!r} shows {len(hits)} hits: {hits[:3]}")
    print(f"load average: before the palette {load_before[0]:.1f}, after it {load_after[0]:.1f}; at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}"
          f" ({os.cpu_count()} processors)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
