import { describe, expect, it } from "vitest";
import { decisionView, displayText, keptDecisions } from "./decisions.js";

const record = (over = {}) => ({
  kind: "framework", domain: "orchestration", id: "d1", decision: "parallel", subject: { type: "split", id: "r1" },
  reason_codes: ["parallel", 7], evidence_ids: [], ...over,
});
const plan = (over = {}) => ({
  lanes: 3, mode: "parallel", waves: [["a", "b", 3], ["c"]],
  decision_ref: { base_sha: "0123456789abcdef", slots: { free: 2, pool: 4 }, provenance: { par_auto: { on: true, source: "project" } } }, ...over,
});

describe("the decisions kept", () => {
  it("keeps orchestration records whose plan has the right shape, their lists reduced to texts", () => {
    const kept = keptDecisions([
      record({ orchestration: plan() }), record({ id: "d2", domain: "review" }), record({ id: "d3", orchestration: { waves: "a", lanes: 1 } }),
      record({ id: "d4", orchestration: { waves: [["a"]], lanes: "1" } }), record({ id: "d5", subject: { type: 4 } }), record({ id: 6 }), "x",
      record({ id: "d7", orchestration: null }),
    ]);
    expect(kept.map((e) => e.id)).toEqual(["d1", "d7"]);
    expect(kept[0].reason_codes).toEqual(["parallel"]);
    expect(kept[0].orchestration.waves).toEqual([["a", "b"], ["c"]]);
    expect(keptDecisions({})).toEqual([]);
  });
});

describe("a decision in words", () => {
  it.each([
    ["a parallel split", record({ orchestration: plan({ replan: 2 }) }), "split",
      "split: parallel, 3 lanes · 2 waves · re-plan 2",
      ["why parallel: the first items are independent and own separate files", "waves a, b → c", "base 0123456789ab · slots 2/4 free · par.auto on (project)"]],
    ["a sequential split with unknown numbers", record({ decision: "sequential", reason_codes: ["odd_code"], orchestration: plan({ lanes: 1, waves: [["a"]], decision_ref: { base_sha: null, slots: {}, provenance: {} } }) }), "split",
      "split: sequential · 1 wave", ["why odd_code", "waves a", "base none · slots ?/? free · par.auto ? (?)"]],
    ["a verdict in a round", record({ decision: "fixed", category: "completion", subject: { type: "finding", id: "lane-a-completion-r2" }, reason_codes: ["tests"], note: "docs", evidence_ids: ["e1"] }), "verdict",
      "verifier: lane lane-a verified after fix (round 2)", ["why tests", "unmet docs", "evidence e1"]],
    ["a budget raised for a lane", record({ decision: "budget_raised", subject: { type: "lane", id: "a" }, reason_codes: [], budget_before: { tokens: 1000, cost_micros: null }, budget_after: { tokens: 2000, cost_micros: 1_500_000 } }), "budget",
      "budget raised: lane a", ["limit 1000 tokens → 2000 tokens, $1.50"]],
    ["a budget stop of the run", record({ decision: "budget_stop", subject: { type: "run", id: "r1" }, reason_codes: ["cap"], budget_after: null }), "budget",
      "budget stop: the whole run", ["why cap", "limit none → none"]],
    ["anything else", record({ decision: "merged", subject: { type: "wave", id: "w1" }, reason_codes: [] }), "other", "wave w1: merged", []],
  ])("%s", (_, entry, kind, headline, lines) => {
    const [kept] = keptDecisions([entry]);
    expect(decisionView(kept)).toEqual({ kind, headline, lines });
  });

  it("shows texts on one line, without escapes or hidden marks, cut to 120 characters", () => {
    expect(displayText("a\u001b[31mred\u001b[0m\tb\nc\u200bd")).toBe("ared b cd");
    const cut = displayText("x".repeat(130));
    expect(cut).toHaveLength(120);
    expect(cut.endsWith("…")).toBe(true);
  });
});
