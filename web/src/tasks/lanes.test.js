import { describe, expect, it } from "vitest";
import { gateState, laneInput, progressLanes, taskChecks } from "./lanes.js";
import { DEFAULT_PHASES, planProgress } from "./plan.js";

const item = (id, phase, status, extra = {}) => ({ id, title: "Item " + id, phase, status, evidence: [], ...extra });
const progressOf = (items, head = "h") => planProgress({ version: 2, id: "p", title: "Greeting", phases: DEFAULT_PHASES, milestones: [], items }, head);
const todos = (...list) => ({ todoSource: "agent", todos: list.map(([content, status = "pending"]) => ({ content, status })) });
const phaseOf = (lanes, key) => lanes.lanes.find((l) => l.pieces.some((p) => p.key === key))?.id;

describe("lanes from the agent's to-dos", () => {
  it("puts to-dos in lanes by their words and keys equal texts apart", () => {
    const lanes = progressLanes(laneInput(todos(["Write tests for the parser"], ["Open a pull request"], ["Refactor a parser"], ["Refactor a parser", "done"])));
    expect(lanes.source).toBe("todos");
    expect(phaseOf(lanes, "t:write tests for the parser")).toBe("verify");
    expect(phaseOf(lanes, "t:open a pull request")).toBe("ship");
    expect(phaseOf(lanes, "t:refactor a parser")).toBe("build");
    expect(phaseOf(lanes, "t:refactor a parser#2")).toBe("build");
    expect([lanes.done, lanes.total, lanes.pct]).toEqual([1, 4, 25]);
    expect(lanes.now).toEqual({ key: "t:refactor a parser", title: "Refactor a parser", phase: "build" });
  });

  it("ignores to-dos the spec made, and has no source without any", () => {
    const lanes = progressLanes(laneInput({ todoSource: "spec", todos: [{ content: "Ship it", status: "pending" }] }));
    expect(lanes.source).toBe("none");
    expect(lanes.lanes.every((l) => l.state === "empty")).toBe(true);
    expect(lanes.now).toBeNull();
  });

  it("marks the current piece as needing the user", () => {
    const lanes = progressLanes(laneInput(todos(["Read the code", "in_progress"]), { needsYou: true }));
    expect(lanes.lanes.find((l) => l.id === "understand").pieces[0].state).toBe("needs-you");
    expect(lanes.needsYou).toBe(true);
  });
});

describe("lanes from the plan", () => {
  const items = [
    item("P-1", "build", "done"),
    item("P-2", "build", "done", { gate: "tests", evidence: [{ subject: "h" }] }),
    item("P-3", "verify", "done", { gate: "tests", evidence: [{ subject: "old" }] }),
    item("P-4", "verify", "blocked", { reason: "no browser here" }),
    item("P-5", "ship", "pending", { gate: "visual" }),
  ];

  it("draws verified, claimed and blocked pieces with passing checks", () => {
    const lanes = progressLanes(laneInput({ progress: progressOf(items) }, { checks: [{ gate: "tests", state: "pass" }] }));
    const pieces = Object.fromEntries(lanes.lanes.flatMap((l) => l.pieces).map((p) => [p.id, p]));
    expect(lanes.source).toBe("plan");
    expect(pieces["P-1"].state).toBe("done");
    expect(pieces["P-2"].state).toBe("verified");
    expect(pieces["P-3"]).toMatchObject({ state: "done", claimed: true, stale: true });
    expect(pieces["P-4"]).toMatchObject({ state: "blocked", reason: "no browser here" });
    expect(pieces["P-5"].state).toBe("waiting");
    expect(lanes.verified).toBe(1);
  });

  it("fails the pieces of a failing gate, keeps the last lane from done and lists the gates", () => {
    const done = [item("A", "build", "done", { gate: "tests", evidence: [{ subject: "h" }] }), item("B", "ship", "done")];
    const lanes = progressLanes(laneInput({ progress: progressOf(done) }, { checks: [{ gate: "tests", state: "fail" }, { gate: "visual", state: "not_run" }] }));
    expect(lanes.lanes.find((l) => l.id === "build").pieces[0].state).toBe("failed");
    expect(lanes.lanes.find((l) => l.id === "ship").pieces[0].state).toBe("done");
    expect(lanes.failing).toEqual(["tests"]);
    expect(lanes.notRun).toEqual(["visual"]);
    expect(lanes.lanes.at(-1).state).toBe("active");
  });

  it("does not mark the Verify lane done while a check fails", () => {
    const done = [item("A", "build", "done"), item("V", "verify", "done", { evidence: [{ subject: "h", kind: "vemra" }] }), item("S", "ship", "pending")];
    const passing = progressLanes(laneInput({ progress: progressOf(done) }, { checks: [{ gate: "tests", state: "pass" }] }));
    const failing = progressLanes(laneInput({ progress: progressOf(done) }, { checks: [{ gate: "tests", state: "fail" }] }));
    const verify = (lanes) => lanes.lanes.find((l) => l.id === "verify");
    expect([verify(passing).state, verify(passing).done, verify(passing).total]).toEqual(["done", 1, 1]);
    expect([verify(failing).state, verify(failing).done, verify(failing).total]).toEqual(["active", 1, 1]);
  });

  it("numbers the waves of a flow", () => {
    const lanes = progressLanes({ ...laneInput({ progress: progressOf(items) }), waves: [["P-5"], ["P-1", "P-2"]] });
    expect(lanes.source).toBe("flow");
    expect(lanes.lanes.flatMap((l) => l.pieces).filter((p) => p.wave).map((p) => [p.id, p.wave])).toEqual([["P-1", 2], ["P-2", 2], ["P-5", 1]]);
  });
});

describe("the checks of a task", () => {
  const runs = { tests: { state: "pass", rev: 4 }, functional: { state: "fail", rev: 3 }, visual: { state: "running", rev: 4 } };
  it("reads runs at the current revision and the quality rows", () => {
    const quality = { rows: [{ kind: "code_review", state: "findings" }, { kind: "security", state: "clean" }, { kind: "lint", state: "clean" }] };
    expect(taskChecks(runs, 4, quality)).toEqual([
      { gate: "tests", state: "pass" }, { gate: "functional", state: "stale" }, { gate: "visual", state: "not_run" },
      { gate: "review", state: "fail" }, { gate: "security", state: "pass" },
    ]);
    expect(gateState(runs, "tests", 4)).toBe("pass");
    expect(gateState(runs, "functional", 4)).toBe("empty");
    expect(gateState(runs, "review", 4)).toBe("empty");
  });
});
