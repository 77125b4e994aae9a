#!/usr/bin/env python3
"""End-to-end test of a project's architecture in the real window, against the real back end, the
stand-in agent's tooling and a loopback stand-in of the service: the manifest cards of the project
page with a field confirmed through the tooling, the lenses of Explore drilled from the landscape
to an element's evidence with provenance and STALE marks against the project's real HEAD, the
drift overlay and a symptom's debug path, and a drawn view saved into the project as SVG and PNG.
Screenshots go to the output folder.

Usage: architecture_e2e.py <vemra-ostley binary> <output folder>   (run under xvfb-run and a session bus)
"""

import json
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import app_wrapper, call, check, report, set_input, shot, stand_in_run, stand_in_settings, temp_home  # noqa: E402
from road import click, git, make_project, page_text_when  # noqa: E402
from service_stand_in import ServiceStandIn  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

KEY = "vmr_architecturetest0123456789ab"

FIELDS = {
    "design.tokens": {"value": "css variables", "status": "observed", "source": "assumption: seen in web/styles.css"},
    "app.surface": {"value": ["public", "signed-in"], "status": "confirmed", "source": "spec: PRD-1", "confirmed_by": "ana"},
    "app.criticality": {"value": "revenue", "status": "proposed", "source": "assumption: a payments route"},
    "app.ai_usage": {"value": "unknown", "status": "proposed", "source": "assumption"},
    "architecture.layers": {"value": [{"name": "web", "components": ["pages"]}, {"name": "payments", "components": ["charge", "refunds"]}],
                            "status": "proposed", "source": "spec: ADR-0002"},
    "sdlc.tier": {"value": 2, "status": "proposed", "source": "assumption"},
    "sdlc.scope": {"value": {"repos": ["shop"]}, "status": "proposed", "source": "spec"},
}


def manifest(fields):
    return json.dumps({"origin": "file", "digest": "9f2c41d0", "person_only": ["sdlc.tier"], "fields": fields})


def tooling():
    """What the tooling answers: the manifest, one proposal waiting for admins, a confirm that
    changes what the next show prints, and the debug path of a symptom."""
    confirmed = {**FIELDS, "app.criticality": {**FIELDS["app.criticality"], "status": "confirmed", "confirmed_by": "you"}}
    debug = {
        "symptom": "payments stuck pending",
        "signals": [{"id": "S1", "provenance": "EVIDENCE", "check": "refund queue depth above 100", "source": "runbooks/payments.md",
                     "points_to": ["refund-queue"], "next": "check the charge handler's logs"}],
        "owner": {"name": "payments-api", "provenance": "OBSERVED", "reason": "owns the charges table"},
        "code": [{"ref": "src/pay/charge.js:3", "provenance": "OBSERVED", "text": "export const charge = (order) => queue.push(order);"}],
        "actions": [{"text": "Drain the refund queue", "source": "runbooks/payments.md"}],
        "unknowns": ["no deploy evidence for the worker"],
    }
    return {"STAND_IN_ANALYSIS": {"by_command": {
        "assurance manifest show": {"stdout": manifest(FIELDS)},
        "assurance manifest proposals": {"stdout": "p-3  confirm sdlc.scope  1/2 approvals\n"},
        "assurance manifest confirm app.criticality": {"stdout": "confirmed app.criticality\n",
                                                       "then": {"assurance manifest show": {"stdout": manifest(confirmed)}}},
        "debug": {"stdout": json.dumps(debug)},
    }}}


