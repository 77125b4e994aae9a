import { describe, expect, it } from "vitest";
import {
  backgroundItems, formatCost, formatDuration, formatTokens, indicatorLabel, laneBudgetText, laneQuestions, laneStateText,
  laneStopText, readRunList, runBadges, runDetailsLine, runStatusText, runStopText, spendText,
} from "./parallelRuns.js";
import { lane, runsAnswer, snapshot } from "./runFixtures.js";

describe("the run list", () => {
  it("keeps the valid snapshots only, and each lane's progress in bounds", () => {
    const answer = runsAnswer(
      snapshot(),
      snapshot({ v: 2, run_id: "r2" }),
      snapshot({ run_id: "R3" }),
      { snap: snapshot({ run_id: "r4", lanes: [lane("a", { progress: 1.5 }), lane("b", { state: "done", progress: 1.5 }), lane("c", { state: "failed", progress: 0.7 })] }), resumable: true },
    );
    answer.runs.push({ state: "{not json", resumable: true });
    const runs = readRunList(answer, "/p");
    expect(runs.map((r) => r.snapshot.run_id)).toEqual(["r1", "r4"]);
    expect(runs[1].snapshot.lanes.map((l) => l.progress)).toEqual([0, 1, 0]);
    expect(runs.map((r) => r.resumable)).toEqual([undefined, true]);
    expect(readRunList({}, "/p")).toEqual([]);
  });
});

describe("the number formats", () => {
  it.each([
    [0, "0s"], [59_999, "59s"], [60_000, "1m 0s"], [3_599_000, "59m 59s"], [3_600_000, "1h 0m"], [7_384_000, "2h 3m"], [null, "0s"],
  ])("a duration of %s ms reads %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [999, "999"], [1000, "1K"], [1500, "1.5K"], [99_940, "99.9K"], [123_456, "123K"], [1_000_000, "1M"], [2_350_000, "2.4M"], [150_000_000, "150M"],
  ])("%s tokens read %s", (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    [1_250_000, "$1.25"], [0, "$0.00"], [null, "cost unknown"], [undefined, "cost unknown"],
  ])("%s micro-dollars read %s", (micros, text) => expect(formatCost(micros)).toBe(text));

  it.each([
    ["a cost budget", { usage: { cost_micros: 500_000 }, budget: { cost_micros: 2_000_000, tokens: 9000 }, budget_pct: 25 }, "$0.50 of $2.00 (25%)"],
    ["a cost budget, nothing measured", { usage: { cost_micros: null }, budget: { cost_micros: 2_000_000 } }, "cost unknown of $2.00"],
    ["a token budget", { usage: { tokens_in: 1200, tokens_out: 300 }, budget: { cost_micros: null, tokens: 10_000 }, budget_pct: 15 }, "1.5K of 10K tokens (15%)"],
    ["no budget", { usage: { tokens_in: 10, tokens_out: 5, cost_micros: null }, budget: {}, budget_pct: 40 }, "15 tokens · cost unknown"],
  ])("the spend with %s", (_, source, text) => expect(spendText(source)).toBe(text));

  it("says a lane's budget only when it has one, and when it nears it", () => {
    expect(laneBudgetText(lane("a"))).toBe("");
    expect(laneBudgetText(lane("a", { budget: { tokens: 2000 }, budget_pct: 75, budget_status: "warn" }))).toBe("1.5K of 2K tokens (75%) · nearing the budget");
  });

  it("never shows a made-up cost in a run's details", () => {
    const s = snapshot({ run: { usage: { elapsed_ms: 5000, tokens_in: 0, tokens_out: 0, cost_micros: null } } });
    expect(runDetailsLine(s)).toBe("5s · 3 agents · 0 tokens · cost unknown");
    expect(runDetailsLine(snapshot({ run: { budget: { tokens: 9000 }, budget_pct: 50 } }))).toBe("2m 5s · 3 agents · 4.5K tokens · $0.75 · budget 4.5K of 9K tokens (50%)");
  });
});

describe("the words of runs and lanes", () => {
  it.each([
    [{ state: "fixing", round: 2 }, "Fixing (round 2)"],
    [{ state: "fixing" }, "Fixing"],
    [{ state: "needs_you", reason_code: "paused_by_user" }, "Paused"],
    [{ state: "needs_you", reason_code: "budget_reached" }, "Needs you"],
  ])("the lane %o reads %s", (l, text) => expect(laneStateText(l)).toBe(text));

  it.each([
    [{ state: "needs_you", reason_code: "paused_by_user" }, "Paused by you"],
    [{ state: "needs_you", reason_code: "budget_reached" }, "Needs you · Budget reached"],
    [{ state: "running", reason_code: "some_new_code" }, "Running · some new code"],
    [{ state: "done" }, "Done"],
  ])("the run %o reads %s", (run, text) => expect(runStatusText(snapshot({ run }))).toBe(text));

  it("counts paused lanes apart from those that need the user", () => {
    const paused = lane("a", { state: "needs_you", reason_code: "paused_by_user" });
    const asks = lane("b", { state: "needs_you", reason_code: "approval_needed" });
    expect(runBadges(snapshot({ lanes: [paused, lane("c")], run: { needs_you: 1 } })).map((b) => b.text)).toEqual(["1 paused"]);
    expect(runBadges(snapshot({ lanes: [paused, asks, lane("c", { state: "needs_you" })], run: { needs_you: 3 } })).map((b) => b.text)).toEqual(["2 need you", "1 paused"]);
    expect(runBadges(snapshot({ lanes: [asks], run: { needs_you: 1 } })).map((b) => b.text)).toEqual(["1 needs you"]);
  });

  it("counts the unfinished lanes in the stop questions", () => {
    const two = snapshot({ lanes: [lane("a"), lane("b", { state: "done" }), lane("c", { state: "queued" })] });
    expect(runStopText(two, false)).toBe("Stop Greeting work? 2 lanes that have not finished stop now. Work already merged stays on the run's integration branch; nothing lands on your branch.");
    expect(runStopText(snapshot({ lanes: [lane("a")] }), true)).toBe(
      "Stop Greeting work? 1 lane that has not finished stops now. Work already merged stays on the run's integration branch; nothing lands on your branch. The task that started it stops too.",
    );
    expect(laneStopText(two, two.lanes[0])).toBe("Stop Lane a? Its worker stops now and its unmerged work is not merged. The other 1 unfinished lane carries on.");
    expect(laneStopText(snapshot(), snapshot().lanes[0])).toMatch(/The other 2 unfinished lanes carry on\.$/);
  });
});

