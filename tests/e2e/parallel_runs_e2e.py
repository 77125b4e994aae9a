#!/usr/bin/env python3
"""End-to-end test of parallel runs in the real window, against the real back end and the stand-in
agent's run coordinator: a run of three lanes that no agent is running shows its card with the
offer to resume it on the home screen; the resume starts the coordinator, whose run file the card
and the background panel then follow; one lane is paused and resumed, a lane's question is
answered into its mailbox, another lane is stopped, the whole run is paused and resumed (which
writes the flow's board), the flow board is shown, and the run is stopped. Every control is
checked where the coordinator reads it, in the run's command journal and mailbox.
Screenshots at 1400×900 and at 900 px go to the output folder.

Usage: parallel_runs_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, shot, stand_in_settings, wait_until  # noqa: E402
from road import click, read_when, road  # noqa: E402

QUESTION = "m-1-0123abcd"


def lane(lane_id, label, **over):
    out = {"lane_id": lane_id, "phase_id": "build", "label": label, "state": "running", "step": "writing " + label.lower(), "progress": 0.2,
           "usage": {"elapsed_ms": 40_000, "tokens_in": 1200, "tokens_out": 300, "cost_micros": None},
           "budget": {"cost_micros": None, "tokens": None}, "budget_pct": None, "transcript_ref": f"lanes/{lane_id}.jsonl"}
    out.update(over)
    return out


def seed_run(project):
    """A run of three lanes whose agent went away: its journal, its state and a lane's question."""
    folder = os.path.join(project, ".nestrel", "runs", "r1")
    os.makedirs(folder)
    state = {
        "v": 1, "run_id": "r1", "name": "Greeting pages", "description": "Three pages of greetings, side by side", "task_id": "",
        "mode": "parallel", "split": {"reason_code": "parallel", "decision_ref": None},
        "phases": [{"phase_id": "build", "title": "Build", "state": "running", "done": 0, "total": 3}],
        "lanes": [lane("a", "Greeting"), lane("b", "Farewell"),
                  lane("c", "Docs", state="needs_you", reason_code="approval_needed", step=f"asked {QUESTION}: Which tone should the docs take?")],
        "run": {"state": "running", "reason_code": "crashed", "agents": 3, "done": 0, "total": 3, "needs_you": 1,
                "usage": {"elapsed_ms": 125_000, "tokens_in": 3600, "tokens_out": 900, "cost_micros": None},
                "budget": {"cost_micros": None, "tokens": None}, "budget_pct": None},
        "caps": {"can_stop_run": True, "can_stop_lane": True, "can_raise_budget": True, "can_resume": True},
    }
    with open(os.path.join(folder, "program.json"), "w") as f:
        json.dump({"program": {"permission_mode": "full"}}, f)
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump(state, f)
    with open(os.path.join(folder, "mail.jsonl"), "w") as f:
        f.write(json.dumps({"to": "coordinator", "type": "question", "id": QUESTION, "from": {"kind": "lane", "id": "c"},
                            "text": "Which tone should the docs take?"}) + "\n")
    return folder


def lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def run_state(folder):
    try:
        with open(os.path.join(folder, "state.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def lane_state(folder, lane_id):
    found = [entry for entry in run_state(folder).get("lanes", []) if entry.get("lane_id") == lane_id]
    return (found[0].get("state"), found[0].get("reason_code")) if found else None


def texts(driver, selector):
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)", selector)


def press_label(driver, label):
    return driver.execute("const b = document.querySelector(`[aria-label=\"${arguments[0]}\"]`); if (b) b.click(); return Boolean(b);", label)


def open_table(driver):
    """Opens the run's details and its phase in the background panel."""
    driver.execute("[...document.querySelectorAll('.par-item button')].find(b => b.textContent === 'Show details')?.click()")
    driver.wait_for("return Boolean(document.querySelector('.par-phase-toggle'))", timeout=10)
    driver.execute("const t = document.querySelector('.par-phase-toggle'); if (t.getAttribute('aria-expanded') !== 'true') t.click();")
    driver.wait_for("return Boolean(document.querySelector('.par-table'))", timeout=10)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "parallel-runs-webdriver.log"), "ostley-parallel-runs-e2e-", {"perm": "auto", "safeCopy": True},
              (out_dir, "parallel-runs-failure.png")) as session:
        driver, project = session.driver, session.project
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})
        # Slow lanes, so that none finishes while the test works with them.
        stand_in_settings(os.environ["HOME"], {"STAND_IN_LANE_STEP": "0.0005"})
        folder = seed_run(project)
        journal = os.path.join(folder, "commands.jsonl")

        driver.wait_for("return Boolean(document.querySelector('.composer-dock .par-card'))", timeout=20)
        card = driver.execute("return document.querySelector('.par-card').getAttribute('aria-label')")
        check(card == "Workflow: Greeting pages", f"the home screen shows the run's card (got {card!r})")
        cells = texts(driver, ".par-card .par-cell")
        check(cells == ["◉Greeting", "◉Farewell", "!Docs"], f"the card has a cell per lane (got {cells!r})")
        offer = driver.execute("return document.querySelector('.par-resume')?.innerText ?? ''")
        check(offer.startswith("No agent is running this run · The worker crashed. Resume picks up where it stopped"), f"the card offers to resume the run (got {offer!r})")
        indicator = driver.execute("return document.querySelector('.par-indicator')?.textContent ?? ''")
        check(indicator == "1 running task", f"the indicator counts the run (got {indicator!r})")
        shot(out_dir, "parallel-runs-resume-offer.png")

        check(press_label(driver, "Resume Greeting pages"), "the offer's Resume can be pressed")
        gone = wait_until(lambda: not driver.execute("return Boolean(document.querySelector('.par-resume'))"), timeout=30)
        check(gone, "the offer goes once an agent holds the run")
        status = read_when(lambda: texts(driver, ".par-card .par-status"), lambda t: t == ["Running"], timeout=10)
        check(status == ["Running"], f"the card follows the resumed run's state (got {status!r})")

        driver.execute("document.querySelector('.par-cell[data-lane=\"a\"]').click()")
        detail = driver.wait_for("return document.querySelector('.par-lane-detail')?.innerText", timeout=5)
        check("Greeting" in detail and "writing greeting" in detail, f"a cell opens its lane's detail (got {detail!r})")
        shot(out_dir, "parallel-runs-card.png")
        click(driver, ".par-lane-detail button", "Close")

        driver.execute("document.querySelector('.par-indicator').click()")
        driver.wait_for("return Boolean(document.querySelector('.par-panel'))", timeout=5)
        heading = driver.execute("return document.querySelector('.par-panel h2').textContent")
        check(heading == "Background tasks", f"the indicator opens the background panel (got {heading!r})")

        # The lane's question, answered into its mailbox.
        asked = read_when(lambda: driver.execute("return document.querySelector('.par-question p')?.textContent ?? ''"), bool, timeout=20)
        check(asked == "Docs asks: Which tone should the docs take?", f"the panel shows the lane's question (got {asked!r})")
        driver.type_into(".par-question textarea", "Friendly and short")
        click(driver, ".par-question button", "Answer")
        answered = wait_until(lambda: [m for m in lines(os.path.join(folder, "mail.jsonl")) if m.get("type") == "answer"], timeout=20)
        check(bool(answered) and answered[0]["to"] == "c" and answered[0]["reply_to"] == QUESTION and answered[0]["text"] == "Friendly and short",
              f"the answer reaches the lane's mailbox (got {answered!r})")
        check(wait_until(lambda: lane_state(folder, "c") == ("running", None), timeout=10), "the lane goes on once it has its answer")
        check(wait_until(lambda: not driver.execute("return Boolean(document.querySelector('.par-question'))"), timeout=20), "the answered question leaves the panel")

        # One lane paused and resumed from the details table.
        open_table(driver)
        columns = texts(driver, ".par-table th")
        check(columns == ["Agent", "State", "Tokens", "Cost", "Time", "Pause", "Stop"], f"the lanes' table has its columns (got {columns!r})")
        costs = texts(driver, ".par-table td[data-label=Cost]")
        check(costs == ["cost unknown"] * 3, f"a lane with no measured cost says so (got {costs!r})")
        check(press_label(driver, "Pause Greeting"), "the lane's Pause can be pressed")
        said = read_when(lambda: driver.execute("return document.querySelector('.par-item > .par-result')?.textContent ?? ''"), bool, timeout=10)
        check(said == "Pause sent: the agent parks that lane; the other lanes carry on.", f"the panel says the pause was sent (got {said!r})")
        check({"cmd": "par_pause", "lane_id": "a", "run_id": "r1"} in lines(journal), "the pause reaches the run's command journal")
        check(wait_until(lambda: lane_state(folder, "a") == ("needs_you", "paused_by_user"), timeout=10), "the coordinator parks the lane")
        badges = read_when(lambda: texts(driver, ".par-badge"), lambda t: t == ["1 paused"], timeout=10)
        check(badges == ["1 paused"], f"the run's item counts the paused lane (got {badges!r})")
        state = read_when(lambda: texts(driver, ".par-table td[data-label=State]"), lambda t: t[:1] == ["Paused"], timeout=10)
        check(state == ["Paused", "Running", "Running"], f"the table shows the lane paused (got {state!r})")
        shot(out_dir, "parallel-runs-lane-paused.png")
        check(press_label(driver, "Resume Greeting"), "the paused lane offers its Resume")
        check(wait_until(lambda: {"cmd": "par_resume", "lane_id": "a", "run_id": "r1"} in lines(journal), timeout=10), "the resume reaches the journal")
        check(wait_until(lambda: lane_state(folder, "a") == ("running", None), timeout=10), "the coordinator picks the lane up again")
        state = read_when(lambda: texts(driver, ".par-table td[data-label=State]"), lambda t: t == ["Running"] * 3, timeout=10)
        check(state == ["Running"] * 3, f"the table shows the lane running again (got {state!r})")

        # The panel at 900 px.
        driver.command("POST", "/window/rect", {"width": 900, "height": 700})
        overflow = wait_until(lambda: driver.execute(
            "const p = document.querySelector('.par-panel'); return p && p.getBoundingClientRect().right <= innerWidth && p.scrollWidth <= p.clientWidth;"), timeout=5)
        check(bool(overflow), "the panel fits the narrow window")
        shot(out_dir, "parallel-runs-panel-900.png")
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})

        # Another lane stopped after its confirmation.
        check(press_label(driver, "Stop Farewell"), "the lane's Stop can be pressed")
        asks = driver.wait_for("return document.querySelector('.par-confirm h2')?.textContent", timeout=5)
        check(asks == "Stop Farewell? Its worker stops now and its unmerged work is not merged. The other 2 unfinished lanes carry on.",
              f"the lane's stop asks first (got {asks!r})")
        shot(out_dir, "parallel-runs-stop-lane.png")
        click(driver, ".par-confirm button", "Stop lane")
        check(wait_until(lambda: {"cmd": "par_stop", "lane_id": "b", "run_id": "r1"} in lines(journal), timeout=10), "the lane's stop reaches the journal")
        check(wait_until(lambda: lane_state(folder, "b") == ("stopped", "stopped_by_user"), timeout=10), "the coordinator stops the lane")

        # The whole run paused, then resumed through the flow's resume.
        click(driver, ".par-actions button", "Pause run")
        check(wait_until(lambda: {"cmd": "par_pause", "run_id": "r1"} in lines(journal), timeout=10), "the run's pause reaches the journal")
        status = read_when(lambda: texts(driver, ".par-item .par-status"), lambda t: t == ["Paused by you"], timeout=10)
        check(status == ["Paused by you"], f"the panel shows the run paused by the user (got {status!r})")
        check(wait_until(lambda: click(driver, ".par-actions button", "Resume run"), timeout=5), "a paused run offers Resume run")
        status = read_when(lambda: texts(driver, ".par-item .par-status"), lambda t: t == ["Running"], timeout=30)
        check(status == ["Running"], f"the resumed run runs again (got {status!r})")
        check(os.path.exists(os.path.join(project, ".nestrel", "flows", "f-r1", "plan-progress.json")), "the flow's resume wrote its board")
        click(driver, ".par-panel-head button", "Close")

        # The flow board, from the project page's list of flow runs.
        driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
        driver.wait_for("return Boolean(document.querySelector('.pp-more'))", timeout=20)
        driver.execute("const d = document.querySelector('.pp-more'); if (!d.open) d.querySelector('summary').click();")
        driver.wait_for("return Boolean(document.querySelector('.flow-runs button'))", timeout=15)
        click(driver, ".flow-runs button", "f-r1")
        driver.wait_for("return Boolean(document.querySelector('.flow-board-page .pb-lane'))", timeout=15)
        title = driver.execute("return document.querySelector('.flow-board-page h1').textContent")
        check(title == "Flow f-r1", f"the flow board opens (got {title!r})")
        pieces = driver.execute("return document.querySelectorAll('.flow-board-page .pb-piece').length")
        check(pieces == 2, f"the board draws the flow's two items (got {pieces!r})")
        placeholder = driver.execute("return document.body.innerText.includes(\"isn't available in this build yet\")")
        check(not placeholder, "the flow route no longer says it is not built")
        shot(out_dir, "parallel-runs-flow-board.png")
        driver.command("POST", "/window/rect", {"width": 900, "height": 700})
        fits = wait_until(lambda: driver.execute("const p = document.querySelector('.flow-board-page'); return p.scrollWidth <= p.clientWidth;"), timeout=5)
        check(bool(fits), "the flow board fits the narrow window")
        shot(out_dir, "parallel-runs-flow-board-900.png")
        driver.command("POST", "/window/rect", {"width": 1400, "height": 900})

        # The run stopped from the home screen's panel.
        driver.execute("location.hash = '#/'")
        driver.wait_for("return Boolean(document.querySelector('.par-indicator'))", timeout=20)
        driver.execute("document.querySelector('.par-indicator').click()")
        driver.wait_for("return Boolean(document.querySelector('.par-panel'))", timeout=5)
        check(press_label(driver, "Stop Greeting pages"), "the run's Stop can be pressed")
        asks = driver.wait_for("return document.querySelector('.par-confirm h2')?.textContent", timeout=5)
        check(asks.startswith("Stop Greeting pages? 2 lanes that have not finished stop now."), f"the run's stop asks first (got {asks!r})")
        click(driver, ".par-confirm button", "Stop run")
        check(wait_until(lambda: {"cmd": "par_stop", "run_id": "r1"} in lines(journal), timeout=10), "the run's stop reaches the journal")
        check(wait_until(lambda: run_state(folder).get("run", {}).get("state") == "stopped", timeout=10), "the coordinator stops the run")
        check(wait_until(lambda: not driver.execute("return Boolean(document.querySelector('.composer-dock .par-card'))"), timeout=10),
              "the stopped run's card leaves the home screen")
        shot(out_dir, "parallel-runs-stopped.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
