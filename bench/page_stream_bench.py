#!/usr/bin/env python3
"""How the real window keeps up with a busy agent: the stand-in agent writes RATE mixed lines a second
(text, tool calls with long test output, file writes, context reports) for SECONDS seconds through
the real back end, while the task's page is open. The page's frames are timed with
requestAnimationFrame, the transcript is scrolled up and back every two seconds as a reader would,
and a key is typed into the reply box every half second (through the X server, as a keyboard's, or
with --keys webdriver through WebDriver), timed from the moment it is sent to the first frame after
the box took it. The web process's memory is read every second: BEFORE seconds
with the page open before the flood, during it, and AFTER seconds after it. With --gc-log the
JavaScript engine also logs each collection, and the heap it keeps after the latest one is read with
the memory; --collect changes or switches off the page's own collections; --keys off types nothing.
Each text line of the flood says when the agent wrote it; the page notes when each one reached its
script, when it was put in the transcript and the frame that drew it, and the bench prints the lag
from the write to the first frame that showed it in the log, drawn or above the screen in a drawing
of newer lines (median, 99th percentile, worst), for every 10 s of the flood, where it went, and for
the lines drawn in view alone. At the end it checks that the back end kept every line and counts the
text lines the log never held.
Run under Xvfb: bench/page_stream_bench.sh does that.

Usage: page_stream_bench.py <vemra-ostley binary> [--rate N] [--seconds N] [--before N] [--after N]
                            [--delivery NAME] [--gc-log] [--collect off|MiB] [--keys x|webdriver|off]
"""

import argparse
import os
import re
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from page_scripts import FRAMES, KEY_FRAMES  # noqa: E402
from road import road, start_task  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

# Scrolls the transcript up by a screen and answers whether it moved; a log that cannot scroll while
# lines pour in is what a reader would notice first.
SCROLL = """
const log = document.querySelector('.transcript-log');
if (!log || log.scrollHeight <= log.clientHeight) return null;
const before = log.scrollTop;
log.scrollTop = Math.max(0, before - log.clientHeight);
const moved = log.scrollTop !== before;
log.scrollTop = log.scrollHeight;
return moved;
"""

# Scrolls the log to its top as a reader would (a wheel turn, then the scroll), for SPAN to read.
TO_TOP = """
const log = document.querySelector('.transcript-log');
log.dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: -100 }));
log.scrollTop = 0;
"""

# The oldest and the newest flood step the log holds, once it has been scrolled to its top.
SPAN = """
const steps = [...document.querySelectorAll('.transcript-log .msg.agent')]
  .map((entry) => /step (\\d+), written at/.exec(entry.textContent)).filter(Boolean).map((found) => Number(found[1]));
return steps.length ? [Math.min(...steps), window.__lines.newest] : null;
"""

# The page's elements, and those of the transcript, whose count its cap on entries bounds.
NODES = """
return [document.getElementsByTagName('*').length,
        document.querySelector('.transcript-log')?.getElementsByTagName('*').length ?? 0];
"""

