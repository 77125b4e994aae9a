#!/usr/bin/env python3
"""End-to-end test of the Plan tab's spec check in the real window, against the real back end and
the stand-in agent's spec validator: a task writes a flow's spec, the tab shows the validated view
with its state, scorecard and spec boards, a clarification is answered with an option and the
question moves to the answered list, changes are requested and then the spec approved, each answer
going to the validator and the view read again after it. The C4 diagram is shown as text in a frame
that runs nothing. A screenshot of the spec board goes to the output folder.

Usage: spec_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, report, set_input, shot, stand_in_settings  # noqa: E402
from road import click, read_when, road, start_task  # noqa: E402

EMPTY = {k: [] for k in ["scorecard", "sections", "requirements", "competitors", "clarifications", "sources", "claims", "diagrams", "errors", "warnings"]}
VIEW = {
    "schema": "vemra/spec-view@1", **EMPTY, "state": "needs_answers", "state_label": "Needs answers",
    "state_reason": "One question is open.", "title": "Greeting service", "template": "feature", "profile": "standard", "flow_id": "f-3a9",
    "scorecard": [{"key": "ears", "status": "pass", "text": "EARS 2/2"}, {"key": "sources", "status": "warn", "text": "1 source"}],
    "boards": [{"board": "product", "label": "ready", "status": "pass", "verdict": "approve", "findings": 0},
               {"board": "security", "label": "concerns", "status": "warn", "verdict": "revise", "findings": 2}],
    "pending": [{"id": "Q-1", "question": "Who greets the user?", "options": ["the server", "the client"]}],
    "sections": [{"n": 1, "key": "problem", "title": "Problem", "present": True}, {"n": 3, "key": "functional", "title": "Requirements", "present": True},
                 {"n": 5, "key": "architecture", "title": "Architecture", "present": True}],
    "requirements": [{"id": "FR-1", "ears": "event-driven", "verdict": "strong", "sentence": "When a user arrives, the service shall greet them.",
                      "why": "First impressions.", "sources": ["S1"], "acceptance": ["greets_on_arrival"]}],
    "sources": [{"id": "S1", "ref": "docs/brief.md", "kind": "doc", "origin": "repo", "excerpt": "Greet every user.", "title": "Brief",
                 "content_hash": "sha256:ab12", "retrieved_at": "2026-12-01"}],
    "diagrams": ["<script>parent.document.title = 'ran'</script>\nSystem(greeter, \"Greeter\")"],
}
SPEC = "return document.querySelector('.spec-panel')?.innerText ?? ''"
SHA = "3f2a9c1d0b7e4f6a8c9d0e1f2a3b4c5d6e7f8a9b"
DECISIONS = [
    {"kind": "framework", "id": "d-1", "domain": "engine", "run": "r-1", "at": 5, "decision": "mode_pick", "subject": {"type": "run", "id": "r-1"},
     "reason_codes": ["changed_behaviour"], "evidence_ids": [], "engine": {"profile": "full", "depth": "D2", "mode": "build", "frameworks": ["owasp", "ears"],
                                                                        "tests": ["T1", "T3"], "signals": ["lang:js"]}},
    {"kind": "framework", "id": "d-2", "domain": "review", "run": "r-1", "at": 6, "decision": "fixed", "subject": {"type": "finding", "id": "F-1"},
     "note": "unescaped greeting", "severity": "high", "reason_codes": ["user_input"], "evidence_ids": ["EV-1"], "phase": "review", "confidence": 0.9,
     "changes": [{"commit": SHA}, {"test": "tests/greet.test.js"}, {"file": "src/greet.js"}]},
    {"kind": "framework", "id": "d-3", "domain": "review", "run": "r-1", "at": 7, "decision": "needs_review", "subject": {"type": "finding", "id": "F-2"},
     "audience": "admin", "reason_codes": [], "evidence_ids": ["EV-2"], "changes": []},
]
LEDGER = {"entry": "record", "id": "RR-1", "kind": "code_review", "at": "2026-12-01T10:00:00Z", "verdict": "changes_fixed", "head_commit": SHA,
          "findings": [{"id": "F-1", "title_human": "Greeting shows user input unescaped", "severity": "high",
                        "evidence_refs": [{"id": "EV-1", "level": "L2", "kind": "failing test", "producer": "reviewer"}]}]}


def review_decisions(driver, project, out_dir):
    """A flow's recorded decisions and the project's review ledger on the flow board page."""
    flow = os.path.join(project, ".nestrel", "flows", "f-rv1")
    os.makedirs(flow, exist_ok=True)
    with open(os.path.join(flow, "events.jsonl"), "w") as f:
        f.write(json.dumps({"type": "flow_started", "flow": "f-rv1"}) + "\n")
    with open(os.path.join(flow, "decisions.jsonl"), "w") as f:
        f.write("not json\n" + "".join(json.dumps(d) + "\n" for d in DECISIONS))
    os.makedirs(os.path.join(project, ".nestrel", "quality"), exist_ok=True)
    with open(os.path.join(project, ".nestrel", "quality", "ledger.jsonl"), "w") as f:
        f.write(json.dumps(LEDGER) + "\n")
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0]) + '/flow/f-rv1'", project)
    plan = read_when(lambda: driver.execute("return document.querySelector('.engine-plan')?.innerText ?? ''"), bool, timeout=30)
    check("plan: thorough · D2 · 2 frameworks · tests T3" in plan and "mode build · profile thorough" in plan, f"the execution plan is summed up (got {plan!r})")
    lines = driver.execute("return [...document.querySelectorAll('.rv-line')].map(l => l.textContent)")
    check(lines == ["Fixed F-1 unescaped greeting · test added · high"], f"the review entry reads as one line, the admin's hidden (got {lines!r})")
    driver.execute("document.querySelector('.rv-head').click()")
    detail = read_when(lambda: driver.execute("return document.querySelector('.rv-detail')?.innerText ?? ''"), bool, timeout=10)
    check("Fixed during this task." in detail and "Why: user input" in detail and "Phase review · confidence 0.9" in detail, f"the detail explains the entry (got {detail!r})")
    # The ledger and the repository's address come after the flow's decisions; the evidence link waits for them.
    links = read_when(lambda: driver.execute("return [...document.querySelectorAll('.rv-links li')].map(l => l.dataset.kind + ':' + l.textContent + ':' + Boolean(l.querySelector('a')))"),
                      lambda found: found and found[-1].endswith(":true"), timeout=15)
    check(links == ["commit:commit 3f2a9c1d0b7e:false", "test:tests/greet.test.js:true", "file:src/greet.js:true", "evidence:evidence EV-1:true"],
          f"the links go to the files and the ledger record, the commit without a repository address nowhere (got {links!r})")
    ledger = read_when(lambda: driver.execute("return document.querySelector('#ledger-EV-1')?.innerText ?? ''"), bool, timeout=10)
    check("Ledger record RR-1 · code review · changes fixed" in ledger and "Finding F-1: Greeting shows user input unescaped (high)" in ledger
          and "level L2 · failing test · by reviewer" in ledger and "at commit 3f2a9c1d0b7e" in ledger, f"the ledger record behind the evidence is shown (got {ledger!r})")
    check(driver.execute("return document.querySelectorAll('[data-ledger-id]').length") == 1, "the admin-only entry's evidence gets no record")
    shot(out_dir, "review-decisions.png")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    with road(binary, os.path.join(out_dir, "spec-webdriver.log"), "ostley-spec-e2e-", {"perm": "auto"}, (out_dir, "spec-failure.png")) as session:
        driver, home = session.driver, os.environ["HOME"]
        answers = os.path.join(home, "spec-answers.jsonl")
        stand_in_settings(home, {"STAND_IN_ANALYSIS": {"spec_view": VIEW, "spec_answers_file": answers}})
        task_id = start_task(driver, "@stand-in spec .nestrel/flows/f-3a9/spec.md")
        check(bool(task_id), "the task starts from the home composer")
        driver.wait_for("return Boolean(document.querySelector('#tv-tab-plan'))", timeout=30)
        driver.execute("document.querySelector('#tv-tab-plan').click()")
        text = read_when(lambda: driver.execute(SPEC), lambda t: "Greeting service" in t, timeout=40)
        check("Spec check\nfeature · standard" in text and "Needs answers" in text, f"the validated view is shown (got {text!r})")
        boards = driver.execute("return [...document.querySelectorAll('.spec-board')].map(b => b.textContent + ':' + b.className)")
        check(boards == ["product ready:chip spec-board pass", "security concerns:chip spec-board warn"], f"the spec boards are chips (got {boards!r})")
        frame = driver.execute("const f = document.querySelector('.spec-diagram'); return [f.getAttribute('sandbox'), f.getAttribute('srcdoc').includes('&lt;script&gt;')]")
        check(frame == ["", True], f"the diagram frame withholds every permission and holds the text escaped (got {frame!r})")
        todos = driver.execute("return document.querySelector('.tab-plan')?.innerText ?? ''")
        check("greet the user" in todos and "from the spec" in todos, f"the spec's check boxes are the task's to-dos (got {todos[:300]!r})")

        check(click(driver, ".spec-option", "the server"), "the recommended answer is picked")
        text = read_when(lambda: driver.execute(SPEC), lambda t: "Who greets the user? → the server" in t, timeout=30)
        check("Who greets the user? → the server" in text and "Waiting on you" not in text, f"the answered question moves to the clarifications (got {text!r})")
        set_input(driver, ".spec-review textarea", "name the greeter")
        check(click(driver, ".spec-review button", "Request changes"), "changes are requested")
        text = read_when(lambda: driver.execute(SPEC), lambda t: "Changes requested: name the greeter" in t, timeout=30)
        check("Changes requested: name the greeter" in text, f"the review shows the request (got {text!r})")
        driver.execute("document.querySelector('.spec-panel').scrollIntoView({block: 'start'})")
        shot(out_dir, "spec-board.png")
        check(click(driver, ".spec-review button", "Approve"), "the spec is approved")
        text = read_when(lambda: driver.execute(SPEC), lambda t: "Approved" in t, timeout=30)
        check("Approved" in text, f"the review shows the approval (got {text!r})")
        with open(answers) as f:
            sent = [json.loads(line) for line in f if line.strip()]
        check(sent == [{"flow": "f-3a9", "qid": "Q-1", "answer": "the server"}, {"flow": "f-3a9", "qid": None, "answer": "name the greeter"},
                       {"flow": "f-3a9", "qid": None, "answer": "approve"}], f"the validator got each answer (got {sent!r})")
        title = driver.execute("return document.title")
        check(title != "ran", "nothing in the diagram ran")
        review_decisions(driver, session.project, out_dir)
    return report()


if __name__ == "__main__":
    sys.exit(main())
