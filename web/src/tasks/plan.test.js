import { describe, expect, it } from "vitest";
import { DEFAULT_PHASES, isProgress, planProgress, readPlan } from "./plan.js";

const PHASES = DEFAULT_PHASES.map((p) => ({ ...p }));
const item = (id, phase, status, extra = {}) => ({ id, title: "Item " + id, phase, status, evidence: [], ...extra });
const plan = (items, extra = {}) => ({ version: 2, id: "plan-1", title: "Add greeting", phases: PHASES, milestones: [], items, ...extra });
const read = (value, label = "/repo/.nestrel/plans/s1.json") => readPlan(JSON.stringify(value), label);

describe("reading a saved plan", () => {
  it("upgrades a version 1 plan and refuses an unknown version with one placeholder item", () => {
    const one = read({ version: 1, id: "p", title: "T", phases: PHASES, items: [item("A", "build", "done"), item("B", "build", "pending"), item("C", "verify", "pending")] });
    expect(one.version).toBe(2);
    expect(one.milestones).toBeUndefined();
    expect([one.done, one.total, one.left, one.pct]).toEqual([1, 3, 2, 33]);

    const three = read({ version: 3, id: "p", title: "T", phases: PHASES, items: [item("A", "build", "done")] });
    expect(three.unreadable).toEqual({ file: "/repo/.nestrel/plans/s1.json", message: "Plan could not be read" });
    expect(three.plan_id).toBe("s1");
    expect(three.title).toBe("Plan could not be read");
    expect(three.items).toEqual([{ id: "P-001", title: "The change is made", phase: "build", state: "pending" }]);
    expect(three.phases.map((p) => p.id)).toEqual(DEFAULT_PHASES.map((p) => p.id));
  });

  it.each([
    ["a dependency cycle", plan([item("A", "build", "pending", { depends_on: ["B"] }), item("B", "build", "pending", { depends_on: ["A"] })])],
    ["a dependency on a missing item", plan([item("A", "build", "pending", { depends_on: ["Z"] })])],
    ["an item without a milestone in a plan that has them", plan(
      [item("A", "build", "pending", { milestone: "m1" }), item("B", "build", "pending")],
      { milestones: [{ id: "m1", title: "First", exit_criteria: [] }] },
    )],
    ["a milestone id of the wrong form", plan([item("A", "build", "pending", { milestone: "M 1" })], { milestones: [{ id: "M 1", title: "x", exit_criteria: [] }] })],
    ["an unknown status", plan([item("A", "build", "later")])],
    ["text that is not JSON", null],
  ])("reads %s as unreadable", (_, value) => {
    const progress = value === null ? readPlan("{oops", "plans/s2.json") : read(value);
    expect(progress.unreadable?.message).toBe("Plan could not be read");
    expect(progress.total).toBe(1);
  });

  it("gives nothing without text, and nothing for a plan with no counted items", () => {
    expect(readPlan(null, "x")).toBeNull();
    expect(readPlan("", "x")).toBeNull();
    expect(read(plan([item("A", "build", "descoped")]))).toBeNull();
  });

  it("counts a reopened plan's proved items as stale, and keeps milestones and a framework", () => {
    const progress = read(plan(
      [
        item("A", "build", "done", { gate: "tests", milestone: "m1", evidence: [{ subject: "abc", kind: "vemra" }] }),
        item("B", "verify", "done", { gate: "tests", milestone: "m1" }),
        item("C", "ship", "done", { milestone: "m1" }),
      ],
      { milestones: [{ id: "m1", title: "First cut", exit_criteria: ["it works"] }], framework: { id: "tdd", version: "1", reason: "default", assumed: true } },
    ));
    expect(progress.items.map((i) => [i.id, i.state, Boolean(i.stale)])).toEqual([["A", "claimed", true], ["B", "claimed", false], ["C", "done", false]]);
    expect([progress.done, progress.stale, progress.claimed]).toEqual([2, 1, 1]);
    expect(progress.milestones).toEqual([{ id: "m1", title: "First cut", done: 2, total: 3, state: "active" }]);
    expect(isProgress(progress)).toBe(true);
  });
});

describe("plan progress", () => {
  it("marks gated items by their evidence for the head, and confirms the program's own runs", () => {
    const p = planProgress(plan([
      item("A", "build", "done", { gate: "tests", evidence: [{ subject: "head1", kind: "vemra" }] }),
      item("B", "build", "done", { gate: "tests", evidence: [{ subject: "old", kind: "agent" }] }),
      item("C", "verify", "done", { gate: "tests" }),
      item("D", "verify", "blocked", { reason: "no browser" }),
      item("E", "ship", "descoped"),
    ], { revisions: [{ added: ["D", "E"] }, { added: ["C"] }] }), "head1");
    expect(p.items.map((i) => i.state)).toEqual(["done", "claimed", "claimed", "blocked", "descoped"]);
    expect(p.items[0].confirmed).toBe(true);
    expect(p.items[1].stale).toBe(true);
    expect([p.done, p.total, p.left, p.pct]).toEqual([2, 4, 2, 50]);
    expect([p.claimed, p.stale, p.confirmed, p.blocked, p.descoped, p.grew]).toEqual([1, 1, 1, 1, 1, 3]);
    expect(p.phases.map((ph) => ph.state)).toEqual(["empty", "empty", "empty", "done", "active", "empty"]);
    expect([p.phase, p.phase_title]).toEqual(["verify", "Verify"]);
    expect(p.items[3].reason).toBe("no browser");
  });

  it("leaves zero counts of confirmed and blocked out", () => {
    const p = planProgress(plan([item("A", "build", "pending")]), "h");
    expect("confirmed" in p).toBe(false);
    expect("blocked" in p).toBe(false);
    expect(p.milestones).toBeUndefined();
  });
});

describe("the progress check", () => {
  const good = planProgress(plan([item("A", "build", "done"), item("B", "build", "pending")]), "h");
  it.each([
    ["a percent above 100", { pct: 101 }],
    ["more done than total", { done: 3, left: -1 }],
    ["a left that does not add up", { left: 5 }],
    ["a phase without a state", { phases: [{ id: "x", title: "X", done: 0, total: 0 }] }],
    ["an item without a phase", { items: [{ id: "A", title: "t", state: "done" }] }],
  ])("refuses %s", (_, change) => {
    expect(isProgress({ ...good, ...change })).toBe(false);
  });
  it("accepts the page's own progress", () => expect(isProgress(good)).toBe(true));
});
