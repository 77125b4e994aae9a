// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { commandRoad, findButton, it, settle, useTestRoot } from "../testing/kit.jsx";
import { ArchitectureLenses } from "./ArchitectureLenses.jsx";
import { emphasised, freshness, normaliseView, perspectiveOf, viewDiagram, viewErrorText, driftMarks } from "./lenses.js";
import { lensMarkdown } from "./lensExport.js";

vi.mock("mermaid", () => ({
  default: { initialize: () => {}, render: async (id) => ({ svg: `<svg id="${id}" viewBox="0 0 10 10"><rect width="1" height="1"></rect></svg>` }) },
}));

const view = useTestRoot();
const click = (el) => act(async () => el.click());
async function type(input, value) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const SHA = "abc1234567890abcdef1234567890abcdef12345";
const BASE = { view_id: "v1", freshness: { built_at: new Date(Date.now() - 3 * 86_400_000).toISOString(), repo_sha: SHA, degraded: false, degraded_reasons: [] },
  evidence: { repo_sha: SHA, snapshot_id: "snap-0123456789abcdef", config_hash: "cfg9" }, groups: [], edges: [] };
const PAY = { id: "pay", name: "payments-api", node_type: "Component", provenance: "OBSERVED", confidence: 0.9, extractor: "tessik-graph", extractor_version: "2.1",
  source_refs: ["file:src/pay@abc1234", "adr:ADR-4"], attrs: { decisions: ["ADR-4"] }, member_count: 12 };
const VIEWS = {
  "L0:": { ...BASE, level: "L0", focus: null,
    nodes: [{ id: "sys", name: "shop", node_type: "System", provenance: "OBSERVED", attrs: { path: "." } }, { id: "ext", name: "stripe", node_type: "External", provenance: "DECLARED" }],
    edges: [{ src: "sys", dst: "ext", type: "calls", provenance: "OBSERVED" }] },
  "L1:sys": { ...BASE, level: "L1", focus: "sys", nodes: [{ id: "sys", name: "shop", node_type: "System", provenance: "OBSERVED" }] },
  "L2:sys": { ...BASE, level: "L2", focus: "sys", nodes: [{ id: "web", name: "web-app", node_type: "Container", provenance: "INFERRED", source_refs: ["file:web"], member_count: 1 }] },
  "L3:web": { ...BASE, level: "L3", focus: "web", nodes: [PAY, { id: "rapid", name: "rapid", node_type: "Widget", provenance: "weird", source_refs: ["file:ui/rapid.js@def4567"] }],
    groups: [{ id: "grp", count: 3, node_type: "Component" }], edges: [{ src: "pay", dst: "rapid", type: "uses", provenance: "INFERRED" }] },
};

function lensRoad(extra = {}) {
  return commandRoad({
    gateway_get: ({ path }) => {
      const url = new URL("https://x" + path);
      if (url.pathname === "/v1/comprehension/drift") return JSON.stringify({ drifts: [{ rule: "owner-boundary", edges: [{ src: "pay", dst: "rapid" }], scope: ["pay"] }] });
      const found = VIEWS[`${url.searchParams.get("level")}:${url.searchParams.get("focus") ?? ""}`];
      if (!found) throw 'gateway 404: {"detail":{"code":"not_found"}}';
      return JSON.stringify(found);
    },
    arch_head: { head: SHA, changed: [] },
    ...extra,
  });
}

async function lenses(road, props = {}) {
  view.render(<ArchitectureLenses folder="/home/u/shop" ask={props.ask ?? (() => {})} visualize={props.visualize ?? (() => {})} />);
  await settle();
  return road;
}
/** What an element shows, without the texts its closed tooltips keep for screen readers. */
function shown(el) {
  const copy = el.cloneNode(true);
  for (const hidden of copy.querySelectorAll("[hidden]")) hidden.remove();
  return copy.textContent;
}
const heading = () => view.$(".lens-heading").textContent;
const open = (name) => view.$$(".lens-open").find((b) => b.getAttribute("aria-label").startsWith(`Open ${name}:`));
const viewPaths = (road) => road.sent("gateway_get").map((a) => a.path).filter((p) => p.startsWith("/v1/tessik/"));

