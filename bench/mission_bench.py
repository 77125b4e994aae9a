#!/usr/bin/env python3
"""How Mission Control keeps up with many busy agents: TILES tasks are started through the home
composer; STREAMS of them are stand-in agents that write RATE mixed lines a second for SECONDS
seconds through the real back end (the others wait for an agent slot: the machine-wide slots admit
at most four agents at once), while Mission Control shows every tile. The page's frames are timed
with requestAnimationFrame, the web process's memory is read every second, and, unless --keys off,
a key is typed into the first streaming tile's reply field every half second (through the X
server, as a keyboard's), timed from the moment it is sent to the first frame after the field took
it, both before the flood and under it. At the end it checks that the back end kept every line of
every streaming task. With --floor the page leaves the agents' lines out but their last (it still
receives and parses every batch), which gives the same figures for the agents, the back end and the
engine alone. Run under Xvfb: bench/mission_bench.sh does that.

Usage: mission_bench.py <vemra-ostley binary> [--tiles N] [--streams N] [--rate N] [--seconds N]
                        [--before N] [--after N] [--keys x|off] [--gc-log] [--floor]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from page_scripts import FRAMES, IGNORE_LINES, KEY_FRAMES  # noqa: E402
from page_stream_bench import Sampler, XKeys, key_figures, percentile  # noqa: E402
from road import road, start_task  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

FIELD = ".mc-tile[data-id='{}'] .mc-reply-input"

def type_key(driver, before, x_keys):
    sent = time.time() * 1000
    x_keys.press()
    drawn = driver.wait_for(f"return window.__keys.length > {before} && window.__keys[{before}]", timeout=20, interval=0.02)
    return drawn - sent if drawn else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--tiles", type=int, default=24)
    parser.add_argument("--streams", type=int, default=4, help="how many of the tasks stream (the slots admit four agents at once)")
    parser.add_argument("--rate", type=int, default=600, help="lines a second of each streaming task")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--before", type=int, default=20, help="seconds with Mission Control open before the flood")
    parser.add_argument("--after", type=int, default=30, help="seconds the memory is read after the flood")
    parser.add_argument("--keys", choices=("x", "off"), default="x")
    parser.add_argument("--gc-log", action="store_true", help="read the JavaScript heap from the engine's collection log")
    parser.add_argument("--floor", action="store_true", help="the page leaves the agents' lines out")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    if options.gc_log:
        os.environ["JSC_logGC"] = "1"
    log_path = os.path.join(tempfile.gettempdir(), f"ostley-mission-bench-webdriver-{os.getpid()}.log")
    keys = {"before": [], "flood": []}
    lost = 0
    with road(binary, log_path, "ostley-mission-bench-", {"perm": "auto", "safeCopy": False}) as session:
        driver = session.driver
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        # The streams wait until every tile is on screen and the quiet figures are taken.
        started = time.monotonic()
        setup = options.tiles * 2 + 10
        streams = []
        for i in range(options.tiles):
            if i < options.streams:
                wait = max(1, round(started + setup + options.before - time.monotonic()))
                streams.append(start_task(driver, f"@stand-in flood {options.rate} {options.seconds} {wait} {i}"))
            else:
                start_task(driver, f"@stand-in hang {i}")
        flood_at = started + setup + options.before
        driver.execute("document.querySelector('.side-mission').click()")
        driver.wait_for(f"return document.querySelectorAll('.mc-tile').length === {options.tiles}", timeout=60)
        field = FIELD.format(streams[0])
        driver.wait_for(f"return document.querySelector({field!r})", timeout=60)
        if options.floor:
            driver.execute(IGNORE_LINES)
        driver.execute(FRAMES)
        driver.execute(KEY_FRAMES, field, False)
        x_keys = None
        if options.keys == "x":
            x_keys = XKeys()
            box = driver.execute(f"const b = document.querySelector({field!r}).getBoundingClientRect(); return [b.x + b.width / 2, b.y + b.height / 2]")
            x_keys.point_at(int(box[0]), int(box[1]))
            driver.execute(f"document.querySelector({field!r}).focus()")
        sampler = Sampler(driver.program_pid(), log_path if options.gc_log else None)
        sampler.start()

        def key(phase):
            nonlocal lost
            if not x_keys:
                return
            try:
                took = type_key(driver, sum(len(v) for v in keys.values()) + lost, x_keys)
            except WebDriverError:
                took = None
            if took is None:
                lost += 1
            else:
                keys[phase].append(took)

        while time.monotonic() < flood_at:
            key("before")
            time.sleep(0.5)
        frames_before = driver.execute("return window.__frames.length")
        done = f"flood done: {options.rate * options.seconds} lines"
        deadline = flood_at + options.seconds * 3 + 60
        # The end is looked for before each key: a key typed as the first task's agent ends can go
        # unanswered, and its wait would count as the flood's.
        while time.monotonic() < deadline:
            finished = driver.execute("""return [...document.querySelectorAll('.mc-tile')]
              .filter(t => t.textContent.includes(arguments[0])).length""", done)
            if finished >= len(streams):
                break
            key("flood")
            time.sleep(0.5)
        flood_end = time.monotonic()
        frames = driver.execute("return window.__frames")[max(1, frames_before):]
        time.sleep(options.after)
        sampler.stopped.set()
        sampler.join()
        kept = [driver.execute_async("""
          const done = arguments[arguments.length - 1];
          window.__ostley_post({cmd: 'task_view', args: {taskId: arguments[0]}})
            .then(t => done(JSON.parse(t).next_seq), e => done('error: ' + e));""", t, timeout=120) for t in streams]

    frames.sort()
    flood = sampler.between(flood_at, flood_end)
    settled = [s[1] for s in flood if s[0] + sampler.started >= flood_at + 20]
    load = os.getloadavg()
    print(f"load: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; keys: {options.keys}"
          + ("; the floor: the page leaves the agents' lines out" if options.floor else ""))
    print(f"tiles: {options.tiles}, streaming: {len(streams)} at {options.rate} lines/s each for {options.seconds} s "
          f"({len(streams) * options.rate} lines/s in all); the flood took {flood_end - flood_at:.1f} s to show its last lines")
    print(f"frames under the flood: {len(frames)}, median {statistics.median(frames):.1f} ms (target: at most 16), "
          f"99th percentile {percentile(frames, 0.99):.1f} ms (target: at most 50), worst {frames[-1]:.1f} ms")
    peak = max((s[1] for s in flood), default=0)
    print(f"web process memory (MiB): peak under the flood {peak:.0f} (target: at most 400); after the first 20 s "
          f"from {min(settled, default=0):.0f} to {max(settled, default=0):.0f} (flat: the spread "
          f"{(max(settled, default=0) - min(settled, default=0)):.0f})")
    print("web process memory every 5 s (MiB): " + ", ".join(f"{s[1]:.0f}" for s in sampler.samples[::5]))
    if options.gc_log:
        print("JavaScript heap after the latest collection every 5 s (MiB): "
              + ", ".join("-" if s[2] is None else f"{s[2]:.0f}" for s in sampler.samples[::5]))
    if x_keys:
        print(f"keystroke to frame, before the flood: {key_figures(keys['before'])}")
        print(f"keystroke to frame, under the flood: {key_figures(keys['flood'])}")
        if keys["before"] and keys["flood"]:
            ratio = statistics.median(keys["flood"]) / statistics.median(keys["before"])
            print(f"  under the flood / before: median {ratio:.2f} (target: at most 1.5)")
        print(f"keys never drawn: {lost}")
    print(f"lines the back end numbered per streaming task: {kept} (each agent wrote {options.rate * options.seconds} flood lines and its own few)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
