#!/usr/bin/env python3
"""End-to-end test of Knowledge, Council, Reviews and the service cards of Settings in the real
window, against the real back end and a loopback stand-in of the service: the code graph's index
and search, a memory trace, a session whose id the back end's allow-list refuses, a deliberation,
a real review of a temporary project's uncommitted work through the back end, and the session
history, session health and routing cards. Screenshots of each screen go to the output folder, in
both themes.

Usage: knowledge_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import re
import time
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, call, check, report, shot, stand_in_run, temp_home, wait_until  # noqa: E402
from road import click, make_project, page_text_when  # noqa: E402
from service_stand_in import ServiceStandIn  # noqa: E402
from webdriver import Driver  # noqa: E402

KEY = "vmr_knowledgetest0123456789abcd"


def review_of(body):
    """A verdict naming each file the review request's diff touches, so the test sees the real diff went."""
    files = sorted({line[len("+++ b/"):] for line in json.loads(body).get("diff", "").splitlines() if line.startswith("+++ b/")}) \
        if body.strip().startswith("{") else []
    text = body
    findings = [{"severity": "low" if name == "README.md" else "critical", "file": name, "line": 1, "rule_or_adr": "ADR-7",
                 "rationale": f"{name} changed without a test."} for name in files]
    if not files and "NOTES.md" in text:
        findings = [{"severity": "medium", "file": "NOTES.md", "line": 1, "rule_or_adr": "ADR-7", "rationale": "Seen in the request."}]
    return 200, {"conclusion": "changes_requested", "hard_block": False, "models_used": ["seat-a", "seat-b"],
                 "summary": f"{len(findings)} findings in the working diff.", "findings": findings}


def stand_in():
    service = ServiceStandIn()
    service.answer("GET", "/v1/tessik/status", {"indexed": True, "symbols": 48213, "updated": "2026-12-16T09:00:00Z"})
    service.answer("GET", "/v1/tessik/search", {"counts": {"code": 1, "intent": 1}, "hits": [
        {"kind": "symbol", "ref": "src/parse.ts:12", "score": 0.91, "title": "parseConfig", "snippet": "export function parseConfig(text) {"},
        {"kind": "decision", "ref": "ADR-0003", "score": 0.74, "title": "Config is TOML", "snippet": ""}]})
    service.answer("GET", "/v1/velkor/sessions", {"sessions": [
        {"session_id": "sess-ship", "nodes": 3, "updated": "2026-12-15T12:00:00Z"}, {"session_id": "..", "nodes": 1}]})
    service.answer("GET", "/v1/velkor/sessions/sess-ship", {"nodes": [
        {"node_type": "Goal", "summary": "Ship the config loader"}, {"node_type": "Constraint", "summary": "No new dependencies"},
        {"node_type": "Decision", "content": "Parse TOML with the standard library"}]})
    service.answer("GET", "/v1/council/members", {"members": [
        {"role": "Architect", "model_alias": "seat-a", "frameworks": [{"slug": "c4", "name": "C4", "category": "architecture"}]},
        {"role": "Security", "model_alias": "seat-b", "frameworks": [{"slug": "owasp", "name": "OWASP", "category": "security"}]}]})
    service.answer("POST", "/v1/council/deliberate", lambda body: (200, {
        "question": json.loads(body)["question"],
        "members": [{"role": "Architect", "model": "seat-a", "frameworks_used": ["C4"], "answer": "Keep one module per concern."},
                    {"role": "Security", "model": "seat-b", "frameworks_used": ["OWASP"], "answer": "Validate the file before parsing."}],
        "red_team": {"model": "seat-r", "answer": "Two modules is premature."} if json.loads(body).get("red_team") else None,
        "synthesis": "Split it. Where the council disagreed: whether two modules is premature."}))
    service.answer("POST", "/v1/review", review_of)
    service.answer("GET", "/v1/history/settings", {"org": {"history_enabled": True, "full_capture": False},
                                                   "user": {"history_enabled": True, "full_capture": False},
                                                   "effective": {"history_enabled": True, "full_capture": False}, "can_edit_org": True})
    service.answer("GET", "/v1/history/triage", {"items": [
        {"id": "tri_42", "label": "looping", "status": "open", "session_id": "ses_3f2a", "confidence": 0.71, "source": "brask",
         "occurrences": 2, "updated_at": "2026-12-16T08:30:00Z", "signals": ["same request 3 times"], "context": ""}]})
    service.answer("GET", "/v1/admin/routing", {"etag": "e-1", "effective": {"think": "deep", "flow_roles": {"implementer": "coder"}},
                                                "flow": {"code_review": True, "max_parallel": 4},
                                                "models": [{"alias": "deep", "model_id": "deep-2"}, {"alias": "coder", "model_id": "coder-5"}]})
    service.answer("GET", "/v1/flow/pack", {"policy_epoch": 12})
    service.answer("POST", "/v1/history/triage/tri_42/resolve", {})
    return service


