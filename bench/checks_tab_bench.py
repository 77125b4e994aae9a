#!/usr/bin/env python3
"""The task page's Checks tab under load in the real window, through the real back end and the
stand-in agent: a finished task in a safe copy whose gates file names 200 checks, each printing
10 kB (2 MB of output in all), every one run for real. Measured: the switch from the Overview tab to
the Checks tab (from the click to the first frame drawn after it), and the frames while another
task's agent streams about 1 MB of lines a second into the same window with the Checks tab shown,
beside the same flood with the page leaving its lines out (what the agent, the back end and the
engine cost the window's frames on their own).
Frames are timed with requestAnimationFrame in the page. The peak memory of the program's own process
and of its web process is sampled throughout. Run under Xvfb: bench/checks_tab_bench.sh.

Usage: checks_tab_bench.py <vemra-ostley binary> [--checks N] [--bytes N] [--rate LINES] [--seconds N] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import stand_in_settings  # noqa: E402
sys.path.insert(0, HERE)
from page_scripts import FRAMES_OVER, IGNORE_LINES, TAKE_LINES  # noqa: E402
from road import click, git, read_when, road, start_task, write_gates  # noqa: E402

# Clicks a tab and answers the time from the click to the end of the first frame drawn after it.
SWITCH = """
const [tab, done] = arguments;
const start = performance.now();
document.querySelector('#tv-tab-' + tab).click();
requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
"""

ROWS = "return document.querySelectorAll('.ck-section[aria-label=\"Team checks\"] .ck-row').length"
RUN_ALL = "const b = document.querySelector('.ck-run-all'); return b ? b.textContent : ''"

# A long list draws only the rows in view, so the panel is scrolled through from top to bottom: the
# team rows seen, and those finished (passed or failed).
FINISHED = """
const [done] = arguments;
const panel = document.querySelector('#tv-panel-checks');
const seen = new Set(), finished = new Set();
const collect = () => {
  for (const row of panel.querySelectorAll('.ck-section[aria-label="Team checks"] .ck-row')) {
    const title = row.querySelector('.ck-title b')?.textContent;
    seen.add(title);
    if (row.matches('.is-pass, .is-fail')) finished.add(title);
  }
};
panel.scrollTop = 0;
const step = () => {
  collect();
  if (panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 1) {
    panel.scrollTop = 0;
    return done({ rows: seen.size, finished: finished.size });
  }
  panel.scrollTop += panel.clientHeight / 2;
  requestAnimationFrame(() => setTimeout(step, 20));
};
requestAnimationFrame(() => setTimeout(step, 20));
"""


def resident_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def web_processes(parent):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    name, rest = stat.read().split(" (", 1)[1].rsplit(") ", 1)
                if name.startswith("WebKitWebProces") and int(rest.split()[1]) == parent:
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


class PeakMemory:
    """The largest resident size of the program's process and of its web processes, sampled twice a second."""

    def __init__(self, pid):
        self.pid, self.back, self.web, self.stop = pid, 0.0, 0.0, threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.stop.wait(0.5):
            self.back = max(self.back, resident_mb(self.pid))
            self.web = max([self.web] + [resident_mb(p) for p in web_processes(self.pid)])

    def end(self):
        self.stop.set()
        self.thread.join()


