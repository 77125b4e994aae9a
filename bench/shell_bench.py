#!/usr/bin/env python3
"""Measures the application shell against a bare WebKitGTK window built from the same libraries
(bench/bare_window.cpp): the time from process start to the page's first paint, and the round trip
of a no-op synchronous and a no-op asynchronous command through the page bridge. Both programs are
started the same way (through WebKitWebDriver), in turns, in the same run; their round trips are
timed with both windows open, in alternating turns. Each figure is printed beside the bare
program's and as their ratio. The program answers every command on a thread of its own and settles
it back on the window's thread, so the bare window's round trip through the same two hops is timed
too and printed as the least the program's can take here. Run under Xvfb: bench/shell_bench.sh
does that.

Usage: shell_bench.py <vemra-ostley binary> [--bare PATH] [--runs N] [--calls N] [--trace]
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Driver  # noqa: E402

# Every call must come back with an answer: a refused or failed call rejects, and the bench stops
# with its message instead of timing the refusal.
ROUND_TRIPS = """
const [name, args, count, batchSize, done] = arguments;
const post = window.__ostley_post;
if (typeof post !== "function") {
  done({error: "the page has no window.__ostley_post"});
  return;
}
(async () => {
  let answers = 0;
  const call = async () => {
    const answer = await post({cmd: name, args});
    if (typeof answer !== "string") throw new Error("an answer that is not a JSON text: " + String(answer));
    answers++;
  };
  for (let i = 0; i < 20; i++) await call();
  // The page's clock is coarse, so calls are timed in batches and each batch's time is shared
  // among its calls.
  const times = [];
  for (let batch = 0; batch < count / batchSize; batch++) {
    const start = performance.now();
    for (let i = 0; i < batchSize; i++) await call();
    times.push((performance.now() - start) / batchSize);
  }
  done({times, answers});
})().catch((error) => done({error: String(error && error.message || error)}));
"""

FIRST_PAINT = """
const paint = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint")
  || performance.getEntriesByType("paint").find((entry) => entry.name === "first-paint");
const nav = performance.getEntriesByType("navigation")[0];
return paint ? {origin: performance.timeOrigin, at: paint.startTime, response: nav ? nav.responseEnd : null,
  scripts: nav ? nav.domContentLoadedEventStart : null} : null;
"""

# The page's clock ticks in whole milliseconds: a batch of 200 calls of 0.15 ms is timed to within
# 3 %, where one of 100 was timed to within 7 % and its median moved in steps of 0.01 ms.
BATCH = 200
TURN = 400  # the calls of one program's turn, two batches


def process_start_epoch_ms(pid):
    """The start of a process in milliseconds since the epoch (clock-tick precision)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    start_ticks = int(fields[19])  # field 22 of the whole line: clock ticks after boot
    # The boot's own time from the two clocks read now: the "btime" of /proc/stat is in whole
    # seconds, which put up to a second into every start measured from it, the same for both
    # programs, and so drew their ratio towards 1.
    boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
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


def ended(pid, seconds):
    """Whether the process has ended within the given seconds."""
    deadline = time.monotonic() + seconds
    while os.path.exists(f"/proc/{pid}"):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def newest_pid(binary):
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