def snapshot(sha):
    ref = lambda path: f"file:{path}@{sha[:10]}"  # noqa: E731
    base = {"view_id": "shop-v7", "freshness": {"built_at": "2026-12-14T08:00:00Z", "repo_sha": sha, "degraded": False, "degraded_reasons": []},
            "evidence": {"repo_sha": sha, "snapshot_id": "snap_5e1a0c9b7d2f", "config_hash": "cfg-31"},
            "coverage": {"unplaced_count": 2, "files_total": 14}, "groups": [], "edges": []}
    system = {"id": "sys", "name": "shop", "node_type": "System", "provenance": "OBSERVED", "confidence": 0.97, "attrs": {"path": "."},
              "source_refs": [ref(".")], "member_count": 14}
    views = {
        ("L0", None): {**base, "level": "L0", "focus": None, "nodes": [
            system, {"id": "stripe", "name": "card processor", "node_type": "External", "provenance": "DECLARED", "confidence": 0.8}],
            "edges": [{"src": "sys", "dst": "stripe", "type": "charges cards", "provenance": "OBSERVED"}]},
        ("L1", "sys"): {**base, "level": "L1", "focus": "sys", "nodes": [
            system, {"id": "buyer", "name": "buyer", "node_type": "Person", "provenance": "DECLARED", "confidence": 0.9}],
            "edges": [{"src": "buyer", "dst": "sys", "type": "orders", "provenance": "DECLARED"}]},
        ("L2", "sys"): {**base, "level": "L2", "focus": "sys", "nodes": [
            {"id": "web", "name": "web-app", "node_type": "Container", "provenance": "OBSERVED", "confidence": 0.93, "source_refs": [ref("web")], "member_count": 5},
            {"id": "api", "name": "payments-api", "node_type": "Container", "provenance": "INFERRED", "confidence": 0.71, "source_refs": [ref("src/pay")], "member_count": 6},
            {"id": "db", "name": "orders-db", "node_type": "Container", "provenance": "HISTORICAL", "confidence": 0.6}],
            "groups": [{"id": "workers", "count": 3, "node_type": "Worker"}],
            "edges": [{"src": "web", "dst": "api", "type": "calls", "provenance": "OBSERVED"},
                      {"src": "api", "dst": "db", "type": "writes", "provenance": "INFERRED"}]},
        ("L3", "api"): {**base, "level": "L3", "focus": "api", "nodes": [
            {"id": "charge", "name": "charge-handler", "node_type": "Component", "provenance": "OBSERVED", "confidence": 0.82,
             "extractor": "tessik-graph", "extractor_version": "3.4.1", "source_refs": [ref("src/pay/charge.js"), "adr:ADR-0002"],
             "attrs": {"decisions": ["ADR-0002"]}, "member_count": 1},
            {"id": "refunds", "name": "refund-queue", "node_type": "Component", "provenance": "EVIDENCE", "confidence": 0.66,
             "source_refs": [ref("src/pay/refunds.js")], "member_count": 1}],
            "edges": [{"src": "charge", "dst": "refunds", "type": "enqueues", "provenance": "OBSERVED"}]},
    }
    drift = [{"rule": "payments-owns-orders", "edges": [{"src": "api", "dst": "db"}], "scope": ["api"]}]
    return views, drift


def seed(project):
    """Code in two commits: the snapshot is of the first, and the second changes the charge handler."""
    files = {"web/main.js": "import './styles.css';\n", "src/pay/charge.js": "export const charge = (order) => order;\n",
             "src/pay/refunds.js": "export const refunds = [];\n"}
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(project, rel)), exist_ok=True)
        with open(os.path.join(project, rel), "w") as f:
            f.write(text)
    git(project, "add", ".")
    git(project, "commit", "-q", "-m", "The shop")
    first = git(project, "rev-parse", "HEAD")
    with open(os.path.join(project, "src/pay/charge.js"), "a") as f:
        f.write("export const queue = [];\n")
    git(project, "commit", "-qam", "Queue the charges")
    return first


def texts(driver, selector):
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.innerText.trim())", selector)


def lens_heading(driver, text, timeout=15):
    return driver.wait_for("const h = document.querySelector('.lens-heading'); return h && h.textContent === arguments[0] && "
                           "!document.querySelector('.lenses [role=status]')?.textContent.startsWith('Loading');".replace("arguments[0]", json.dumps(text)),
                           timeout=timeout)


def open_element(driver, name, timeout=15):
    """Clicks the element's Open button once the lens draws it: the heading of a new level can show a
    frame before its elements do."""
    script = ("const b = [...document.querySelectorAll('.lens-open')].find(b => b.getAttribute('aria-label').startsWith(arguments[0]));"
              "if (b) b.click(); return Boolean(b);").replace("arguments[0]", json.dumps(f"Open {name}:"))
    try:
        return driver.wait_for(script, timeout=timeout)
    except WebDriverError:
        return False


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return head[:8] == b"\x89PNG\r\n\x1a\n", struct.unpack(">II", head[16:24]) if len(head) == 24 else (0, 0)


