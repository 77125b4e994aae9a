#!/usr/bin/env python3
"""The start command's agent choice on a fresh machine, then the first task in the real window: in
a home with no coding agent the choice points the program at the build's demo agent and says so in
one line; with an agent installed it says nothing and leaves the environment alone. The program
started as the choice leaves it runs a first task with the demo agent, which answers it.

Usage: fresh_start_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot  # noqa: E402
from road import page_text_when, road, show_failure, start_task  # noqa: E402

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
CHOOSE = 'source "$1/agent-choice.sh" && choose_agent "$2" && printf "agent=%s\\n" "${OSTLEY_AGENT_BUNDLE:-}"'


def choose(home, build):
    """What the start command's agent choice prints in `home` for the program built in `build`, and
    the agent it leaves in the environment."""
    env = {k: v for k, v in os.environ.items() if k != "OSTLEY_AGENT_BUNDLE"}
    env["HOME"] = home
    done = subprocess.run(["bash", "-c", CHOOSE, "choose", os.path.abspath(SCRIPTS), build], env=env, capture_output=True, text=True, check=True)
    lines = done.stdout.splitlines()
    return lines[:-1], lines[-1].removeprefix("agent=")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    build = os.path.dirname(binary)
    demo = os.path.join(build, "demo-agent", "nestrel-agent-demo.mjs")
    chosen = {}

    def fresh_machine(home):
        installed = os.path.join(home, "elsewhere", ".nestrel", "agent")
        os.makedirs(installed)
        with open(os.path.join(installed, "nestrel-agent.mjs"), "w") as f:
            f.write("// an installed agent\n")
        for what, where, said, agent in (
            ("a home with an agent installed", os.path.join(home, "elsewhere"), [], ""),
            ("a fresh home", home, ["[start] No coding agent is installed, so Vemra Ostley runs with the demo agent"], demo),
        ):
            lines, left = choose(where, build)
            check(len(lines) == len(said) and all(line.startswith(s) for line, s in zip(lines, said)),
                  f"{what}: the start command says {len(said)} line(s) about the agent (got {lines!r})")
            check(left == agent, f"{what}: the program is pointed at {agent or 'no agent of the start command'} (got {left!r})")
            chosen[what] = left
        check(os.path.isfile(demo), f"the build lays the demo agent where the start command points ({demo!r})")
        return chosen["a fresh home"] or demo

    driver = None
    with road(binary, os.path.join(out_dir, "fresh-webdriver.log"), "ostley-fresh-e2e-", {"perm": "manual", "safeCopy": True},
              agent=fresh_machine) as session:
        driver = session.driver
        try:
            start_task(driver, "Explain what this project does")
            text = page_text_when(driver, lambda t: "you said:" in t, timeout=40)
            shot(out_dir, "fresh-first-task.png")
            check("you said:" in text and "Explain what this project does" in text, "the first task runs with the demo agent, which answers it")
            check("can't find its coding agent" not in text, "the first task finds its agent")
        except Exception:
            show_failure(driver, out_dir, "fresh-failure.png")
            raise
    return report()


if __name__ == "__main__":
    sys.exit(main())
