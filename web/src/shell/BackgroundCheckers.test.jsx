// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { commandRoad, inShell, it, pageForEachTest, settle } from "../testing/kit.jsx";
import { SETTLE_MS } from "../taskpanel/useTaskChecks.js";
import { BackgroundCheckers } from "./BackgroundCheckers.jsx";

// Each render of a task's checker runs its checks controller once: counting those counts the renders.
const controller = vi.hoisted(() => ({ renders: 0 }));
vi.mock("../taskpanel/useTaskChecks.js", async (original) => {
  const real = await original();
  return { ...real, useTaskChecks: (...args) => {
    controller.renders++;
    return real.useTaskChecks(...args);
  } };
});

const page = pageForEachTest();
const lines = (...events) => ({ lines: events.map((e) => JSON.stringify(e)), next_seq: events.length });
const live = (id) => ({
  task_id: id, prompt: "add a greeting", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/" + id, branch: "nestrel/" + id,
  isolation: "worktree", perm: "auto", next_seq: 4, touched: [], started_at: null,
});
// A turn that wrote a file and ended: the agent is idle with a change to check.
const CHANGED = [
  { type: "ready", session: "ses-1" },
  { type: "tool", id: "w", name: "write_file", input: { path: "greet.txt", content: "hi\n" } },
  { type: "tool_result", id: "w", name: "write_file", ok: true },
  { type: "turn_done", complete: true, text: "Done." },
];
const row = (kind, state, extra = {}) => ({ kind, state, not_run_reason: "", models: [], tools: [], findings: [], counts: {}, ...extra });
const SCAN = JSON.stringify({ schema: "vemra.quality.v1", overall: "ok", rows: [row("security", "clean")] });
const replies = (road) => road.sent("task_command").map((a) => a.req.action).filter((a) => a.kind === "reply").map((a) => a.text);