class Side:
    """One of the two programs: its start-ups' figures."""

    def __init__(self, name, binary):
        self.name = name
        self.binary = binary
        self.paints = []
        self.phases = {"web process started": [], "page load started": [], "page received": [], "scripts ran": []}
        self.trace = {}
        self.round_trips = {}

    def launch(self, home, run):
        """The program started under a driver of its own, with its pid and start time."""
        log = os.path.join(home, f"webdriver-{self.name}-{run}.log")
        # A loaded machine can take its time over the first start in a session.
        driver = Driver(self.binary, ["--automation"], log, timeout=240)
        pid = newest_pid(self.binary)
        return driver, pid, process_start_epoch_ms(pid), log

    def start_up(self, home, run, trace):
        driver, pid, started, log = self.launch(home, run)
        try:
            paint = driver.wait_for(FIRST_PAINT)
            self.paints.append(paint["origin"] + paint["at"] - started)
            web = child_start_ms(pid, "WebKitWebProces")
            if web is not None:
                self.phases["web process started"].append(web - started)
            self.phases["page load started"].append(paint["origin"] - started)
            if paint["response"] is not None:
                self.phases["page received"].append(paint["origin"] + paint["response"] - started)
                self.phases["scripts ran"].append(paint["origin"] + paint["scripts"] - started)
        finally:
            self.end(driver, pid)
        if trace:
            self.read_trace(log, started)

    def round_trips_once(self, driver, calls, count):
        """One turn of every command's calls in an open window; each batch's time a call is kept."""
        for label, (name, args) in calls.items():
            self.round_trip_turn(driver, label, name, args, count)

    def round_trip_turn(self, driver, label, name, args, count):
        answer = driver.execute_async(ROUND_TRIPS, name, args, count, BATCH, timeout=300)
        if "error" in answer:
            sys.exit(f"{self.name}: {label} command {name} failed: {answer['error']}")
        if answer["answers"] != count + 20:
            sys.exit(f"{self.name}: {label} command {name} answered {answer['answers']} of {count + 20} calls")
        self.round_trips.setdefault(label, []).extend(answer["times"])

    def end(self, driver, pid):
        try:
            driver.close()
        finally:
            # The next start must not find this one still ending: it would hand its launch over.
            # On a loaded machine the driver can take longer to end than close() waits for, and is
            # then killed without ending the program it started; the program is then told to quit
            # (and killed if even that does not end it), as the next start would otherwise hand its
            # launch to it and never reach its own window.
            for sent, patience in ((signal.SIGTERM, 10), (signal.SIGKILL, 20), (None, 10)):
                if ended(pid, patience) or sent is None:
                    break
                try:
                    os.kill(pid, sent)
                except ProcessLookupError:
                    break

    def read_trace(self, log, started):
        """The program's start-up marks (OSTLEY_TRACE_START), as times after process start."""
        seen = set()
        with open(log, errors="replace") as f:
            for line in f:
                found = re.match(r"\[start\] (.+) (\d+\.\d) cpu (\d+\.\d)$", line.strip())
                if found:
                    step = found.group(1)
                    # A step met again (the page's files are asked one by one) is numbered.
                    n = 2
                    while step in seen:
                        step = f"{found.group(1)} #{n}"
                        n += 1
                    seen.add(step)
                    self.trace.setdefault(step, []).append((float(found.group(2)) - started, float(found.group(3))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--bare", help="the bare window (default: bench/bench_bare_window beside the program)")
    parser.add_argument("--runs", type=int, default=5, help="start-ups of each program to measure")
    parser.add_argument("--calls", type=int, default=4000, help="timed calls of each command in each program")
    parser.add_argument("--sync", default="nav_guard_frame", help="a no-op synchronous command")
    parser.add_argument("--sync-args", default='{"open": false}')
    parser.add_argument("--async", dest="async_name", default="signin_cancel",
                        help="an asynchronous command that answers at once (with no sign-in under way, it has nothing to do)")
    parser.add_argument("--trace", action="store_true", help="also print the program's start-up marks (OSTLEY_TRACE_START)")
    options = parser.parse_args()

    home = tempfile.mkdtemp(prefix="ostley-bench-")
    os.environ["HOME"] = home
    os.environ.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    if options.trace:
        os.environ["OSTLEY_TRACE_START"] = "1"
    binary = os.path.abspath(options.binary)
    bare_binary = os.path.abspath(options.bare or os.path.join(os.path.dirname(binary), "bench", "bench_bare_window"))
    if not os.access(bare_binary, os.X_OK):
        sys.exit(f"no bare window at {bare_binary}: build the test build (it builds bench_bare_window)")

    app = Side("program", binary)
    bare = Side("bare window", bare_binary)
    calls = {"sync": (options.sync, json.loads(options.sync_args)), "async": (options.async_name, {})}
    for run in range(options.runs):
        # In turns, each first every other time, so both meet the same load.
        for side in ((bare, app) if run % 2 == 0 else (app, bare)):
            side.start_up(home, run, options.trace)

    # The round trips: both windows open side by side and their calls in short alternating turns, so
    # that what the host takes from this machine, which moves from one second to the next, falls on
    # both programs alike rather than on whichever was being timed then.
    opened = []
    try:
        for side in (bare, app):
            opened.append((side, *side.launch(home, "calls")[:2]))
        for side, driver, _ in opened:
            driver.wait_for(FIRST_PAINT)
        turns = max(1, options.calls // TURN)
        for turn in range(turns):
            for side, driver, _ in (opened if turn % 2 == 0 else opened[::-1]):
                side.round_trips_once(driver, calls, TURN)
                if side is bare:
                    side.round_trip_turn(driver, "two hops", "hop", {}, TURN)
    finally:
        for side, driver, pid in opened:
            side.end(driver, pid)

    shutil.rmtree(home, ignore_errors=True)
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    print(f"load average: {load}")
    program_paint, bare_paint = statistics.median(app.paints), statistics.median(bare.paints)
    print(f"first paint after process start: program median {program_paint:.0f} ms "
          f"(min {min(app.paints):.0f}, max {max(app.paints):.0f}), bare window {bare_paint:.0f} ms "
          f"(min {min(bare.paints):.0f}, max {max(bare.paints):.0f}), {options.runs} start-ups each: "
          f"{program_paint / bare_paint:.2f} x (target <= 1.15 x)")
    # Where the time goes, each phase's median as a time after process start.
    for phase in app.phases:
        if app.phases[phase]:
            floor = f" (bare window {statistics.median(bare.phases[phase]):.0f} ms)" if bare.phases[phase] else ""
            print(f"  {phase}: {statistics.median(app.phases[phase]):.0f} ms{floor}")
    for side in (app, bare):
        if side.trace:
            print(f"  the {side.name}'s start-up marks (median ms after process start; the process's processor ms by then):")
            for step, marks in side.trace.items():
                print(f"    {step}: {statistics.median(m[0] for m in marks):.1f} (cpu {statistics.median(m[1] for m in marks):.1f})")
    hops = statistics.median(bare.round_trips["two hops"])
    for label in calls:
        name = calls[label][0]
        median = statistics.median(app.round_trips[label])
        worst = max(app.round_trips[label])
        floor = statistics.median(bare.round_trips[label])
        print(f"{label} round trip ({name}): median {median:.3f} ms, bare window {floor:.3f} ms, "
              f"{median / floor:.2f} x (target <= 1.5 x); the bare window through a thread and back "
              f"{hops:.3f} ms, {hops / floor:.2f} x its own, the program {median / hops:.2f} x that; "
              f"{options.calls} calls in each program, every one answered, "
              f"in turns of {TURN} taken by the two windows in alternation, timed in batches of {BATCH}; "
              f"slowest batch {worst:.3f} ms a call")


if __name__ == "__main__":
    main()
