#!/usr/bin/env python3
"""How the classic task board keeps up with the window bench's flood: the main window is switched
to the classic layout, TASKS tasks are started from the board's landing in one project folder;
STREAMS of them are stand-in agents that write RATE mixed lines a second for SECONDS seconds
through the real back end (the others wait for an agent slot), while the board shows the card of
the first streaming task with its Chat tab (or, with --view tiles, the tiles of every task). The
page's frames are timed with requestAnimationFrame before and under the flood. Before the tasks
start, the switch between the layouts is timed, from the layout's change to the first frame that
shows the other layout, ROUNDS times each way. Run under Xvfb: bench/classic_bench.sh does that.

Usage: classic_bench.py <vemra-ostley binary> [--tasks N] [--streams N] [--rate N] [--seconds N]
                        [--before N] [--view card|tiles] [--rounds N]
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
from harness import set_input  # noqa: E402
from page_scripts import FRAMES  # noqa: E402
from page_stream_bench import percentile  # noqa: E402
from classic_e2e import SWITCH  # noqa: E402
from road import road  # noqa: E402


def start_on_board(driver, prompt, first):
    """Starts a task from the board's landing (opened with "＋ New session" once the folder has tasks)."""
    if not first:
        driver.execute("[...document.querySelectorAll('.cb-newsession')].find(Boolean)?.click()")
    driver.wait_for("return document.querySelector('.cb-prompt textarea')", timeout=20)
    set_input(driver, ".cb-prompt textarea", prompt)
    driver.wait_for("return !document.querySelector('.cb-run').disabled")
    before = driver.execute("return document.querySelectorAll('.cb-session').length")
    driver.execute("document.querySelector('.cb-run').click()")
    driver.wait_for(f"return document.querySelectorAll('.cb-session').length > {before}", timeout=20)
    return driver.execute("return document.querySelector('.cb-session.on .cb-session-prompt')?.textContent")


def figures(frames):
    frames = sorted(frames)
    if not frames:
        return "no frames"
    under = sum(1 for f in frames if f < 50) / len(frames) * 100
    return (f"{len(frames)} frames, median {statistics.median(frames):.1f} ms, 99th percentile {percentile(frames, 0.99):.1f} ms, "
            f"99.5th percentile {percentile(frames, 0.995):.1f} ms, worst {frames[-1]:.1f} ms; under 50 ms: {under:.2f} % (target: at least 99.5)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--tasks", type=int, default=24)
    parser.add_argument("--streams", type=int, default=4, help="how many of the tasks stream (the slots admit four agents at once)")
    parser.add_argument("--rate", type=int, default=600, help="lines a second of each streaming task")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--before", type=int, default=15, help="seconds the board is timed before the flood")
    parser.add_argument("--view", choices=("card", "tiles"), default="card")
    parser.add_argument("--rounds", type=int, default=5, help="switches timed each way")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    log_path = os.path.join(tempfile.gettempdir(), f"ostley-classic-bench-webdriver-{os.getpid()}.log")
    with road(binary, log_path, "ostley-classic-bench-", {"perm": "auto", "safeCopy": False}) as session:
        driver, project = session.driver, session.project
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        driver.execute("localStorage.setItem('nestrel-ostley-onboarded', '1'); localStorage.setItem('nestrel-ostley-last-project', arguments[0])", project)

        # The page fetches the classic layout's code half a second after it starts; a user reaches the
        # Layout box later than that.
        time.sleep(2)
        switches = {"classic": [], "v2": []}
        for _ in range(options.rounds):
            switches["classic"].append(driver.execute_async(SWITCH, "classic", ".classic-nav"))
            driver.wait_for("return document.querySelector('.cb-chip')", timeout=20)
            switches["v2"].append(driver.execute_async(SWITCH, "v2", ".v2-shell"))
            driver.wait_for("return document.querySelector('.composer-input')", timeout=20)
        driver.execute_async(SWITCH, "classic", ".classic-nav")
        driver.wait_for("return document.querySelector('.cb-chip')", timeout=20)
        # Directly in the folder: the board's place choice, as the v2 bench runs its tasks.
        driver.execute("""const s = document.querySelector('.cb-place select');
          Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'shared');
          s.dispatchEvent(new Event('change', {bubbles: true}));""")

        started = time.monotonic()
        setup = options.tasks * 2 + 10
        first_stream = None
        for i in range(options.tasks):
            if i < options.streams:
                wait = max(1, round(started + setup + options.before - time.monotonic()))
                # The index keeps two starts in the same second apart, which would read as one start pressed twice.
                prompt = start_on_board(driver, f"@stand-in flood {options.rate} {options.seconds} {wait} {i}", i == 0)
                first_stream = first_stream or prompt
            else:
                start_on_board(driver, f"@stand-in hang {i}", False)
        flood_at = started + setup + options.before
        # The card of the first streaming task, or the tiles of all.
        driver.execute("[...document.querySelectorAll('.cb-session')].find(b => b.title === arguments[0])?.click()", first_stream)
        if options.view == "tiles":
            driver.execute("[...document.querySelectorAll('.cb-view button')].find(b => b.textContent === '▦ Tiles').click()")
            driver.wait_for(f"return document.querySelectorAll('.tiles .tile').length === {options.tasks}", timeout=30)
        else:
            driver.wait_for("return document.querySelector('.classic-card .transcript-log')", timeout=30)
        while time.monotonic() < flood_at - options.before:
            time.sleep(0.2)
        driver.execute(FRAMES)
        while time.monotonic() < flood_at:
            time.sleep(0.5)
        quiet = driver.execute("return window.__frames.slice(1)")
        frames_before = len(quiet) + 1
        done = f"flood done: {options.rate * options.seconds} lines"
        deadline = flood_at + options.seconds * 3 + 60
        # The flood is over once the page shows its last line: in the card, the focused task's; in
        # the tiles, every streaming task's.
        wanted = options.streams if options.view == "tiles" else 1
        while time.monotonic() < deadline:
            seen = driver.execute("""return [...document.querySelectorAll('.tiles .tile, .classic-card .transcript-log')]
              .filter(e => e.textContent.includes(arguments[0])).length""", done)
            if seen >= wanted:
                break
            time.sleep(0.5)
        flood_end = time.monotonic()
        frames = driver.execute("return window.__frames")[frames_before:]
        shown = seen >= wanted

    load = os.getloadavg()
    print(f"load: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; view: {options.view}")
    for mode, times in switches.items():
        times = sorted(times)
        print(f"switch to {mode}: first frame after {', '.join(f'{t:.0f}' for t in times)} ms "
              f"(median {statistics.median(times):.0f}, worst {times[-1]:.0f}; target: at most 300)")
    print(f"tasks: {options.tasks}, streaming: {options.streams} at {options.rate} lines/s each for {options.seconds} s; "
          f"the flood took {flood_end - flood_at:.1f} s; its last line shown: {shown}")
    print(f"frames before the flood: {figures(quiet)}")
    print(f"frames under the flood: {figures(frames)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