def manifest_cards(driver, out_dir, calls_file, project):
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0])", project)
    driver.wait_for("return document.querySelector('.project-page')", timeout=20)
    driver.wait_for("return document.querySelectorAll('.manifest-card').length === 4 || document.querySelector('.manifest-failed')", timeout=30)
    summaries = texts(driver, ".manifest-card summary")
    check(summaries == ["Design (UI)\n1 to confirm", "App profile\n1 to confirm · 1 unknown", "Architecture\n1 to confirm",
                        "SDLC\nnone to confirm · 1 pending · 1 only you can confirm"] or
          [s.replace("\n", " ") for s in summaries] == ["Design (UI) 1 to confirm", "App profile 1 to confirm · 1 unknown",
                                                         "Architecture 1 to confirm", "SDLC none to confirm · 1 pending · 1 only you can confirm"],
          f"a card per group with its counts (got {summaries!r})")
    driver.execute("for (const d of document.querySelectorAll('.manifest-card')) d.open = d.getAttribute('aria-label').endsWith('app') || d.getAttribute('aria-label').endsWith('sdlc');"
                   "document.querySelector('.manifest-cards').scrollIntoView({block: 'start'});")
    waiting = driver.wait_for("return document.querySelector('.manifest-row[data-field=\"sdlc.scope\"] .manifest-waiting')?.textContent")
    check(waiting == "waiting: 1 of 2 admin approvals · proposal p-3", f"the proposal from the tooling marks its field (got {waiting!r})")
    shot(out_dir, "manifest-cards.png")
    driver.execute("document.querySelector('.manifest-row[data-field=\"app.criticality\"] .manifest-confirm').click()")
    said = driver.wait_for("return document.querySelector('.manifest-said')?.textContent", timeout=20)
    check(said == "confirmed app.criticality", f"the confirm's answer shows in its card (got {said!r})")
    status = driver.wait_for("const r = document.querySelector('.manifest-row[data-field=\"app.criticality\"]');"
                             "return r?.dataset.status === 'confirmed' && r.querySelector('.manifest-status').textContent", timeout=20)
    check(status == "confirmed by you", f"the manifest read again shows the field confirmed (got {status!r})")
    with open(calls_file) as f:
        runs = [json.loads(line) for line in f if line.strip()]
    check(["assurance", "manifest", "confirm", "app.criticality"] in runs, f"the tooling was asked to confirm the field (runs {runs!r})")
    shot(out_dir, "manifest-confirmed.png")