describe("the main window's background checkers", () => {
  it("check a task that is not on screen once its change is done, scan it, and ask the agent to fix a failing check", async () => {
    const road = commandRoad({
      list_live_tasks: [live("b1")], list_restored_tasks: [], task_view: lines(...CHANGED), task_merge_info: null,
      read_gates_config: "", detect_web: null, gates_confirmation: null, governance_policy: "",
      run_tests: { detected: true, cmd: "npm test", output: "FAIL greets\nTests  1 failed | 2 passed", passed: false },
      quality_report: SCAN, task_command: "sent", shell_emit_event: null,
    });
    await page.render(inShell(<BackgroundCheckers turn={async () => true} />));
    await settle(SETTLE_MS + 300);
    expect(road.sent("run_tests")).toEqual([{ cwd: "/repo/.nestrel/worktrees/b1" }]);
    expect(road.sent("quality_report")).toEqual([{ cwd: "/repo/.nestrel/worktrees/b1", scope: "task:b1", run: "security" }]);
    const sent = replies(road);
    expect(sent.length).toBe(1);
    expect(sent[0].split("\n").slice(0, 3)).toEqual([
      "Vemra Checks auto-fix attempt 1/3: this check fails on your last change.", "- Tests:", "$ npm test → exit 1",
    ]);
    const stored = JSON.parse(localStorage.getItem("vemra.checks.autofix.v1")).b1.state;
    expect(stored).toEqual({ attempt: 1, status: "fixing", sentTurn: 1, last: ["gate:tests"], failing: ["Tests"], reason: "" });
  });

  it("leave the checks of a window that is not the one whose turn it is", async () => {
    const road = commandRoad({
      list_live_tasks: [live("b2")], list_restored_tasks: [], task_view: lines(...CHANGED), task_merge_info: null,
      read_gates_config: "", detect_web: null, gates_confirmation: null, governance_policy: "",
      run_tests: { detected: true, cmd: "npm test", output: "ok", passed: true }, quality_report: SCAN, task_command: "sent",
    });
    await page.render(inShell(<BackgroundCheckers turn={async () => false} />));
    await settle(SETTLE_MS + 300);
    expect(road.sent("run_tests")).toEqual([]);
    expect(road.sent("quality_report")).toEqual([]);
    expect(replies(road)).toEqual([]);
  });

  // The agent's lines after the task's saved ones, each frame's worth applied before the next comes.
  const agent = (id, from) => {
    let seq = from;
    return (...events) => act(async () => {
      for (const e of events) window.__ostley_dispatch("task-output", { task_id: id, line: JSON.stringify(e), is_err: false, seq: seq++, rev: 1 });
      await new Promise((r) => setTimeout(r, 80));
    });
  };
  const change = (n) => [
    { type: "tool", id: "w" + n, name: "write_file", input: { path: `f${n}.txt`, content: "hi\n" } },
    { type: "tool_result", id: "w" + n, name: "write_file", ok: true },
    { type: "turn_done", complete: true, text: "Done." },
  ];
  const quietRoad = (extra = {}) => commandRoad({
    list_live_tasks: [live("b3")], list_restored_tasks: [], task_view: lines({ type: "ready", session: "ses-1" }, { type: "text", text: "Working." }),
    task_merge_info: null, read_gates_config: "", detect_web: null, gates_confirmation: null, governance_policy: "",
    run_tests: { detected: true, cmd: "npm test", output: "ok", passed: true }, quality_report: SCAN, task_command: "sent", ...extra,
  });

  it("leave the changes a busy agent settles on only for a moment, and check the one it stays on", async () => {
    const road = quietRoad();
    await page.render(inShell(<BackgroundCheckers turn={async () => true} />));
    await settle(100);
    const policies = road.sent("governance_policy").length;
    const say = agent("b3", 2);
    for (let n = 1; n <= 3; n++) {
      await say(...change(n));
      await say({ type: "text", text: "On to the next part." });
    }
    expect(road.sent("quality_report")).toEqual([]);
    expect(road.sent("run_tests")).toEqual([]);
    expect(road.sent("governance_policy").length).toBe(policies);

    await say(...change(4));
    await settle(SETTLE_MS + 300);
    expect(road.sent("quality_report")).toEqual([{ cwd: "/repo/.nestrel/worktrees/b3", scope: "task:b3", run: "security" }]);
    expect(road.sent("run_tests").length).toBe(1);
    expect(road.sent("governance_policy").length).toBe(policies + 1);
  });

  it("scan one change at a time: a change settled on while a scan runs is scanned once it ends", async () => {
    const road = quietRoad({ quality_report: "wait" });
    await page.render(inShell(<BackgroundCheckers turn={async () => true} />));
    await settle(100);
    const say = agent("b3", 2);
    await say(...change(1));
    await settle(SETTLE_MS + 200);
    expect(road.sent("quality_report").length).toBe(1);

    await say({ type: "text", text: "One more thing." }, ...change(2));
    await settle(SETTLE_MS + 200);
    expect(road.sent("quality_report").length).toBe(1);
    await act(async () => road.waits.quality_report.resolve(SCAN));
    await settle(100);
    expect(road.sent("quality_report").length).toBe(2);
  });

  // Every closure a render leaves keeps the task that render saw; a checker drawn for each line of a
  // busy agent kept copy after copy of its conversation alive.
  it("draw a busy task's checker again when what it reads changes, not for each line of the agent's", async () => {
    quietRoad();
    await page.render(inShell(<BackgroundCheckers turn={async () => true} />));
    await settle(100);
    const say = agent("b3", 2);
    const before = controller.renders;
    for (let n = 0; n < 12; n++) await say({ type: "text", text: `Step ${n}. ` }, { type: "context", pct: 40, window: 200000 });
    const afterLines = controller.renders;
    expect(afterLines - before).toBeLessThanOrEqual(1);

    await say(...change(1));
    expect(controller.renders).toBeGreaterThan(afterLines);
  });
});