def summary(values):
    return f"median {statistics.median(values):.0f} ms, max {max(values):.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--checks", type=int, default=200)
    parser.add_argument("--bytes", type=int, default=10_000, help="output of each check")
    parser.add_argument("--rate", type=int, default=500, help="agent lines a second (about 2 kB each)")
    parser.add_argument("--seconds", type=int, default=12)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    gates = {"gates": [{"id": "tests", "enabled": False}] + [
        # Every third check fails, so its output is drawn open.
        {"id": f"c{i:03d}", "label": f"Check {i:03d}", "kind": "command", "blocking": False,
         "command": f"head -c {options.bytes} /dev/zero | tr '\\0' 'x'; echo" + ("; exit 1" if i % 3 == 0 else "")}
        for i in range(options.checks)]}
    # The floor of the pass: the same commands run bare, one after another.
    bare = time.monotonic()
    for gate in gates["gates"][1:]:
        subprocess.run(["sh", "-c", gate["command"]], stdout=subprocess.DEVNULL, check=False)
    bare = time.monotonic() - bare
    with road(binary, os.path.join(tempfile.gettempdir(), "ostley-checks-bench-webdriver.log"), "ostley-checks-bench-",
              {"perm": "auto", "safeCopy": True}) as session:
        driver, project = session.driver, session.project
        memory = PeakMemory(driver.program_pid())
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        stand_in_settings(os.environ["HOME"], {"STAND_IN_PLAN_STEP_MS": "100"})
        write_gates(project, gates)
        git(project, "commit", "-q", "-m", "checks")
        task_id = start_task(driver, "@stand-in plan greet")
        driver.wait_for("return Boolean(document.querySelector('.apply-btn'))", timeout=90)
        driver.execute("document.querySelector('#tv-tab-checks').click()")
        driver.wait_for("return Boolean(document.querySelector('.ck-confirm'))", timeout=60)
        click(driver, ".ck-confirm button", "Confirm and run")
        started = time.monotonic()
        read_when(lambda: driver.execute(RUN_ALL), lambda text: text == "Running…", timeout=60)
        read_when(lambda: driver.execute(RUN_ALL), lambda text: text == "Run all", timeout=600)
        ran = time.monotonic() - started
        rows = driver.execute_async(FINISHED, timeout=120)
        print(f"{rows['finished']} of {rows['rows']} team check rows ({options.checks} named) finished in {ran:.0f} s "
              f"(floor: the same commands run bare one after another, {bare:.1f} s)")

        switches = []
        for _ in range(options.runs):
            driver.execute_async(SWITCH, "overview", timeout=30)
            time.sleep(0.3)
            switches.append(driver.execute_async(SWITCH, "checks", timeout=30))
            time.sleep(0.3)
        idle = driver.execute_async(FRAMES_OVER, 3000, timeout=30)

        # Another task floods its lines into the window while this task's Checks tab is shown: first
        # with the page leaving the lines out, as the floor (the agent, the back end and the
        # window do all they do, the page itself nothing with the lines), then as it is.
        def flood(floor):
            if floor:
                driver.execute(IGNORE_LINES)
            start_task(driver, f"@stand-in flood {options.rate} {options.seconds} 4")
            driver.execute("location.hash = '#/task/' + arguments[0] + '?tab=checks'", task_id)
            driver.wait_for(ROWS + " > 0", timeout=30)
            time.sleep(4)
            frames = driver.execute_async(FRAMES_OVER, (options.seconds - 2) * 1000, timeout=options.seconds + 30)
            if floor:
                driver.execute(TAKE_LINES)
            time.sleep(4)
            return frames
        floor = flood(True)
        streaming = flood(False)
        load = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
        memory.end()
        print(f"switch to the Checks tab ({options.runs} runs): {summary(switches)} (target: 100 ms)")
        print(f"frames with the tab shown and nothing streaming, 3 s: longest {idle['longest']:.0f} ms, {idle['over50']} of {idle['frames']} over 50 ms")
        print(f"frames while {options.rate} agent lines a second (about {options.rate * 2 / 1000:.1f} MB/s) stream, {options.seconds - 2} s: "
              f"longest {streaming['longest']:.0f} ms, {streaming['over50']} of {streaming['frames']} over 50 ms (target: none over 50 ms)")
        print(f"  the floor, the same flood with the page leaving its lines out: longest {floor['longest']:.0f} ms, "
              f"{floor['over50']} of {floor['frames']} over 50 ms")
        print(f"peak resident memory: the program's process {memory.back:.0f} MB, its web process {memory.web:.0f} MB "
              f"(the checks' output: {options.checks * options.bytes / 1e6:.1f} MB)")
        print("load: " + load)
    return 0


if __name__ == "__main__":
    sys.exit(main())
