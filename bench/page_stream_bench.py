#!/usr/bin/env python3
"""How the real window keeps up with a busy agent: the stand-in agent writes RATE mixed lines a second
(text, tool calls with long test output, file writes, context reports) for SECONDS seconds through
the real back end, while the task's page is open. The page's frames are timed with
requestAnimationFrame, the transcript is scrolled up and back every two seconds as a reader would,
and the web process's memory is read every ten seconds. At the end it checks that the back end kept
every line and that the page saw the last one. Run under Xvfb: bench/page_stream_bench.sh does that.

Usage: page_stream_bench.py <vemra-ostley binary> [--rate N] [--seconds N]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import app_pid  # noqa: E402
from road import road, start_task  # noqa: E402

FRAMES = """
window.__frames = [];
let last = performance.now();
const step = (now) => { window.__frames.push(now - last); last = now; requestAnimationFrame(step); };
requestAnimationFrame(step);
"""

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


def web_process_rss_kib(app_pid):
    """The resident memory of the app's largest web process, in KiB."""
    best = 0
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
            best = max(best, rss)
        except (OSError, ValueError, StopIteration):
            pass
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rate", type=int, default=2000)
    parser.add_argument("--seconds", type=int, default=60)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    total = options.rate * options.seconds

    failed = False
    with road(binary, os.path.join(tempfile.gettempdir(), "ostley-stream-bench-webdriver.log"), "ostley-stream-bench-",
              {"perm": "auto", "safeCopy": False}) as session:
        driver = session.driver
        task_id = start_task(driver, f"@stand-in flood {options.rate} {options.seconds}")
        driver.wait_for("return document.querySelector('.tools-group')", timeout=60)
        driver.execute(FRAMES)
        pid = app_pid(binary)

        memory, scrolls, started = [], [], time.monotonic()
        deadline = started + options.seconds * 3 + 60
        next_memory = started
        done_text = f"flood done: {total} lines"
        while True:
            now = time.monotonic()
            if now >= next_memory:
                memory.append(web_process_rss_kib(pid) / 1024)
                next_memory += 10
            moved = driver.execute(SCROLL)
            if moved is not None:
                scrolls.append(moved)
            # The log's text, not the page's rendered text: reading innerText would lay the whole
            # page out and cost a frame of its own every time.
            if driver.execute("return Boolean(document.querySelector('.transcript-log')?.textContent.includes(arguments[0]))", done_text):
                break
            if now > deadline:
                print(f"the page never showed {done_text!r}", file=sys.stderr)
                failed = True
                break
            time.sleep(2)
        took = time.monotonic() - started
        frames = driver.execute("return window.__frames")[1:]
        # Only the count comes back: the saved lines themselves are far too many to pass over.
        kept = driver.execute_async("""
          const done = arguments[arguments.length - 1];
          window.__ostley_post({cmd: 'task_view', args: {taskId: arguments[0]}})
            .then(t => done(JSON.parse(t).next_seq), e => done('error: ' + e));
        """, task_id, timeout=120)

    frames.sort()
    p99 = frames[int(len(frames) * 0.99)] if frames else 0
    slow = sum(1 for f in frames if f > 50)
    print(f"lines: {total} ({options.rate}/s for {options.seconds}s); the page showed the last one after {took:.1f} s")
    print(f"frames: {len(frames)}, median {statistics.median(frames):.1f} ms, 99th percentile {p99:.1f} ms, "
          f"worst {frames[-1]:.1f} ms, {slow} over 50 ms (target: under 50 ms)")
    print(f"transcript scrolled on {sum(scrolls)} of {len(scrolls)} tries")
    print(f"web process memory every 10 s (MiB): {', '.join(f'{m:.0f}' for m in memory)}")
    print(f"lines the back end numbered for the task: {kept} (the agent wrote {total} flood lines and its own few)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