# Each text line of the flood says when the agent wrote it ("step N, written at MS"). The page notes,
# in wall-clock milliseconds, when each one reached its script (the window's dispatch entry point,
# kept wrapped however often the page installs it anew), when the transcript first held it (the
# first change of the page after that) and the frame that drew it. Only the transcript's agent
# entries are read, newest first, and only up to the newest step already seen.
# The log draws only the entries in view, and under a busy agent each of its drawings brings many
# lines at once: the older lines of a drawing come into the log with it but are already above the
# screen, so they never reach the DOM. A line is on the page from the first frame whose log ends at
# it or at a newer line; each such line is noted with that frame, the newest line drawn then, and
# whether it was drawn itself. Whether the log still held it then (the log keeps only its newest
# entries) is worked out from the span of lines the log holds, read once the flood is over.
LINES = """
const STAMP = /step (\\d+), written at (\\d+(?:\\.\\d+)?)/;
const wall = () => performance.timeOrigin + performance.now();
const lines = window.__lines = { arrived: new Map(), shown: [], newest: -1, done: null };
const doneText = arguments[0];
let inner = window.__ostley_dispatch;
const wrapped = (name, payload, line) => {
  if (name === 'task-output') {
    const text = line && typeof line === 'object' ? (line.type === 'text' ? line.text : null) : payload?.line;
    const found = typeof text === 'string' && STAMP.exec(text);
    if (found) lines.arrived.set(Number(found[1]), [Number(found[2]), wall()]);
  }
  return inner && inner(name, payload, line);
};
Object.defineProperty(window, '__ostley_dispatch', { configurable: true, get: () => wrapped, set: (next) => { inner = next; } });
let changed = null;
const draw = () => {
  const drawn = wall();
  const at = changed;
  changed = null;
  const entries = document.querySelectorAll('.transcript-log .msg.agent');
  const fresh = [];
  for (let i = entries.length - 1; i >= 0; i--) {
    const text = entries[i].textContent;
    if (lines.done === null && text.includes(doneText)) lines.done = drawn;
    const found = STAMP.exec(text);
    if (!found) continue;
    const step = Number(found[1]);
    if (step <= lines.newest) break;
    fresh.push([step, Number(found[2]), lines.arrived.get(step)?.[1] ?? null, at, drawn]);
  }
  if (!fresh.length) return;
  const newest = lines.newest = fresh[0][0];
  const inView = new Set(fresh.map((row) => row[0]));
  // A line drawn without the page's script having seen it arrive still counts, drawn.
  for (const row of fresh) if (!lines.arrived.has(row[0])) lines.shown.push([...row, newest, true]);
  // Lines come in order, so the map holds them by step: those up to the newest drawn are in the log.
  for (const [step, [written, arrived]] of lines.arrived) {
    if (step > newest) break;
    lines.shown.push([step, written, arrived, at, drawn, newest, inView.has(step)]);
    lines.arrived.delete(step);
  }
};
new MutationObserver(() => {
  if (changed !== null) return;
  changed = wall();
  requestAnimationFrame(draw);
}).observe(document.body, { childList: true, subtree: true, characterData: true });
"""


def web_process(app_pid):
    """The app's largest web process: its pid and its resident memory in KiB."""
    best = (None, 0)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/comm") as f:
                comm = f.read().strip()
            if parent != app_pid or not comm.startswith("WebKitWebProces"):
                continue
            with open(f"/proc/{entry}/status") as f:
                rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
            if rss > best[1]:
                best = (int(entry), rss)
        except (OSError, ValueError, StopIteration):
            pass
    return best


def private_mib(pid):
    """The web process's private memory (what WebKit's own memory limits count), in MiB."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return sum(int(line.split()[1]) for line in f if line.startswith(("Private_Clean:", "Private_Dirty:"))) / 1024
    except (OSError, ValueError):
        return 0


# One line of the engine's collection log ends with the heap it kept, such as "=> 27.53MB, 3.1ms]"
# or "=> 28192kb, 3.1ms]".
GC_KEPT = re.compile(r"=> ([0-9.]+)\s*(kb|KB|MB|mb)")


class Sampler(threading.Thread):
    """Reads the web process's memory (and the engine's heap, from its log) once a second."""

    def __init__(self, pid, gc_log):
        super().__init__(daemon=True)
        self.pid, self.gc_log = pid, gc_log
        self.samples = []  # (seconds since start, RSS MiB, JS heap MiB or None, private MiB)
        self.heap = None
        self.stopped = threading.Event()
        self.started = time.monotonic()

    def read_heap(self, log):
        if not log:
            return
        for line in log.read().decode(errors="replace").splitlines():
            found = GC_KEPT.search(line)
            if found:
                value = float(found.group(1))
                self.heap = value / 1024 if found.group(2).lower() == "kb" else value

    def run(self):
        log = open(self.gc_log, "rb") if self.gc_log else None
        tick = self.started
        while not self.stopped.is_set():
            self.read_heap(log)
            pid, rss = web_process(self.pid)
            self.samples.append((time.monotonic() - self.started, rss / 1024, self.heap, private_mib(pid) if pid else 0))
            tick += 1
            self.stopped.wait(max(0, tick - time.monotonic()))

    def between(self, start, end):
        return [s for s in self.samples if start <= s[0] + self.started < end]

    def at(self, when):
        """The first sample taken at or after the given moment."""
        return next((s for s in self.samples if s[0] + self.started >= when), None)


class XKeys:
    """Presses a key the way a user's keyboard does: through the X server (its test extension), to
    the window under the pointer, and from there through the program's own window to the page.
    WebDriver's key events are made inside the program and are preceded by scripts of its own in
    the page, which wait behind the page's work as no real key does."""

    def __init__(self):
        import ctypes
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display for the keys")
        self.code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"k"))

    def point_at(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def press(self):
        self.xtst.XTestFakeKeyEvent(self.display, self.code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, self.code, 0, 0)
        self.x11.XFlush(self.display)


def type_key(driver, element, before, x_keys):
    """Types one key into the reply box; answers the milliseconds from sending it to the frame that
    drew it and how they split (to the key event's time stamp, from there to the page's handler, from
    there to the frame), or None when the box did not take it in time."""
    # A key given up on may still be drawn later: the count is read again before each key.
    before = driver.execute("return window.__keys.length")
    sent = time.time() * 1000
    if x_keys:
        x_keys.press()
    else:
        driver.command("POST", f"/element/{element}/value", {"text": "k"})
    # A key the box has not drawn in 2 s is lost: the box closes with the agent.
    drawn = driver.wait_for(f"return window.__keys.length > {before} && window.__keys[{before}]", timeout=2, interval=0.02)
    if not drawn:
        return None
    stamps = driver.execute(f"return window.__keyStamps[{before}] ?? null")
    if not stamps:
        return drawn - sent, None
    # An X key's time stamp is the X server's own time, not the page's clock.
    made = None if x_keys else stamps[0]
    return drawn - sent, (made and made - sent, made and stamps[1] - made, drawn - stamps[1])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))] if ordered else 0


