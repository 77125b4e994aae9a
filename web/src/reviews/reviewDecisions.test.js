import { describe, expect, it } from "vitest";
import {
  acceptedReview, decisionLines, entryLine, entryLinks, executionPlan, factsLine, ledgerExplanations, resolveTarget, thumbnailMap,
} from "./reviewDecisions.js";

const entry = (over = {}) => ({ kind: "framework", id: "e", domain: "review", run: "r", decision: "fixed", subject: { type: "finding", id: "F-1" },
  reason_codes: [], evidence_ids: [], changes: [], ...over });
const mode = (run, at, engine = {}) => entry({ id: "m" + run, domain: "engine", run, at, decision: "mode_pick", subject: { type: "run", id: run }, engine: { profile: "quick", depth: "D1", frameworks: ["a"], ...engine } });

describe("the execution plan", () => {
  it("keeps only the run of the latest mode pick", () => {
    const plan = executionPlan([mode("r1", 5), entry({ id: "x", domain: "engine", run: "r1", decision: "budget_stop", reason_codes: [] }), mode("r2", 9, { tests: ["T0", "T2"] }),
      entry({ id: "y", domain: "engine", run: "r2", decision: "skipped", count: 2, reason_codes: ["not_material"], ids: ["a", "b"] })], false);
    expect(plan.summary).toBe("plan: quick · D1 · 1 framework · tests T2");
    expect(plan.lines).toEqual(["mode ? · profile quick", "skipped 2: not material", "a, b"]);
  });

  it("leaves out an admin's entries for a member and marks them for an admin", () => {
    const stop = entry({ id: "s", domain: "engine", run: "r1", decision: "stopped", audience: "admin", reason_codes: ["budget_exhausted"], engine: { conditions: ["scope_known:met", "verification_passes:open"] } });
    expect(executionPlan([mode("r1", 1), stop], false).lines).toEqual(["mode ? · profile quick"]);
    expect(executionPlan([mode("r1", 1), stop], true).lines).toEqual(["mode ? · profile quick",
      "stop: the budget ran out · 1/2 conditions met (admin only)", "verification has not passed (open)"]);
    expect(executionPlan([], true)).toBeNull();
    expect(executionPlan([entry({ domain: "engine", decision: "budget_stop" })], false).summary).toBe("no execution plan recorded");
  });
});