describe("the lanes' questions", () => {
  const asking = lane("b", { state: "needs_you", step: "asked m-12-0123abcd: which greeting?" });
  const s = snapshot({ lanes: [lane("a"), asking] });
  const question = (over = {}) => ({ id: "m-12-0123abcd", type: "question", from: { kind: "lane", id: "b" }, text: "Which greeting?", ...over });
  it.each([
    ["an open question", { coordinator: [question()] }, ["m-12-0123abcd"]],
    ["one the lane's box answers", { coordinator: [question()], b: [{ type: "answer", reply_to: "m-12-0123abcd" }] }, []],
    ["an answer to another question", { coordinator: [question()], b: [{ type: "answer", reply_to: "m-1-00000000" }] }, ["m-12-0123abcd"]],
    ["an id of another form", { coordinator: [question({ id: "m-12-0123ABCD" })] }, []],
    ["one from the coordinator", { coordinator: [question({ from: { kind: "coordinator" } })] }, []],
    ["a lane that does not wait", { coordinator: [question({ from: { kind: "lane", id: "a" } })] }, []],
    ["a lane whose step names another question", { coordinator: [question({ id: "m-13-0123abcd" })] }, []],
    ["no coordinator box", {}, []],
  ])("%s", (_, boxes, ids) => expect(laneQuestions(boxes, s).map((q) => q.id)).toEqual(ids));
});

describe("the background items", () => {
  const task = (id, prompt = "  \n add a greeting\nmore") => ({ id, prompt });
  const entry = (snap) => ({ cwd: "/p", snapshot: snap });

  it("lists agents, then active runs, then servers, with what stops and opens each", () => {
    const items = backgroundItems({
      agents: [
        { task: task("t1"), kind: "running" }, { task: task("t2", ""), kind: "approval" }, { task: task("t3"), kind: "done" },
        { task: { ...task("t4"), shell: true }, kind: "running" },
      ],
      runs: [
        entry(snapshot({ task_id: "t1" })), entry(snapshot({ run_id: "r2", name: "", task_id: "t3", caps: { can_stop_run: false, denied_reason: "Org policy" } })),
        entry(snapshot({ run_id: "r3", task_id: "gone", caps: { can_stop_run: false } })), entry(snapshot({ run_id: "r4", run: { state: "done" } })),
      ],
      servers: [{ key: "/p/wt", label: "Dev server", url: "http://localhost:5173", taskId: "t1" }, { key: "/q", label: "Site", url: "http://localhost:8000" }],
    });
    expect(items.map((i) => [i.kind, i.key, i.state, i.title, i.detail])).toEqual([
      ["agent", "t1", "working", "add a greeting", "Agent · running"],
      ["agent", "t2", "waiting", "Task", "Agent · waiting for you"],
      ["run", "r1", "working", "Greeting work", "Workflow · 3 agents · 2m 5s"],
      ["run", "r2", "working", "r2", "Workflow · 3 agents · 2m 5s"],
      ["run", "r3", "working", "Greeting work", "Workflow · 3 agents · 2m 5s"],
      ["server", "/p/wt", "serving", "Dev server", "Shell · http://localhost:5173"],
      ["server", "/q", "serving", "Site", "Shell · http://localhost:8000"],
    ]);
    expect(items.map((i) => i.stop)).toEqual([
      { ok: true, taskId: "t1" }, { ok: true, taskId: "t2" }, { ok: true, taskId: "t1" },
      { ok: false, why: "Org policy" }, { ok: false, why: "Policy does not allow stopping this run." }, { ok: true }, { ok: true },
    ]);
    expect(items.map((i) => i.open ?? null)).toEqual([
      { task: "t1" }, { task: "t2" }, { task: "t1" }, { task: "t3" },
      { flow: { path: "/p", id: "r3" }, file: "/p/.nestrel/runs/r3/events.jsonl" },
      { task: "t1", tab: "preview" }, null,
    ]);
  });

  it.each([
    [[], ""],
    [[{ state: "serving" }], "1 dev server"],
    [[{ state: "working" }, { state: "working" }, { state: "waiting" }, { state: "serving" }, { state: "serving" }], "2 running tasks · 1 waiting for you · 2 dev servers"],
    [[{ state: "working" }], "1 running task"],
  ])("the indicator of %j reads %j", (items, text) => expect(indicatorLabel(items)).toBe(text));
});
