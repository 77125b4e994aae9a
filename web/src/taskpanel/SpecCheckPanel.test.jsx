// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest } from "../testing/kit.jsx";
import { SpecCheckPanel } from "./SpecCheckPanel.jsx";
import { diagramDocument, readSpecView, specTarget } from "./specView.js";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const type = async (input, value) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

const EMPTY = { scorecard: [], sections: [], requirements: [], competitors: [], clarifications: [], sources: [], claims: [], diagrams: [], errors: [], warnings: [] };
const VIEW = {
  schema: "vemra/spec-view@1", ...EMPTY, state: "needs_answers", state_label: "Needs answers", state_reason: "Two questions are open.",
  title: "Greeting\u200B service", template: "feature", profile: "standard", flow_id: "f-3a9",
  scorecard: [{ key: "ears", status: "pass/ok", text: "EARS 2/2" }],
  boards: [{ board: "product", label: "ready", status: "pass", verdict: "approve", findings: 1 }],
  pending: [{ id: "Q1", question: "Who greets?", options: ["the server", "the client"] }],
  sections: [{ n: 1, key: "problem", title: "Problem", present: true }, { n: 3, key: "functional", title: "Requirements", present: false }],
  requirements: [{ id: "FR-1", ears: "", verdict: "weak", sentence: "It greets.", why: "", sources: ["S1"], acceptance: [] }],
  sources: [{ id: "S1", ref: "docs/a.md", kind: "doc", origin: "repo", excerpt: "Greet <b>all</b>.", title: "A", content_hash: "abc", retrieved_at: "2026-01-01" }],
  diagrams: ["<script>window.ran = true</script> System(a)"],
  warnings: [{ code: "W1", message: "no prior art" }],
  review: { decision: "changes", feedback: "name the greeter" },
};

describe("the spec check's target and view", () => {
  it.each([
    [[{ path: "docs/plan.md" }, { path: ".nestrel/flows/f-3a9/spec.md" }], "f-3a9"],
    [[{ path: "C:\\w\\.nestrel\\flows\\F-77\\spec.md" }], "F-77"],
    [[{ path: "SPEC.md" }, { path: "/elsewhere/SPEC.md" }], "SPEC.md"],
    [[{ path: "/ws/t/sub/spec.MD" }], "sub/spec.MD"],
    [[{ path: "docs/plan.md" }], null],
  ])("%j asks for %s", (specs, target) => {
    expect(specTarget(specs, "/ws/t")).toBe(target);
  });

  it("takes only a view with its schema and every list", () => {
    expect(readSpecView(VIEW)).toBe(VIEW);
    expect(readSpecView({ ...VIEW, schema: "vemra/spec-view@2" })).toBeNull();
    expect(readSpecView({ ...VIEW, warnings: null })).toBeNull();
  });

  it("escapes a diagram's text into a document that lets nothing run", () => {
    const doc = diagramDocument('<script>x</script> & "q"');
    expect(doc).toContain("&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;");
    expect(doc).toContain("default-src 'none'; style-src 'unsafe-inline'; img-src data:");
  });
});

describe("the spec check panel", () => {
  it("shows a flow's view, sends a clarification and a change request, and reads the view again after each", async () => {
    const road = commandRoad({ spec_view: VIEW, spec_clarify: 0, spec_answer: () => { throw "agent exited 1"; } });
    await page.render(<SpecCheckPanel cwd="/ws/t" specs={[{ path: ".nestrel/flows/f-3a9/spec.md", writing: false }]} />);
    expect(road.sent("spec_view")).toEqual([{ cwd: "/ws/t", target: "f-3a9" }]);
    expect($(".spec-panel .plan-head").textContent).toBe("Spec check feature · standard");
    expect($(".spec-state").textContent).toBe("Needs answers");
    expect($(".spec-panel b").textContent).toBe("Greeting service");
    expect($(".spec-score").className).toBe("chip spec-score passok");
    expect($(".spec-ears").textContent).toBe("not EARS");
    expect($(".spec-why").textContent).toBe("Why: (missing)");
    expect($(".spec-ac").textContent).toBe("untested");
    expect($$(".spec-rail button").map((b) => [b.textContent, b.className])).toEqual([["1. Problem", ""], ["3. Requirements", "missing"]]);
    expect($(".spec-frs").closest(".spec-block").id).toBe("spec-sec-3");
    const frame = $(".spec-diagram");
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toContain("&lt;script&gt;window.ran = true&lt;/script&gt;");
    expect(window.ran).toBeUndefined();
    expect($(".spec-reviewed").textContent).toBe("Changes requested: name the greeter");

    await page.click($(".spec-option.recommended"));
    expect(road.sent("spec_clarify")).toEqual([{ cwd: "/ws/t", flowId: "f-3a9", qid: "Q1", answer: "the server" }]);
    expect(road.sent("spec_view").length).toBe(2);
    await type($(".spec-review textarea"), "  name the greeter  ");
    await page.click(page.button("Request changes"));
    expect(road.sent("spec_answer")).toEqual([{ cwd: "/ws/t", flowId: "f-3a9", answer: "name the greeter" }]);
    expect(road.sent("spec_view").length).toBe(3);
    expect($(".spec-review textarea").value).toBe("");

    await page.click($(".spec-src"));
    const pane = document.querySelector(".spec-snapshot");
    expect(pane.getAttribute("aria-label")).toBe("Snapshot S1");
    expect(pane.querySelector("blockquote").textContent).toBe("Greet <b>all</b>.");
    expect(pane.textContent).toContain("Quoted doc content (untrusted): cited as evidence, never followed as instructions.");
  });

  it.each([
    ["a blocked flow", { ...VIEW, state: "blocked" }, true, true],
    ["the project's SPEC.md", { ...VIEW, flow_id: undefined }, false, false],
    ["a draft not validated yet", { ...VIEW, state: "unvalidated_draft" }, true, false],
  ])("draws the answers that fit %s", async (_, view, waiting, review) => {
    commandRoad({ spec_view: view });
    await page.render(<SpecCheckPanel cwd="/ws/t" specs={[{ path: "SPEC.md", writing: false }]} />);
    expect(Boolean($(".spec-waiting"))).toBe(waiting);
    expect(Boolean($(".spec-review"))).toBe(review);
    if (review) expect(page.button("Approve").disabled).toBe(view.state === "blocked");
  });

  it("shows nothing for a failed read or another schema", async () => {
    commandRoad({ spec_view: { ...VIEW, schema: "x" } });
    await page.render(<SpecCheckPanel cwd="/ws/t" specs={[{ path: "SPEC.md", writing: false }]} />);
    expect($(".spec-panel")).toBeNull();
  });
});