describe("the architecture lenses", () => {
  it("drill from the landscape to an element's evidence, asking for the L3 view at L4 and L5", async () => {
    const road = await lenses(lensRoad());
    expect(heading()).toBe("L0 · Orientation / Why");
    expect(view.$(".lens-question").textContent).toBe("Why does this thing exist and what should I care about right now?");
    expect(view.$(".lens-perspective-note").textContent).toBe(
      "Perspective: Builder / Feature Engineer (emphasis: changed components, APIs, data, tests, decisions; facts unchanged)");
    // Only a System opens the next level from L0.
    expect(view.$$(".lens-open").map((b) => [b.textContent, b.getAttribute("aria-label")])).toEqual([["Open L1 ›", "Open shop: L1 System Context"]]);
    expect(view.$(".lens-rel").textContent).toContain("shop → stripe");
    await click(open("shop"));
    await settle();
    expect(heading()).toBe("L1 · System Context — shop");
    expect(document.activeElement).toBe(view.$(".lens-heading"));
    await click(open("shop"));
    await settle();
    expect(view.$(".lens-el .muted").textContent).toBe("Container · 1 file");
    await click(open("web-app"));
    await settle();
    expect(heading()).toBe("L3 · Runtime / Component — web-app");
    expect(view.$(".lens-el .muted").textContent).toBe("Component · 12 files");
    await click(open("payments-api"));
    await settle();
    expect(heading()).toBe("L4 · Code / Data — payments-api");
    expect(view.$('[aria-label="Element"]').textContent).toContain("Built from");
    expect(view.$('[aria-label="Element"] li').textContent).toBe("src/pay @ abc1234");
    await click(findButton("Why is it this way? (L5 Decision / Evidence)"));
    await settle();
    expect(heading()).toBe("L5 · Decision / Evidence — payments-api");
    expect(view.$$('[aria-label="Evidence"] dt').map((dt) => [dt.textContent, shown(dt.nextElementSibling)])).toEqual([
      ["Provenance", "●OBSERVED"],
      ["Confidence", "0.90"],
      ["Extractor", "tessik-graph 2.1"],
      ["Sources", "file:src/pay@abc1234, adr:ADR-4"],
      ["Snapshot", "snap-0123456 @ abc123456789"],
      ["Decision", "ADR-4"],
    ]);
    expect(viewPaths(road)).toEqual([
      "/v1/tessik/architecture?project=shop&level=L0",
      "/v1/tessik/architecture?project=shop&level=L1&focus=sys",
      "/v1/tessik/architecture?project=shop&level=L2&focus=sys",
      "/v1/tessik/architecture?project=shop&level=L3&focus=web",
    ]);
    expect(view.$$(".lens-crumbs li").map((li) => li.textContent)).toEqual(["L0 Landscape", "L1 shop", "L2 shop", "L3 web-app", "L4 payments-api", "L5 payments-api"]);
    await click(findButton("L1 shop"));
    await settle();
    expect(heading()).toBe("L1 · System Context — shop");
    await click(findButton("How is it split up? (L2)"));
    await settle();
    expect(heading()).toBe("L2 · Container / Domain — shop");
    await click(findButton("Why does it exist? (L0)"));
    await settle();
    expect(heading()).toBe("L0 · Orientation / Why");
  });

  it("marks a snapshot older than HEAD, and the elements whose files changed since, STALE", async () => {
    const head = "abd" + SHA.slice(3);
    const road = await lenses(lensRoad({ arch_head: { head, changed: ["src/pay/charge.js", "docs/x.md", "web/main.js"] } }));
    expect(road.sent("arch_head")).toEqual([{ cwd: "/home/u/shop", since: SHA }]);
    await click(open("shop"));
    await settle();
    await click(open("shop"));
    await settle();
    await click(open("web-app"));
    await settle();
    const reason = `snapshot is older than HEAD ${head.slice(0, 12)} (3 files changed since)`;
    expect(shown(view.$(".lens-fresh"))).toBe(`snapshot abc123456789 · 3 days old ⧗STALE ${reason}`);
    expect(view.$(".lens-fresh .prov-stale").closest(".tip-wrap").textContent).toContain(reason);
    const badges = (name) => [...view.$$(".lens-el").find((li) => li.querySelector("strong").textContent === name).querySelectorAll(".prov")].map((b) => b.dataset.prov);
    // Under a changed folder; from another commit than the snapshot's; an unknown provenance.
    expect(badges("payments-api")).toEqual(["OBSERVED", "STALE"]);
    expect(badges("rapid")).toEqual(["UNKNOWN", "STALE"]);
    expect(view.$(".lens-el").querySelector(".lens-star")).not.toBe(null);
  });

  it("says when HEAD is unknown", async () => {
    await lenses(lensRoad({ arch_head: () => { throw "not a git repository"; } }));
    expect(shown(view.$(".lens-fresh"))).toBe("snapshot abc123456789 · 3 days old · project HEAD unknown: cannot confirm this snapshot is current");
  });

  it("indexes a project without a snapshot once by itself, then reads the view again", async () => {
    let indexed = false;
    let release;
    const road = await lenses(lensRoad({
      gateway_get: () => {
        if (!indexed) throw 'gateway 404: {"detail":{"code":"not_indexed"}}';
        return JSON.stringify(VIEWS["L0:"]);
      },
      project_upload_consent: { code: "yes", docs: "no" },
      index_project: () => new Promise((r) => (release = r)),
    }));
    expect(view.$('[role="alert"]').textContent).toBe("No architecture snapshot for this project yet. Indexing project architecture in the background…");
    expect(findButton("Indexing…").disabled).toBe(true);
    indexed = true;
    await act(async () => release({}));
    await settle();
    expect(road.sent("index_project")).toEqual([{ cwd: "/home/u/shop", project: "shop", indexDocs: false }]);
    expect(view.$(".lens-heading").textContent).toBe("L0 · Orientation / Why");
    expect(view.$$(".lens-el").length).toBe(2);
    expect(findButton("Re-index project")).not.toBe(undefined);
  });

  it("reads a failed re-index as a retry", async () => {
    const road = await lenses(lensRoad({ project_upload_consent: { code: "yes", docs: "yes" }, index_project: () => { throw "code upload not allowed"; } }));
    await click(findButton("Re-index project"));
    await settle();
    expect(findButton("Re-index failed · retry")).not.toBe(undefined);
    expect(road.sent("index_project")).toEqual([{ cwd: "/home/u/shop", project: "shop", indexDocs: true }]);
  });

  it("shows a symptom's debug path, only the latest one", async () => {
    const answers = {
      "payments stuck": JSON.stringify({
        symptom: "payments stuck", signals: [{ id: "S1", provenance: "EVIDENCE", check: "queue depth", source: "runbook.md", points_to: [], next: "check the worker" }],
        owner: { name: "payments-api", provenance: "OBSERVED", reason: "owns the charge table" }, code: [], actions: [{ text: "restart the worker", source: "runbook.md" }], unknowns: [],
      }),
    };
    const road = await lenses(lensRoad({ arch_debug: ({ symptom }) => answers[symptom] ?? Promise.reject("debug view failed: no output") }));
    const input = view.$('input[aria-label="Debug a symptom"]');
    expect(input.placeholder).toBe("Debug a symptom, e.g. payments stuck pending…");
    expect(findButton("Debug").disabled).toBe(true);
    await type(input, "  payments stuck ");
    await click(findButton("Debug"));
    await settle();
    expect(road.sent("arch_debug")).toEqual([{ cwd: "/home/u/shop", symptom: "payments stuck" }]);
    const path = view.$('[aria-label="Debug path"]');
    expect([...path.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(["Symptom", "Signals", "Owner component", "Code", "Then (runbook actions)"]);
    expect(path.querySelector("ol li").textContent).toBe("S1 [EVIDENCE] queue depth runbook.mdabnormal → the owner component; normal → check the worker");
    expect(path.textContent).toContain("[UNKNOWN] no line in the owner component matches");
    await type(input, "disk full");
    await click(findButton("Debug"));
    await settle();
    expect(view.$('.lens-debug [role="alert"]').textContent).toBe("debug view failed: no output");
    expect(view.$('[aria-label="Debug path"]')).toBe(null);
  });

  it("overlays the confirmed drift on the outline", async () => {
    await lenses(lensRoad());
    await click(findButton("Drift overlay"));
    await settle();
    expect(view.$(".lens-drift-note").textContent).toBe("1 confirmed drift: marked DRIFT, ownership needs review.");
    expect(findButton("Drift overlay").getAttribute("aria-pressed")).toBe("true");
  });

  it("falls back to asking or visualizing where the snapshot places nothing", async () => {
    const asked = [];
    const drawn = [];
    await lenses(lensRoad({ gateway_get: () => JSON.stringify({ ...BASE, level: "L0", focus: null, nodes: [] }) }), { ask: (t) => asked.push(t), visualize: (s) => drawn.push(s) });
    expect(view.$(".lens-fallback p").textContent).toBe("This snapshot places nothing at this level. Ask about the architecture, or visualize it from the code, instead.");
    await click(findButton("Ask instead"));
    await click(findButton("Visualize instead"));
    expect(asked).toEqual(["Explain the architecture of this project: its main parts, what each does, and how they connect."]);
    expect(drawn).toEqual([""]);
    await type(view.$('input[aria-label="Ask about this view"]'), "where is state kept?");
    await click(view.$(".lens-ask button"));
    expect(asked[1]).toBe("About the architecture (the landscape, L0 Orientation / Why): where is state kept?");
  });

  it.each([
    ["gateway 403: forbidden", "Your org holds this project, but you have not indexed it for your session. Re-index to view its architecture."],
    ['gateway 404: {"detail":{"code":"no_such_snapshot"}}', "That snapshot no longer exists; go back to the landscape for the latest one."],
    ["gateway 404: gone", "This element is not in the current snapshot (it was re-indexed); go back to the landscape."],
    ["the service could not be reached", "the service could not be reached"],
  ])("reads the view error %j", (error, text) => {
    expect(viewErrorText(error)).toBe(text);
  });

  it.each([
    ["PP01", "payments-api", "Widget", true],
    ["PP01", "rapid", "Widget", false],
    ["PP01", "anything", "Component", true],
    ["PP04", "Workers", "Widget", true],
    ["PP05", "tokens2", "Widget", true],
    ["PP99", "core", "Widget", true],
  ])("%s emphasises %j (%s): %s", (id, name, type, star) => {
    expect(emphasised(perspectiveOf(id), { name, node_type: type })).toBe(star);
  });

  it("draws the view's shapes by provenance, with labels that cannot end them", () => {
    const v = normaliseView({ ...VIEWS["L3:web"], nodes: [...VIEWS["L3:web"].nodes, { id: "q", name: 'queue "a|b" [x]; 50%', node_type: "Queue", provenance: "HISTORICAL" }] });
    const marks = driftMarks({ drifts: [{ rule: "r2", edges: [{ src: "pay", dst: "rapid" }], scope: ["pay"] }, { rule: "r1", scope: ["pay"] }] });
    expect(viewDiagram(v, perspectiveOf("PP01"), marks).split("\n")).toEqual([
      "flowchart TB",
      "  accTitle: v1 L3",
      "  accDescr: 3 nodes; the outline below states the same facts",
      '  n0["★ DRIFT r1, r2 · payments-api<br/>Component · OBSERVED"]',
      '  n1[/"rapid<br/>Widget · UNKNOWN"/]',
      '  n2[("queue #34;a#124;b#34; #91;x#93;#59; 50#37;<br/>Queue · HISTORICAL")]',
      '  g0[["3 Component (grouped)"]]',
      '  n0 ==>|"DRIFT r2 · uses · INFERRED"| n1',
    ]);
  });

  it("writes the view as Markdown with its provenance and outline", () => {
    const v = normaliseView(VIEWS["L3:web"]);
    const perspective = perspectiveOf("PP01");
    const crumb = { level: "L3", focus: "web", name: "web-app" };
    const fresh = freshness(v, { head: SHA, changed: [] });
    const names = new Map(v.nodes.map((n) => [n.id, n.name]));
    const md = lensMarkdown({ view: v, crumb, perspective, fresh, changed: [], nodeName: (id) => names.get(id) ?? id }, "2026-12-17");
    const lines = md.split("\n");
    expect(lines.slice(0, 14)).toEqual([
      "# Architecture L3 Runtime / Component — web-app @ abc1234",
      "",
      "> How does this feature/failure actually execute?",
      "",
      `_Exported from Vemra Explore · 2026-12-17 · L3 · Runtime / Component · snapshot ${SHA}_`,
      "",
      "## Provenance",
      "",
      "- **Snapshot:** snap-0123456789abcdef",
      `- **Repo SHA:** ${SHA}`,
      `- **Built:** ${v.freshness.built_at} (3 days old)`,
      "- **Freshness:** current (snapshot is HEAD)",
      "- **Perspective:** Builder / Feature Engineer (emphasis only; facts unchanged)",
      "- **Config hash:** cfg9",
    ]);
    expect(md).toContain("## Diagram\n\n```mermaid\nflowchart TB\n");
    expect(md).toContain("- [OBSERVED] ★ **payments-api** (Component, confidence 0.90)\n- [UNKNOWN] [STALE] **rapid** (Widget, confidence unknown)\n- + 3 more Component (grouped)");
    expect(md.endsWith("## Relationships\n\n- [INFERRED] payments-api → rapid (uses)\n")).toBe(true);
  });
});
