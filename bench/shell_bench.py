#!/usr/bin/env python3
"""Measures the application shell: time from process start to the page's first paint, and the round
trip of a no-op synchronous and a no-op asynchronous command through the real page bridge (median of
1,000 calls each). Run under Xvfb: bench/shell_bench.sh does that.

Usage: shell_bench.py <vemra-ostley binary> [--runs N] [--calls N] [--sync NAME] [--async NAME]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Driver  # noqa: E402

ROUND_TRIPS = """
const [name, args, count, done] = arguments;
const handler = window.webkit.messageHandlers.ostley;
(async () => {
  for (let i = 0; i < 20; i++) await handler.postMessage({cmd: name, args}).catch(() => null);
  // The page's clock counts whole milliseconds, so calls are timed in batches of ten and each batch's
  // time is shared among its calls.
  const times = [];
  for (let batch = 0; batch < count / 10; batch++) {
    const start = performance.now();
    for (let i = 0; i < 10; i++) await handler.postMessage({cmd: name, args}).catch(() => null);
    const each = (performance.now() - start) / 10;
    for (let i = 0; i < 10; i++) times.push(each);
  }
  done({times});
})().catch((error) => done({error: String(error && error.message || error)}));
"""

FIRST_PAINT = """
const paint = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint")
  || performance.getEntriesByType("paint").find((entry) => entry.name === "first-paint");
const nav = performance.getEntriesByType("navigation")[0];
return paint ? {origin: performance.timeOrigin, at: paint.startTime, response: nav ? nav.responseEnd : null,
  scripts: nav ? nav.domContentLoadedEventStart : null} : null;
"""


def process_start_epoch_ms(pid):
    """The start of a process in milliseconds since the epoch (clock-tick precision)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    start_ticks = int(fields[19])  # field 22 of the whole line
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime"))
    return (boot + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


def child_start_ms(pid, name):
    """The start of the process's child whose command name begins with `name`, or None."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as f:
                    comm = f.read().strip()
                if int(fields[1]) == pid and comm.startswith(name):
                    return process_start_epoch_ms(int(entry))
            except (OSError, ValueError):
                pass
    return None


def app_pid(binary):
    """The pid of the newest running program started from `binary` (the one the driver launched)."""
    real = os.path.realpath(binary)
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath(f"/proc/{entry}/exe") == real:
                    found.append((process_start_epoch_ms(int(entry)), int(entry)))
            except OSError:
                pass
    return max(found)[1] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=5, help="start-ups to measure")
    parser.add_argument("--calls", type=int, default=1000)
    parser.add_argument("--sync", default="nav_guard_frame", help="a no-op synchronous command")
    parser.add_argument("--sync-args", default='{"open": false}')
    parser.add_argument("--async", dest="async_name", default="signin_cancel",
                        help="an asynchronous command that answers at once (with no sign-in under way, it has nothing to do)")
    options = parser.parse_args()

    import json
    home = tempfile.mkdtemp(prefix="ostley-bench-")
    os.environ["HOME"] = home
    os.environ.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    binary = os.path.abspath(options.binary)

    paints = []
    phases = {"web process started": [], "page load started": [], "page received": [], "scripts ran": []}
    round_trips = {}
    for run in range(options.runs):
        driver = Driver(binary, ["--automation"], os.path.join(home, f"webdriver-{run}.log"))
        try:
            pid = app_pid(binary)
            started = process_start_epoch_ms(pid)
            paint = driver.wait_for(FIRST_PAINT)
            paints.append(paint["origin"] + paint["at"] - started)
            web = child_start_ms(pid, "WebKitWebProces")
            if web is not None:
                phases["web process started"].append(web - started)
            phases["page load started"].append(paint["origin"] - started)
            if paint["response"] is not None:
                phases["page received"].append(paint["origin"] + paint["response"] - started)
                phases["scripts ran"].append(paint["origin"] + paint["scripts"] - started)
            if run == 0:
                for label, name, args in (("sync", options.sync, json.loads(options.sync_args)),
                                          ("async", options.async_name, {})):
                    answer = driver.execute_async(ROUND_TRIPS, name, args, options.calls, timeout=300)
                    if "error" in answer:
                        sys.exit(f"{label} command {name} failed: {answer['error']}")
                    round_trips[label] = (name, statistics.median(answer["times"]), max(answer["times"]))
        finally:
            driver.close()

    shutil.rmtree(home, ignore_errors=True)
    print(f"first paint after process start: median {statistics.median(paints):.0f} ms over {len(paints)} "
          f"start-ups (min {min(paints):.0f}, max {max(paints):.0f}; target < 500 ms)")
    # Where the time goes, each phase's median as a time after process start.
    for phase, times in phases.items():
        if times:
            print(f"  {phase}: {statistics.median(times):.0f} ms")
    for label, target in (("sync", 1.0), ("async", 2.0)):
        name, median, worst = round_trips[label]
        print(f"{label} round trip ({name}): median {median:.3f} ms of {options.calls} calls "
              f"(timed in batches of 10; slowest batch {worst:.2f} ms a call; target < {target:g} ms)")


if __name__ == "__main__":
    main()