describe("a review entry", () => {
  it.each([
    [entry({ subject: { type: "lens", id: "security" }, decision: "applied" }), "Applied the security lens"],
    [entry({ note: "xss", severity: "high", changes: [{ test: "a.test.js" }, { test: "b.test.js" }, { todo: "later" }] }), "Fixed F-1 xss · 2 tests added · todo added · high"],
    [entry({ subject: { type: "batch", id: "b" }, decision: "rejected", count: 1 }), "Rejected 1 hypothesis"],
    [entry({ subject: { type: "batch", id: "b" }, decision: "held_back", count: 3 }), "Held back 3 unverified findings (not shown until verified)"],
    [entry({ subject: { type: "batch", id: "b" }, decision: "summarised", audience: "admin", count: 1 }), "1 more admin-only entry not listed"],
    [entry({ domain: "ui", subject: { type: "screen", id: "home" }, decision: "todo", rounds: 1 }), "Screen home: open as todos after 1 round"],
    [entry({ domain: "ui", subject: { type: "screen", id: "home" }, decision: "checked", rounds: 0 }), "Screen home: nothing to fix"],
    [entry({ domain: "sdlc", subject: { type: "gate", id: "lint" }, decision: "over_target", note: "3 warnings" }), "Gate lint: over its target · 3 warnings"],
    [entry({ domain: "runtime", subject: { type: "probe", id: "p" }, decision: "ok" }), "runtime · probe p: ok"],
  ])("reads %j", (given, line) => {
    expect(entryLine(given)).toBe(line);
  });

  it("drops what is not an entry and never lets an engine entry into the list", () => {
    const text = ["not json", JSON.stringify(entry()), JSON.stringify(entry({ domain: "engine" })), JSON.stringify(entry({ changes: null })), "[1]"].join("\n");
    expect(acceptedReview(decisionLines(text)).map((e) => e.id)).toEqual(["e"]);
  });

  it("links commits, files and evidence only where they are safe, and resolves them", () => {
    const links = entryLinks(entry({ changes: [{ commit: "abc123" }, { commit: "abc1234" }, { file: "../etc/passwd" }, { file: "src/a b.js" }], evidence_ids: ["EV-1", "bad id!"] }));
    expect(links.map((l) => l.target)).toEqual([null, "commit/abc1234", null, "file/src/a b.js", "ledger/EV-1", null]);
    const facts = (root, repoUrl) => ({ root, repoUrl, ledgerIds: new Set(["EV-1"]) });
    expect(resolveTarget("file/src/a b.js", facts("/home/u/app", null))).toBe("project-file:src/a b.js");
    expect(resolveTarget("file/src/a b.js", facts("/home/u/app$", "https://github.com/o/r"))).toBe("https://github.com/o/r/blob/HEAD/src/a%20b.js");
    expect(resolveTarget("file/src/a b.js", facts("/home/u/app$", null))).toBeNull();
    expect(resolveTarget("commit/abc1234", facts("/x", "https://github.com/o/r"))).toBe("https://github.com/o/r/commit/abc1234");
    expect(resolveTarget("commit/abc1234", facts("/x", "https://github.com/o/r/extra"))).toBeNull();
    expect(resolveTarget("ledger/EV-1", facts("/x", null))).toBe("#ledger-EV-1");
    expect(resolveTarget("ledger/EV-2", facts("/x", null))).toBeNull();
  });

  it("reads probe facts and keeps only image thumbnails of the shown kinds", () => {
    expect(factsLine("Before", [{ probe: "contrast", fail: 2, unknown: 1, min_ratio: 3.456 }, { probe: "tap", fail: 0, min_ratio: 4.5 }]))
      .toBe("Before: contrast: 2 FAIL, 1 UNKNOWN, min 3.46:1; tap: 0 FAIL, min 4.5:1");
    expect(factsLine("After", [])).toBe("After: no probe facts");
    expect(thumbnailMap([{ evidence_id: "a", data_url: "data:image/png;base64,AAAA" }, { evidence_id: "b", data_url: "data:image/svg+xml;base64,AAAA" }]))
      .toEqual({ a: "data:image/png;base64,AAAA" });
  });
});

describe("the ledger records behind the evidence", () => {
  it("takes the first record that explains each evidence id, latest first", () => {
    const records = [
      { id: "R-old", kind: "code_review", at: "2026-01-01", verdict: "pass", mechanical: { evidence_ids: ["EV-2"] } },
      { id: "R-new", kind: "code_review", at: "2026-02-01", verdict: "fail", findings: [{ id: "F-1", title_human: "  Bad\nthing ", severity: "high", evidence_refs: [{ id: "EV-1", level: "L1", kind: "log", producer: "scanner", counter: true }] }] },
      { id: "EV-3", kind: "screen_check", at: "2026-03-01", verdict: "pass" },
      { id: "no-verdict", kind: "x", at: "2026-04-01", mechanical: { evidence_ids: ["EV-4"] } },
    ];
    expect(ledgerExplanations(records, ["EV-1", "EV-2", "EV-3", "EV-4", "EV-1"])).toEqual([
      { id: "EV-1", lines: ["Ledger record R-new · code review · fail", "Evidence EV-1: evidence for a review finding", "Finding F-1: Bad thing (high)", "level L1 · log · by scanner · counter-evidence", "recorded 2026-02-01"] },
      { id: "EV-2", lines: ["Ledger record R-old · code review · pass", "Evidence EV-2: a mechanical check the review rested on", "recorded 2026-01-01"] },
      { id: "EV-3", lines: ["Ledger record EV-3 · screen check · pass", "Evidence EV-3: the review record itself", "recorded 2026-03-01"] },
    ]);
  });
});
