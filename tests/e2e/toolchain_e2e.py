#!/usr/bin/env python3
"""End-to-end test of the Setup dialog's toolchain panel in the real window, against the real back
end: a Ruby project on a machine with Ruby but without Bundler (a stand-in `ruby` and `gem` first on
the search path), the panel names the missing tool and the exact command that installs it, the fix
runs the stand-in installer with its output streaming into the row, and the check afterwards finds
the tool ready. Screenshots of the missing tool and of the finished fix go to the output folder.

Usage: toolchain_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_programs  # noqa: E402
from road import read_when, road  # noqa: E402

ROW = "return document.querySelector('.tc-row[data-tool=\"bundle\"]')?.innerText ?? ''"
LOG = "return document.querySelector('.tc-row[data-tool=\"bundle\"] .tc-log')?.textContent ?? ''"

# The installer waits for the page to have drawn its first line before it goes on, so the test sees
# the output arrive while the fix still runs rather than all at once at its end.
GEM = """#!/bin/sh
here=$(dirname "$0")
echo "Fetching bundler-2.5.0.gem"
i=0; while [ ! -e "$here/go-on" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
printf '#!/bin/sh\\necho "Bundler version 2.5.0"\\n' > "$here/bundle"
chmod +x "$here/bundle"
echo "Successfully installed bundler-2.5.0"
echo "1 gem installed"
"""


def stand_in_tools():
    """A folder with a stand-in Ruby and its installer, put first on the program's search path."""
    ruby = "#!/bin/sh\necho 'ruby 3.2.2 (2023-03-30 revision e51014f9c0) [x86_64-linux]'\n"
    return stand_in_programs(tempfile.mkdtemp(prefix="ostley-toolchain-bin-"), {"ruby": ruby, "gem": GEM})


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    tools = stand_in_tools()
    try:
        with road(binary, os.path.join(out_dir, "toolchain-webdriver.log"), "ostley-toolchain-e2e-", {},
                  (out_dir, "toolchain-failure.png")) as session:
            driver, project = session.driver, session.project
            with open(os.path.join(project, "Gemfile"), "w") as f:
                f.write('source "https://rubygems.org"\ngem "rack"\n')
            driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
            driver.wait_for("return Boolean(document.querySelector('.pp-setup'))", timeout=30)
            driver.execute("document.querySelector('.pp-setup').click()")
            driver.wait_for("return Boolean(document.querySelector('.tc-summary'))", timeout=30)
            head = driver.execute("return document.querySelector('.tc-head').innerText")
            check("Detected: Ruby" in head, f"the panel names the project's stack (got {head!r})")
            summary = driver.execute("return document.querySelector('.tc-summary').textContent")
            check(summary == "1 tool needs attention.", f"one tool needs attention (got {summary!r})")
            ready = driver.execute("return [...document.querySelectorAll('.tc-row.ok')].map(r => r.dataset.tool)")
            check(ready == ["git", "ruby"], f"git and the stand-in Ruby are ready (got {ready!r})")
            row = driver.execute(ROW)
            check("Missing" in row and "not installed · any version" in row, f"Bundler's row says it is missing (got {row!r})")
            command = driver.execute("return document.querySelector('.tc-row[data-tool=\"bundle\"] .tc-commands').textContent")
            check(command == "gem install --user-install bundler", f"the row shows the exact command (got {command!r})")
            shot(out_dir, "toolchain-missing.png")

            driver.execute("document.querySelector('.tc-row[data-tool=\"bundle\"] .tc-fix-btn').click()")
            log = read_when(lambda: driver.execute(LOG), lambda t: "Fetching bundler-2.5.0.gem" in t, timeout=20)
            check(log == "$ gem install --user-install bundler\nFetching bundler-2.5.0.gem", f"the output streams in while the fix runs (got {log!r})")
            button = driver.execute("return document.querySelector('.tc-row[data-tool=\"bundle\"] .tc-fix-btn').textContent")
            check(button == "Fixing…", f"the button says the fix runs (got {button!r})")
            open(os.path.join(tools, "go-on"), "w").close()
            result = read_when(lambda: driver.execute("return document.querySelector('.tc-result')?.textContent ?? ''"), bool, timeout=30)
            check(result == "Fixed — re-checked and ready.", f"the check afterwards finds Bundler (got {result!r})")
            log = driver.execute(LOG)
            check(log.endswith("Successfully installed bundler-2.5.0\n1 gem installed"), f"the whole output stays in the row (got {log!r})")
            summary = driver.execute("return document.querySelector('.tc-summary').textContent")
            check(summary == "Everything this project needs is installed.", f"the summary is ready (got {summary!r})")
            shot(out_dir, "toolchain-fixed.png")
    finally:
        shutil.rmtree(tools, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