def lenses(driver, out_dir, project, service, sha):
    driver.execute("location.hash = '#/project/' + encodeURIComponent(arguments[0]) + '/explore'", project)
    driver.wait_for("return [...document.querySelectorAll('.ex-modes button')].some(b => b.textContent === 'Architecture')", timeout=30)
    click(driver, ".ex-modes button", "Architecture")
    check(lens_heading(driver, "L0 · Orientation / Why"), "the lenses open at the landscape")
    slug = os.path.basename(project)
    check(service.asked("GET", f"/v1/tessik/architecture?project={slug}&level=L0"), "the landscape is read through the gateway for the project's slug")
    fresh = driver.wait_for("return document.querySelector('.lens-fresh')?.innerText", timeout=15)
    head = git(project, "rev-parse", "HEAD")
    check(f"snapshot {sha[:12]}" in fresh and f"snapshot is older than HEAD {head[:12]} (1 file changed since)" in fresh and "STALE" in fresh,
          f"the snapshot of the first commit is STALE against the real HEAD (got {fresh!r})")
    check("2 of 14 files are not placed in any component" in fresh, "the coverage line shows")
    driver.wait_for("return document.querySelector('.lenses .ans-svg svg')", timeout=30)
    shot(out_dir, "lenses-l0.png")

    check(open_element(driver, "shop"), "the system opens its context")
    check(lens_heading(driver, "L1 · System Context — shop"), "L1 shows the system's context")
    focused = driver.execute("return document.activeElement === document.querySelector('.lens-heading')")
    check(focused, "the heading takes the keyboard focus after the drill")
    check(open_element(driver, "shop"), "the system opens its containers")
    check(lens_heading(driver, "L2 · Container / Domain — shop"), "L2 shows the containers")
    click(driver, ".lens-bar button", "Drift overlay")
    note = driver.wait_for("const n = document.querySelector('.lens-drift-note'); return n && !n.textContent.startsWith('Reading') && n.textContent", timeout=15)
    check(note == "1 confirmed drift: marked DRIFT, ownership needs review.", f"the drift overlay says what it marks (got {note!r})")
    marks = texts(driver, ".lens-el .lens-drift")
    check(marks == ["DRIFT payments-owns-orders"], f"the drifted container is marked (got {marks!r})")
    driver.wait_for("return document.querySelector('.lenses .ans-svg svg')", timeout=30)
    labels = driver.execute("return document.querySelector('.lenses .ans-svg svg').textContent")
    check("DRIFT payments-owns-orders" in labels and "orders-db" in labels, "the diagram draws the elements with their drift")
    # Each edge label's words sit on the background drawn for them.
    offset = driver.execute("""
      return [...document.querySelectorAll('.lenses .ans-svg .edgeLabel')].map(label => {
        const back = label.querySelector('rect')?.getBoundingClientRect(), text = label.querySelector('text')?.getBoundingClientRect();
        return back && text ? Math.round(Math.max(back.left - text.left, text.right - back.right, 0)) : null;
      });""")
    check(offset and all(o == 0 for o in offset), f"the edge labels lie on their backgrounds (pixels outside: {offset!r})")
    stale = driver.execute("return [...document.querySelectorAll('.lens-el')].filter(li => li.querySelector('[data-prov=STALE]')).map(li => li.querySelector('strong').textContent)")
    check(stale == ["payments-api"], f"the container whose files changed since the snapshot is STALE (got {stale!r})")

    # The drawn view saved as SVG where the user put it, then as PNG at the proposed path.
    driver.execute("document.querySelector('.lenses .ans-diagram').scrollIntoView({block: 'start'})")
    driver.execute("document.querySelector('[aria-label=\"Export SVG\"]').click()")
    driver.wait_for("return document.querySelector('.export-dialog')", timeout=5)
    title = driver.execute("return document.querySelector('.export-dialog h2').textContent")
    proposed = driver.execute("return document.querySelector('.export-path input').value")
    check(title == "Export this diagram as SVG?" and proposed.startswith("docs/architecture/diagrams/diagram-flowchart-") and proposed.endswith(".svg"),
          f"the dialog proposes the diagram's own file name (got {title!r}, {proposed!r})")
    set_input(driver, ".export-path input", "docs/views/shop-containers.svg")
    shot(out_dir, "diagram-export-dialog.png")
    click(driver, ".export-dialog button", "Save")
    note = driver.wait_for("return document.querySelector('.lenses .ans-diagram-note')?.textContent", timeout=20)
    check(note == "Saved SVG", f"the bar says the SVG was saved (got {note!r})")
    svg_path = os.path.join(project, "docs/views/shop-containers.svg")
    with open(svg_path) as f:
        svg = f.read()
    check(svg.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<svg') and 'xmlns="http://www.w3.org/2000/svg"' in svg and "<style>svg {" in svg,
          "the SVG file stands alone: the XML declaration, the namespace and its colours")
    check("<script" not in svg and "foreignObject" not in svg and "href=" not in svg, "the SVG file holds no script, no foreign content and no link")
    driver.execute("document.querySelector('[aria-label=\"Export PNG\"]').click()")
    driver.wait_for("return document.querySelector('.export-dialog')", timeout=5)
    png_rel = driver.execute("return document.querySelector('.export-path input').value")
    click(driver, ".export-dialog button", "Save")
    note = driver.wait_for("const n = document.querySelector('.lenses .ans-diagram-note')?.textContent; return n === 'Saved PNG' ? n : n && !n.startsWith('Saved') && n", timeout=30)
    check(note == "Saved PNG", f"the bar says the PNG was saved (got {note!r})")
    is_png, size = png_size(os.path.join(project, png_rel))
    shutil.copy(svg_path, os.path.join(out_dir, "diagram-export.svg"))
    shutil.copy(os.path.join(project, png_rel), os.path.join(out_dir, "diagram-export.png"))
    box = driver.execute("const v = document.querySelector('.lenses .ans-svg svg').viewBox.baseVal; return [v.width, v.height];")
    check(is_png and all(abs(got - 2 * want) <= 2 for got, want in zip(size, box)),
          f"the PNG is a real image at twice the drawing's size (got {is_png}, {size}, drawing {box})")
    shot(out_dir, "diagram-export-bar.png")

    # Down to the evidence of one component.
    check(open_element(driver, "payments-api"), "the container opens its components")
    check(lens_heading(driver, "L3 · Runtime / Component — payments-api"), "L3 shows the components")
    check(open_element(driver, "charge-handler"), "the component opens its code")
    check(lens_heading(driver, "L4 · Code / Data — charge-handler"), "L4 shows the component's code")
    built = texts(driver, ".lens-detail li")
    check(built == [f"src/pay/charge.js @ {sha[:10]}"], f"L4 lists the files it is built from (got {built!r})")
    click(driver, ".lens-detail button", "Why is it this way? (L5 Decision / Evidence)")
    check(lens_heading(driver, "L5 · Decision / Evidence — charge-handler"), "L5 shows the evidence")
    rows = driver.execute("return [...document.querySelectorAll('.lens-detail dt')].map(dt => dt.textContent + ': ' + dt.nextElementSibling.innerText)")
    check(rows[1:] == ["Confidence: 0.82", "Extractor: tessik-graph 3.4.1", f"Sources: file:src/pay/charge.js@{sha[:10]}, adr:ADR-0002",
                       f"Snapshot: snap_5e1a0c9 @ {sha[:12]}", "Decision: ADR-0002"] and "OBSERVED" in rows[0] and "STALE" in rows[0],
          f"L5 states the element's evidence (got {rows!r})")
    driver.execute("document.querySelector('.lens-detail').scrollIntoView({block: 'start'})")
    shot(out_dir, "lenses-l5.png")
    asked = [r[1] for r in service.asked("GET", "/v1/tessik/architecture")]
    check(asked[-1] == f"/v1/tessik/architecture?project={slug}&level=L3&focus=api", f"L4 and L5 show the L3 view (got {asked[-2:]!r})")

    set_input(driver, ".lens-debug-form input", "payments stuck pending")
    click(driver, ".lens-debug-form button", "Debug")
    path = driver.wait_for("return document.querySelector('[aria-label=\"Debug path\"]')?.innerText", timeout=20)
    check(path and "Owner component" in path and "payments-api [OBSERVED] owns the charges table" in path
          and "abnormal → refund-queue; normal → check the charge handler's logs" in path,
          f"the symptom's debug path comes from the tooling (got {path!r})")
    driver.execute("document.querySelector('.lens-heading').scrollIntoView({block: 'start'})")
    shot(out_dir, "lenses-l5-debug.png")