def theme(driver, mode):
    driver.execute("""
      const prefs = JSON.parse(localStorage.getItem('nestrel-ostley.v2') || '{}');
      prefs.appearance = arguments[0]; localStorage.setItem('nestrel-ostley.v2', JSON.stringify(prefs));
      document.documentElement.setAttribute('data-theme', arguments[0]);""", mode)


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-knowledge-e2e-")
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "Knowledge Test"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "knowledge@example.test"
    os.environ["OSTLEY_AGENT_BUNDLE"] = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "support", "stand_in_agent.mjs"))
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))
    project = make_project(home)
    # Uncommitted work for the review: a changed file and a new one.
    with open(os.path.join(project, "README.md"), "a") as f:
        f.write("Loads its settings from config.toml.\n")
    with open(os.path.join(project, "NOTES.md"), "w") as f:
        f.write("# Notes\n")
    service = stand_in()
    with stand_in_run(home, service, out_dir, "knowledge-failure.png") as run:
        driver = run.driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "knowledge-webdriver.log"))
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        stored = call(driver, "save_credentials", {"key": KEY, "url": service.base + "/"})
        check(stored["ok"], f"the key for the stand-in is stored ({stored})")
        driver.reload("document.querySelector('#root')?.childElementCount > 0", """
          localStorage.setItem('nestrel-ostley.v2', JSON.stringify({lastProject: arguments[0], welcomeSeen: true, appearance: 'dark'}));
          location.hash = '#/knowledge';""", project)

        # Knowledge: the index and a search of the project's slug, then the memory trace.
        # The count takes the locale's thousands separator, which the C locale has none of.
        text = page_text_when(driver, lambda t: re.search(r"48\D?213 symbols · updated", t), timeout=30)
        check(re.search(r"48\D?213 symbols · updated", text), "Knowledge shows the stand-in's index of the project")
        slug = os.path.basename(project)
        check(any(r[1] == f"/v1/tessik/status?project={slug}" for r in service.asked("GET", "/v1/tessik/status")), "the index is read for the project's slug")
        driver.type_into(".kn-search input", "config loader\ue007")
        text = page_text_when(driver, lambda t: "parseConfig" in t)
        check("parseConfig" in text and "code 1" in text and "intent 1" in text, "a search shows the stand-in's hits")
        shot(out_dir, "knowledge-search-dark.png")
        theme(driver, "light")
        shot(out_dir, "knowledge-search-light.png")
        click(driver, ".kn-tabs button", "Memory trace")
        driver.wait_for("return document.querySelector('.kn-session')", timeout=10)
        driver.execute("document.querySelector('.kn-session').click()")
        text = page_text_when(driver, lambda t: "Ship the config loader" in t)
        check("Parse TOML with the standard library" in text, "a memory session replays its nodes")
        shot(out_dir, "knowledge-memory-light.png")
        driver.execute("document.querySelectorAll('.kn-session')[1].click()")
        text = page_text_when(driver, lambda t: "path not allowed" in t)
        check("path not allowed: /v1/velkor/sessions/.." in text, "a session id the allow-list refuses shows the refusal in words")
        check(not service.asked("GET", "/v1/velkor/sessions/.."), "the refused path never reaches the service")
        shot(out_dir, "knowledge-refused-light.png")

        # Council, in the dark theme.
        theme(driver, "dark")
        driver.execute("location.hash = '#/council'")
        driver.wait_for("return document.querySelector('.cn-seat')", timeout=20)
        driver.type_into(".cn-composer textarea", "One config module or two?")
        driver.execute("document.querySelector('.cn-composer input[type=checkbox]').click()")
        click(driver, ".cn-composer button", "Convene")
        text = page_text_when(driver, lambda t: "⚖ Synthesis" in t, timeout=20)
        check("Keep one module per concern." in text and "⚔ Red Team" in text and "Where the council disagreed" in text,
              "the council deliberates with the red team")
        shot(out_dir, "council-dark.png")
        theme(driver, "light")
        shot(out_dir, "council-light.png")

        # Reviews: the project's uncommitted work, through the back end's review command.
        driver.execute("location.hash = '#/reviews'")
        driver.wait_for("return document.querySelector('.rv-local')", timeout=20)
        driver.execute("document.querySelector('.rv-local').open = true")
        driver.type_into(".rv-local input", project)
        click(driver, ".rv-local button", "Review working diff")
        text = page_text_when(driver, lambda t: "findings in the working diff" in t or "error" in t.lower(), timeout=30)
        posted = service.asked("POST", "/v1/review")
        sent = posted[0][2] if posted else ""
        check("README.md" in sent and "config.toml" in sent, "the review request carries the folder's uncommitted change")
        check("changes requested" in text.lower() and "README.md:1" in text, f"the verdict lists the changed file ({text[-300:]!r})")
        click(driver, ".rv-finding button", "Discuss with council")
        driver.type_into(".rv-discuss input", "Is a test really needed?\ue007")
        text = page_text_when(driver, lambda t: "Council: Split it." in t, timeout=20)
        check("You: Is a test really needed?" in text and "Council: Split it." in text, "a finding is discussed with the council")
        shot(out_dir, "reviews-light.png")
        theme(driver, "dark")
        shot(out_dir, "reviews-dark.png")

        # The service cards of Settings.
        driver.execute("location.hash = '#/settings'")
        driver.wait_for("return document.querySelector('.triage-item')", timeout=20)
        # The cards out of view are not drawn, so their words are read from the document.
        text = driver.execute("return document.querySelector('.settings-v2').textContent")
        check("Session history is enabled for your org. Full-content capture is not allowed." in text and "71% · Brask" in text,
              "session history and health answer from the stand-in")
        check("Now: coder = coder-5" in text and "epoch 12" in text, "the routing card shows the stand-in's snapshot and pack")
        click(driver, ".settings-nav-item", "Skills")
        driver.wait_for("return document.querySelector('[data-card=routing]')?.offsetParent && document.querySelector('[data-card=account]')?.closest('[hidden]')")
        driver.execute("document.querySelector('[data-card=routing]').scrollIntoView({block: 'start'})")
        time.sleep(0.3)
        shot(out_dir, "settings-routing-dark.png")
        click(driver, ".settings-nav-item", "All settings")
        driver.execute("document.querySelector('[data-card=history]').scrollIntoView({block: 'start'})")
        click(driver, ".triage-item button", "Resolve")
        resolved = wait_until(lambda: service.asked("POST", "/v1/history/triage/tri_42/resolve"), timeout=10)
        check(bool(resolved), "Resolve posts the item's resolve path")
        theme(driver, "light")
        time.sleep(0.3)
        shot(out_dir, "settings-history-light.png")
    return report()


if __name__ == "__main__":
    sys.exit(main())