def split_figures(splits):
    parts = [[s[i] for s in splits if s and s[i] is not None] for i in range(3)]
    names = ("to the key event", "from there to the page's script", "from the page's script to the frame")
    return "; ".join(f"{name} median {statistics.median(p):.0f} ms, 99th percentile {percentile(p, 0.99):.0f} ms"
                     for name, p in zip(names, parts) if p) or "no stamps"


def key_figures(values):
    if not values:
        return "none taken"
    return (f"{len(values)} keys, median {statistics.median(values):.0f} ms, 99th percentile "
            f"{percentile(values, 0.99):.0f} ms, worst {max(values):.0f} ms")


def lag_line(name, values, target=None):
    if not values:
        return f"{name}: none"
    return (f"{name}: median {statistics.median(values):.0f} ms, 99th percentile {percentile(values, 0.99):.0f} ms, "
            f"worst {max(values):.0f} ms" + (f" (target: 99th percentile at most {target:.0f} ms)" if target else ""))


def lag_figures(shown, span, total, done_drawn, rate):
    """The lag from the agent's write of each text line to the first frame that showed it in the log
    (drawn in view, or above the screen in a drawing that ended at a newer line), in all and for every
    10 s of the flood, where it went, and the lag of the lines drawn in view alone."""
    expected = len(range(0, total, 6))
    drawn = [row for row in shown if row[6]]
    target = 1000 if rate <= 200 else 2000
    # The log holds the lines of the last `held` steps: an older line in a drawing had already left it.
    held = span[1] - span[0] + 1 if span else None
    on_page = [row for row in shown if held is None or row[5] - row[0] < held]
    print(f"text lines in the log: {len(on_page)} of {expected}, {len(drawn)} of them drawn in view; "
          f"never in the log: {expected - len(on_page)}"
          + (f" ({len(shown) - len(on_page)} of them gone from it before a drawing, which holds the last {held} steps)" if held else
             " (the span the log holds could not be read)"))
    if not on_page:
        return
    lag = [row[4] - row[1] for row in on_page]
    print(lag_line("write to the first frame that showed it", lag, target))
    first = min(row[1] for row in on_page)
    buckets = {}
    for row, value in zip(on_page, lag):
        buckets.setdefault(int((row[1] - first) // 10000), []).append(value)
    for bucket in sorted(buckets):
        print("  " + lag_line(f"written {bucket * 10}-{bucket * 10 + 10} s into the flood ({len(buckets[bucket])} lines)", buckets[bucket]))
    staged = [row for row in on_page if row[2] is not None and row[3] is not None]
    print("  where it went: " + "; ".join(lag_line(name, [part(row) for row in staged]) for name, part in (
        ("write to the page's script (the tail, the shell's queue, the delivery)", lambda r: r[2] - r[1]),
        ("to the transcript (the task store's batching, the log's drawing)", lambda r: max(0, r[3] - r[2])),
        ("to the frame", lambda r: r[4] - max(r[3], r[2])))))
    if drawn:
        print("  " + lag_line("the lines drawn in view alone", [row[4] - row[1] for row in drawn]))
        last = max(drawn)
        print(f"the page drew the last flood line {(last[4] - last[1]) / 1000:.2f} s after the agent wrote it"
              + (f", and the end {(done_drawn - last[1]) / 1000:.2f} s after" if done_drawn else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rate", type=int, default=2000)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--before", type=int, default=30, help="seconds with the page open before the flood")
    parser.add_argument("--after", type=int, default=120, help="seconds the memory is read after the flood")
    parser.add_argument("--delivery", help="how the back end hands event batches to the page (OSTLEY_EVENT_DELIVERY)")
    parser.add_argument("--gc-log", action="store_true", help="read the JavaScript heap from the engine's collection log")
    parser.add_argument("--keys", choices=("x", "webdriver", "off"), default="x",
                        help="how the keys are typed: through the X server (a user's keys) or WebDriver's, or not at all")
    parser.add_argument("--collect", help="'off', or the megabytes of batches between two of the page's collections (OSTLEY_PAGE_COLLECT)")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    total = options.rate * options.seconds
    if options.delivery:
        os.environ["OSTLEY_EVENT_DELIVERY"] = options.delivery
    if options.gc_log:
        os.environ["JSC_logGC"] = "1"
    if options.collect:
        os.environ["OSTLEY_PAGE_COLLECT"] = options.collect
    log_path = os.path.join(tempfile.gettempdir(), f"ostley-stream-bench-webdriver-{os.getpid()}.log")

    failed = False
    keys = {"before": [], "flood": []}
    splits = {"before": [], "flood": []}
    lost_keys = 0
    with road(binary, log_path, "ostley-stream-bench-", {"perm": "auto", "safeCopy": False}) as session:
        driver = session.driver
        # The page counts the components React draws once this switch is on when it starts.
        driver.execute("localStorage.setItem('ostley.render-count', 'on'); location.reload()")
        driver.wait_for("return document.querySelector('.composer-input') && window.__ostley_renders", timeout=30)
        task_id = start_task(driver, f"@stand-in flood {options.rate} {options.seconds} {options.before}")
        driver.wait_for("return document.querySelector('.reply-input:not([disabled])')", timeout=60)
        driver.execute(FRAMES)
        driver.execute(KEY_FRAMES, ".reply-input", True)
        done_text = f"flood done: {total} lines"
        driver.execute(LINES, done_text)
        found = driver.command("POST", "/element", {"using": "css selector", "value": ".reply-input"})
        element = next(iter(found.values()))
        x_keys = None
        if options.keys == "x":
            x_keys = XKeys()
            box = driver.execute("const b = document.querySelector('.reply-input').getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]")
            x_keys.point_at(int(box[0]), int(box[1]))
            driver.command("POST", f"/element/{element}/click", {})
        sampler = Sampler(driver.program_pid(), log_path if options.gc_log else None)
        sampler.start()

        def key(phase):
            nonlocal lost_keys
            if options.keys == "off":
                return
            try:
                took = type_key(driver, element, sum(len(v) for v in keys.values()) + lost_keys, x_keys)
            except WebDriverError:
                return  # the agent has ended and the reply box with it
            if took is None:
                lost_keys += 1
            else:
                keys[phase].append(took[0])
                splits[phase].append(took[1])

        # With the page open and the agent waiting: the figures the flood is measured against.
        flood_start = None
        while flood_start is None:
            key("before")
            if driver.execute("return Boolean(document.querySelector('.tools-group'))"):
                flood_start = time.monotonic()
            elif time.monotonic() - sampler.started > options.before + 60:
                raise SystemExit("the flood never began")
            time.sleep(0.5)

        nodes = {"before": driver.execute(NODES)}
        drawn_start = driver.execute("return [window.__ostley_renders.components, window.__ostley_renders.commits, window.__frames.length]")
        scrolls = []
        deadline = flood_start + options.seconds * 5 + 60
        next_check = flood_start
        while True:
            # The end first: once the page has drawn it, the agent has ended and its reply box with it.
            if driver.execute("return window.__lines.done !== null"):
                break
            now = time.monotonic()
            key("flood")
            if now >= next_check:
                next_check += 2
                moved = driver.execute(SCROLL)
                if moved is not None:
                    scrolls.append(moved)
            if now > deadline:
                last = driver.execute("return document.querySelector('.transcript-log')?.lastElementChild?.textContent.slice(0, 200)")
                print(f"the page never showed {done_text!r}; its log ends with {last!r}", file=sys.stderr)
                failed = True
                break
            time.sleep(0.5)
        flood_end = time.monotonic()
        drawn_end = driver.execute("return [window.__ostley_renders.components, window.__ostley_renders.commits, window.__frames.length]")
        nodes["end of the flood"] = driver.execute(NODES)
        shown_lines = driver.execute("return window.__lines.shown")
        done_drawn = driver.execute("return window.__lines.done")
        took = flood_end - flood_start
        frames = driver.execute("return window.__frames")[1:]
        # The agent has ended, and the reply box with it: from here on only the memory is read.
        time.sleep(max(0, flood_end + options.after - time.monotonic()))
        sampler.stopped.set()
        sampler.join()
        driver.execute(TO_TOP)
        time.sleep(1)
        span = driver.execute(SPAN)
        # Only the count comes back: the saved lines themselves are far too many to pass over. The
        # page still reads them all, so this comes after the memory is read.
        kept = driver.execute_async("""
          const done = arguments[arguments.length - 1];
          window.__ostley_post({cmd: 'task_view', args: {taskId: arguments[0]}})
            .then(t => done(JSON.parse(t).next_seq), e => done('error: ' + e));
        """, task_id, timeout=120)

    frames.sort()
    p99 = percentile(frames, 0.99)
    slow = sum(1 for f in frames if f > 50)
    before = [s[1] for s in sampler.between(flood_start - 10, flood_start)] or [sampler.samples[0][1]]
    base = statistics.median(before)
    during = sampler.between(flood_start, flood_end)
    peak = max((s[1] for s in during), default=0)
    print(f"load: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}; delivery: {options.delivery or 'default'}; "
          f"page collections: {options.collect or 'default'}; keys: {options.keys}")
    print(f"lines: {total} ({options.rate}/s for {options.seconds}s); the bench saw the page draw the end {took:.1f} s after the flood's first lines")
    lag_figures(shown_lines, span, total, done_drawn, options.rate)
    print(f"frames: {len(frames)}, median {statistics.median(frames):.1f} ms, 99th percentile {p99:.1f} ms, "
          f"worst {frames[-1]:.1f} ms, {slow} over 50 ms ({100 * (len(frames) - slow) / max(1, len(frames)):.1f} % under 50 ms)")
    flood_frames = max(1, drawn_end[2] - drawn_start[2])
    print(f"components drawn under the flood: {drawn_end[0] - drawn_start[0]} in {drawn_end[1] - drawn_start[1]} commits and "
          f"{flood_frames} frames, {(drawn_end[0] - drawn_start[0]) / flood_frames:.1f} a frame")
    print(f"transcript scrolled on {sum(scrolls)} of {len(scrolls)} tries")
    after = {t: sampler.at(flood_end + t) for t in (10, 30, 60, 120) if t <= options.after}
    print(f"web process memory (MiB): before {base:.0f}, peak during the flood {peak:.0f} (target: at most 400), "
          + ", ".join(f"{t} s after {s[1]:.0f}" for t, s in after.items() if s)
          + (f"; 30 s after / before = {after[30][1] / base:.2f} (target: at most 1.3)" if after.get(30) else ""))
    heap = [(s[0], s[2]) for s in sampler.samples if s[2] is not None]
    if heap:
        at = lambda when: next((h for t, h in heap if t + sampler.started >= when), None)  # noqa: E731
        figures = {"before": at(flood_start - 1), "peak during": max((h for t, h in heap if flood_start <= t + sampler.started < flood_end), default=None),
                   "30 s after": at(flood_end + 30)}
        print("JavaScript heap after the latest collection (MiB): "
              + ", ".join(f"{name} {value:.0f}" for name, value in figures.items() if value is not None))
    print("web process memory every 5 s (MiB): " + ", ".join(f"{s[1]:.0f}" for s in sampler.samples[::5]))
    print("  of which private: " + ", ".join(f"{s[3]:.0f}" for s in sampler.samples[::5]))
    print(f"keystroke to frame, no flood: {key_figures(keys['before'])}")
    print(f"  {split_figures(splits['before'])}")
    print(f"keystroke to frame, under the flood: {key_figures(keys['flood'])}")
    print(f"  {split_figures(splits['flood'])}")
    if keys["before"] and keys["flood"]:
        quiet, busy = keys["before"], keys["flood"]
        print(f"  under the flood / no flood: median {statistics.median(busy) / statistics.median(quiet):.2f} (target: at most 1.5), "
              f"99th percentile {percentile(busy, 0.99) / percentile(quiet, 0.99):.2f} (target: at most 3)")
    print(f"keys never drawn: {lost_keys}")
    print("page elements (all, in the transcript): " + ", ".join(f"{k} {v[0]}, {v[1]}" for k, v in nodes.items()))
    print(f"lines the back end numbered for the task: {kept} (the agent wrote {total} flood lines and its own few)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
