#!/usr/bin/env python3
"""How Explore's file viewer copes with big files in the real window, through the real back end: a
5 MB log (more than the viewer reads, so it is shown cut, and plain) and two scripts of 190 kB and
400 kB (highlighted as their lines come into view). For each, from the click on its row: the time to
the frame that draws its first lines, and the longest frame in the two seconds after the click; then
the longest frame while the 5 MB file's view is scrolled from top to bottom, a screenful a frame,
beside its floors: the same lines as one plain block of text scrolled the same way, the same lines
drawn afresh at each step as one plain block (what laying out and painting a new screenful of text
costs, which a view that draws only its rows in view pays at each step), and the same window doing
nothing. Frames are timed with requestAnimationFrame in the page. Run under Xvfb: bench/explore_viewer_bench.sh does that.

Usage: explore_viewer_bench.py <vemra-ostley binary> [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from page_scripts import FRAMES_OVER  # noqa: E402
from road import road  # noqa: E402

# Clicks the row and watches the frames: answers the time to the first frame with lines drawn and
# the longest gap between frames over `watch` milliseconds.
OPEN = """
const [name, watch, done] = arguments;
const row = [...document.querySelectorAll('.ex-entry')].find((b) => b.textContent === name);
const frames = [];
let drawn = null;
const start = performance.now();
const tick = (now) => {
  frames.push(now);
  if (drawn === null && document.querySelector('.ex-path')?.textContent === name && document.querySelector('.ex-line')) drawn = now - start;
  if (now - start < watch) requestAnimationFrame(tick);
  else {
    let longest = 0;
    for (let i = 1; i < frames.length; i++) longest = Math.max(longest, frames[i] - frames[i - 1]);
    longest = Math.max(longest, frames[0] - start);
    done({ drawn, longest, lines: document.querySelectorAll('.ex-line').length, truncated: Boolean(document.querySelector('.ex-truncated')) });
  }
};
requestAnimationFrame(tick);
row.click();
"""

# The 5 MB file's read alone: the round trip through the back end and the bridge, and the page's parse
# of the answer.
READ = """
const [root, done] = arguments;
const start = performance.now();
window.__ostley_post({ cmd: 'project_file', args: { root, rel: 'big.log' } }).then((text) => {
  const answered = performance.now();
  const value = JSON.parse(text);
  done({ read: answered - start, parse: performance.now() - answered, bytes: value.text.length });
});
"""

# Scrolls the viewer from top to bottom, a screenful a frame, and answers the longest frame.
SCROLL = """
const done = arguments[0];
const view = document.querySelector('.ex-source');
view.scrollTop = 0;
let last = null, longest = 0, steps = 0;
const tick = (now) => {
  if (last !== null) longest = Math.max(longest, now - last);
  last = now;
  if (view.scrollTop + view.clientHeight >= view.scrollHeight - 1) return done({ longest, steps, height: view.scrollHeight });
  view.scrollTop += view.clientHeight;
  steps++;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


# Scrolls a floor's box a screenful a frame to its end, after three frames to settle, then removes
# it and answers its longest frame and its steps. Shared by the two floors' scripts.
SCROLL_TO_END = """
const scrollToEnd = (floor, answer) => {
  let last = null, longest = 0, steps = 0, settle = 3;
  const tick = (now) => {
    if (settle > 0) { settle--; return requestAnimationFrame(tick); }
    if (last !== null) longest = Math.max(longest, now - last);
    last = now;
    if (floor.scrollTop + floor.clientHeight >= floor.scrollHeight - 1) {
      floor.remove();
      return answer({ longest, steps });
    }
    floor.scrollTop += floor.clientHeight;
    steps++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};
"""

# The floor of the scroll: the same lines in one plain block of text, in a box of the viewer's size,
# font and place, scrolled the same way. No script runs at its frames, so each is what drawing a new
# screenful of text costs this machine's window.
FLOOR = """
const [root, done] = arguments;
window.__ostley_post({ cmd: 'project_file', args: { root, rel: 'big.log' } }).then((answer) => {
  const source = document.querySelector('.ex-source');
  const box = source.getBoundingClientRect();
  const floor = document.createElement('pre');
  Object.assign(floor.style, {
    position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px',
    margin: '0', overflow: 'auto', font: getComputedStyle(source).font, lineHeight: '20px', zIndex: '10',
    background: getComputedStyle(source.closest('.ex-viewer')).backgroundColor, color: getComputedStyle(source).color,
  });
  floor.textContent = JSON.parse(answer).text;
  document.body.append(floor);
  scrollToEnd(floor, (figures) => done(figures));
});
"""

# The second floor: the screenful in view, numbered as the viewer numbers it, drawn afresh at each
# step as one plain block of text in a box of the viewer's size, font and place, over a space of the
# whole file's height. Its script only cuts the lines out of the text; the rest of each frame is the
# layout and paint of a new screenful.
FRESH_FLOOR = """
const [root, done] = arguments;
window.__ostley_post({ cmd: 'project_file', args: { root, rel: 'big.log' } }).then((answer) => {
  const source = document.querySelector('.ex-source');
  const box = source.getBoundingClientRect();
  const lines = JSON.parse(answer).text.split('\\n');
  const floor = document.createElement('div');
  Object.assign(floor.style, {
    position: 'fixed', left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px',
    overflow: 'auto', font: getComputedStyle(source).font, lineHeight: '20px', zIndex: '10',
    background: getComputedStyle(source.closest('.ex-viewer')).backgroundColor, color: getComputedStyle(source).color,
  });
  const space = document.createElement('div');
  Object.assign(space.style, { position: 'relative', height: lines.length * 20 + 'px' });
  const block = document.createElement('pre');
  Object.assign(block.style, { position: 'absolute', left: '0', top: '0', margin: '0', font: 'inherit' });
  space.append(block);
  floor.append(space);
  document.body.append(floor);
  const rows = document.querySelectorAll('.ex-line').length;
  const fill = () => {
    const first = Math.floor(floor.scrollTop / 20);
    block.style.top = first * 20 + 'px';
    block.textContent = lines.slice(first, first + rows).map((line, i) => String(first + i + 1).padStart(5) + '  ' + line).join('\\n');
  };
  floor.addEventListener('scroll', fill);
  fill();
  scrollToEnd(floor, (figures) => done({ ...figures, rows }));
});
"""


def seed(project):
    with open(os.path.join(project, "big.log"), "w") as f:
        line = "2026-12-17T09:00:00Z info request served in 12 ms from the cache of the greeting service\n"
        f.write(line * (5 * 1024 * 1024 // len(line) + 1))
    for name, size in (("mid.js", 190_000), ("large.js", 400_000)):
        with open(os.path.join(project, name), "w") as f:
            body, n = [], 0
            while sum(len(b) for b in body) < size:
                body.append(f"/* step {n} */ export function step{n}(value) {{ return value * {n} + \"{n}\".length; }}\n")
                n += 1
            f.write("".join(body))


def summary(values):
    return f"median {statistics.median(values):.0f} ms, max {max(values):.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    with road(binary, os.path.join(tempfile.gettempdir(), "ostley-explore-bench-webdriver.log"), "ostley-explore-bench-",
              {"explore": True, "perm": "auto", "safeCopy": False}) as session:
        driver, project = session.driver, session.project
        seed(project)
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        results = {name: [] for name in ("big.log", "mid.js", "large.js")}
        scrolls, floors, fresh, reads, idles = [], [], [], [], []
        for _ in range(options.runs):
            driver.execute("location.hash = '#/'")
            driver.wait_for("return document.querySelector('.composer-input')", timeout=30)
            driver.execute("location.hash = arguments[0]", "#/project/" + urllib.parse.quote(project, safe="") + "/explore")
            driver.wait_for("return [...document.querySelectorAll('.ex-entry')].some(b => b.textContent === 'big.log')", timeout=30)
            for name in results:
                results[name].append(driver.execute_async(OPEN, name, 2000, timeout=30))
            driver.execute_async(OPEN, "big.log", 1000, timeout=30)
            scrolls.append(driver.execute_async(SCROLL, timeout=120))
            floors.append(driver.execute_async(SCROLL_TO_END + FLOOR, project, timeout=120))
            fresh.append(driver.execute_async(SCROLL_TO_END + FRESH_FLOOR, project, timeout=120))
            reads.append(driver.execute_async(READ, project, timeout=60))
            # The longest frame of the same window over two seconds in which the page does nothing:
            # what the machine's load alone costs a frame.
            idles.append(driver.execute_async(FRAMES_OVER, 2000, timeout=30))
        load = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
        for name, runs in results.items():
            cut = "cut, with the note" if all(r["truncated"] for r in runs) else "whole"
            print(f"{name} ({cut}): first lines drawn {summary([r['drawn'] for r in runs])}; "
                  f"longest frame in the 2 s after the click {summary([r['longest'] for r in runs])} (target: none over 100 ms)")
        print(f"big.log scrolled top to bottom in {scrolls[0]['steps']} steps: longest frame {summary([s['longest'] for s in scrolls])} (target: none over 100 ms)")
        print(f"the floor, the same lines as one plain block of text scrolled the same way in {floors[0]['steps']} steps: "
              f"longest frame {summary([f['longest'] for f in floors])}")
        print(f"the floor of a new screenful, its {fresh[0]['rows']} lines numbered and drawn afresh as one plain block at each of {fresh[0]['steps']} steps: "
              f"longest frame {summary([f['longest'] for f in fresh])}")
        print(f"big.log read alone ({reads[0]['bytes']} characters shown): back end and bridge {summary([r['read'] for r in reads])}; "
              f"the page's parse {summary([r['parse'] for r in reads])}")
        print(f"the same window doing nothing for 2 s: longest frame {summary([i['longest'] for i in idles])}")
        print("load: " + load)
    return 0


if __name__ == "__main__":
    sys.exit(main())
