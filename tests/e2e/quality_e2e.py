#!/usr/bin/env python3
"""End-to-end test of the Checks tab's Quality section in the real window, against the real back end
and the stand-in agent's quality ledger: a finished task whose security scan lacks semgrep, the
scanner offered with the exact commands its install runs and installed only once the user says
yes (a stand-in pipx first on the search path), its output streaming into the hint, the decision
kept in the user's folder, and the scan run again with semgrep reporting the project's finding.
Screenshots of the offer, the install under way and the ledger afterwards go to the output folder.

Usage: quality_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_programs, stand_in_settings  # noqa: E402
from road import git, read_when, road, start_task, write_gates  # noqa: E402

HINT = "return document.querySelector('.q-row[data-kind=\"security\"] .q-hint')?.textContent ?? ''"
META = "return document.querySelector('.q-row[data-kind=\"security\"] .q-meta')?.textContent ?? ''"
FINDING = {"id": "sg-1", "tool": "semgrep", "severity": "high", "file": "greet.js", "line": 3, "rule": "js.xss",
           "message": "user input reaches innerHTML", "outcome": "open"}

# The installer waits until the test has seen its first line in the window, then makes semgrep.
PIPX = """#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then echo 1.4.3; exit 0; fi
echo "installing $2 into its own environment"
i=0; while [ ! -e "$here/go-on" ] && [ $i -lt 300 ]; do sleep 0.05; i=$((i+1)); done
printf '#!/bin/sh\\necho 1.50.0\\n' > "$here/semgrep"
chmod +x "$here/semgrep"
echo "  installed package $2 1.50.0"
echo "done! ✨"
"""


def stand_in_tools():
    return stand_in_programs(tempfile.mkdtemp(prefix="ostley-quality-bin-"), {"pipx": PIPX})


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    tools = stand_in_tools()
    try:
        with road(binary, os.path.join(out_dir, "quality-webdriver.log"), "ostley-quality-e2e-", {"perm": "auto", "safeCopy": True},
                  (out_dir, "quality-failure.png")) as session:
            driver, project, home = session.driver, session.project, os.environ["HOME"]
            stand_in_settings(home, {"STAND_IN_PLAN_STEP_MS": "100", "STAND_IN_QUALITY": "ledger"})
            write_gates(project, {"gates": [{"id": "tests", "enabled": False}]})
            with open(os.path.join(project, "semgrep-findings.json"), "w") as f:
                json.dump([FINDING], f)
            git(project, "add", "semgrep-findings.json")
            git(project, "commit", "-q", "-m", "quality")

            task_id = start_task(driver, "@stand-in plan greet")
            check(bool(task_id), "the task starts from the home composer")
            driver.wait_for("return Boolean(document.querySelector('.apply-btn'))", timeout=90)
            driver.execute("document.querySelector('#tv-tab-checks').click()")
            meta = read_when(lambda: driver.execute(META), lambda t: t.startswith("partial"), timeout=30)
            check(meta == "partial · semgrep not run · semgrep not installed", f"the security row says semgrep did not run (got {meta!r})")
            line = driver.execute("return document.querySelector('.q-line-all').textContent")
            check(line == "quality: ok — code review not run · adversarial not run · security partial", f"the quality line sums the ledger up (got {line!r})")
            driver.execute("document.querySelector('.q-row[data-kind=\"security\"] .q-toggle').click()")
            hint = read_when(lambda: driver.execute(HINT), bool, timeout=10)
            check(hint == "semgrep is not installed — pipx install semgrepInstallSkip", f"semgrep is offered, not installed on its own (got {hint!r})")
            check(not os.path.exists(os.path.join(home, ".nestrel", "ostley", "scanners.json")), "nothing was installed or decided before the user answered")

            driver.execute("document.querySelector('.q-install').click()")
            commands = read_when(lambda: driver.execute("return [...document.querySelectorAll('.q-install-commands li')].map(l => l.textContent)"), bool, timeout=10)
            check(commands == ["$ pipx install semgrep", "if that is not there: $ python3 -m pip install --user semgrep"], f"the question shows the exact commands (got {commands!r})")
            shot(out_dir, "quality-scanner-offered.png")
            driver.execute("document.querySelector('.q-install-ask .confirm-go').click()")
            hint = read_when(lambda: driver.execute(HINT), lambda t: "into its own environment" in t, timeout=30)
            check(hint == "semgrep: Vemra is installing it (per user, no admin) — installing semgrep into its own environment", f"the install's output streams into the hint (got {hint!r})")
            shot(out_dir, "quality-scanner-installing.png")
            open(os.path.join(tools, "go-on"), "w").close()

            note = read_when(lambda: driver.execute("return document.querySelector('.q-note')?.textContent ?? ''"), bool, timeout=60)
            check(note == "Security ran — findings · 1 open (1 high)", f"Security runs again once semgrep is there (got {note!r})")
            hint = driver.execute(HINT)
            check(hint == "", f"no hint is left for a scanner that ran (got {hint!r})")
            finding = driver.execute("return document.querySelector('.q-finding')?.innerText ?? ''")
            check("greet.js:3" in finding and "js.xss" in finding and "user input reaches innerHTML" in finding, f"the scanner's finding is listed (got {finding!r})")
            blocked = driver.execute("return document.querySelector('.q-fixbar')?.textContent ?? ''")
            check(blocked == "The task isn't running — send it a message or resume it, then Fix", f"a finished task's fix is blocked with the reason (got {blocked!r})")
            with open(os.path.join(home, ".nestrel", "ostley", "scanners.json")) as f:
                decisions = json.load(f)
            check(decisions.get("semgrep", {}).get("state") == "installed", f"the decision is kept in the user's folder (got {decisions!r})")
            shot(out_dir, "quality-ledger.png")
    finally:
        shutil.rmtree(tools, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