def main():
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    home = temp_home("ostley-architecture-e2e-")
    os.environ["GIT_AUTHOR_NAME"] = os.environ["GIT_COMMITTER_NAME"] = "Architecture Test"
    os.environ["GIT_AUTHOR_EMAIL"] = os.environ["GIT_COMMITTER_EMAIL"] = "architecture@example.test"
    os.environ["OSTLEY_AGENT_BUNDLE"] = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "support", "stand_in_agent.mjs"))
    calls_file = os.path.join(home, "stand-in-calls.jsonl")
    stand_in_settings(home, {**tooling(), "STAND_IN_CALLS": calls_file})
    wrapper = app_wrapper(binary, home, os.path.join(home, "app-stderr.log"))
    project = make_project(home, "shop")
    sha = seed(project)
    service = ServiceStandIn()
    views, drift = snapshot(sha)
    service.snapshot(views, drift)
    service.answer("GET", "/v1/tessik/status", {"indexed": True, "symbols": 120, "updated": "2026-12-14T08:00:00Z"})
    with stand_in_run(home, service, out_dir, "architecture-failure.png") as run:
        driver = run.driver = Driver(wrapper, ["--automation"], os.path.join(out_dir, "architecture-webdriver.log"))
        driver.wait_for("return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0")
        stored = call(driver, "save_credentials", {"key": KEY, "url": service.base + "/"})
        check(stored["ok"], f"the key for the stand-in is stored ({stored})")
        driver.reload("document.querySelector('.composer-input')", """
          localStorage.setItem('nestrel-ostley.v2', JSON.stringify({lastProject: arguments[0], welcomeSeen: true, appearance: 'dark', explore: true}));
          location.hash = '#/';""", project)
        manifest_cards(driver, out_dir, calls_file, project)
        lenses(driver, out_dir, project, service, sha)
    return report()


if __name__ == "__main__":
    sys.exit(main())
