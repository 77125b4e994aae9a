// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, vi } from "vitest";
import { qualityRows } from "../tasks/checksStore.js";
import { commandRoad, findButton, inShell, it, useTestRoot } from "../testing/kit.jsx";
import { MissionScreen } from "./MissionScreen.jsx";

const view = useTestRoot();
let road;

const live = (id, cwd, prompt) => ({
  task_id: id, prompt, cwd, workspace: `${cwd}/.nestrel/worktrees/${id}`, branch: "nestrel/" + id,
  isolation: "worktree", perm: "manual", next_seq: 0, touched: [], started_at: null,
});
const lines = (...events) => ({ lines: events.map((e) => JSON.stringify(e)), next_seq: events.length });
const READY = { type: "ready", session: "3f2504e0-4f89-11d3-9a0c-0305e82c3301" };
const WORKING = [READY, { type: "message_started" }, { type: "text", text: "Reading the code." }];
const APPROVAL = [READY, { type: "message_started" }, { type: "permission", id: 7, toolName: "bash", input: { command: "npm test" } }];
const DECISIONS = [READY, { type: "message_started" },
  { type: "decision_required", id: "d1", header: "Colour", question: "Which colour?", options: ["red", "blue"], multiSelect: false },
  { type: "decision_required", id: "d2", header: "Size", question: "Which size?", options: ["S", "L"], multiSelect: false },
];
const LONG_REPLY = ["I looked at the parser.", "It splits on commas.", "Quoted fields break it.", "A fix would take a state machine."].join("\n");
const HANDED_BACK = [READY, { type: "message_started" }, { type: "text", text: LONG_REPLY },
  { type: "turn_done", complete: false, stopKind: "max_turns", headline: "Ran out of turns" }];
const PROGRESS = {
  type: "progress", plan_id: "p", title: "Plan", version: 2, pct: 50, done: 1, total: 2, left: 1, phase: "build", phase_title: "Build",
  phases: [{ id: "build", title: "Build", done: 1, total: 2, state: "active" }], claimed: 0, stale: 0, descoped: 0, grew: 0,
  items: [{ id: "P-1", title: "Parse", phase: "build", state: "done" }, { id: "P-2", title: "Print", phase: "build", state: "in_progress" }],
};

/** Mission Control over the live tasks `tasks` ([listed task, its saved events]) and restored ones. */
async function mount(tasks, { restored = [], table = {}, nav = {} } = {}) {
  const views = Object.fromEntries(tasks.map(([item, events]) => [item.task_id, lines(...events)]));
  road = commandRoad({
    list_live_tasks: tasks.map(([item]) => item),
    list_restored_tasks: restored,
    task_view: ({ taskId }) => views[taskId] ?? { lines: [], next_seq: 0 },
    task_command: "sent",
    quality_report: () => {
      throw new Error("quality failed to start");
    },
    ...table,
  });
  const context = { go: vi.fn(), newTask: vi.fn(), setNewProjectOpen: vi.fn(), route: { name: "mission" }, ...nav };
  await act(async () => view.render(inShell(<MissionScreen />, context)));
  await act(() => new Promise((r) => setTimeout(r, 100)));
  return context;
}
const tiles = () => view.$$(".mc-tile");
const tile = (id) => view.$(`.mc-tile[data-id="${id}"]`);
const actions = () => road.sent("task_command").map((c) => ({ taskId: c.req.taskId, ...c.req.action }));
const click = (button) => act(async () => button.click());
const type = (input, text) => act(async () => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
});

afterEach(() => {
  vi.useRealTimers();
  qualityRows.reports.clear();
});

describe("Mission Control", () => {
  it("without tasks says so, with nothing running, and starts a task or a project from there", async () => {
    const nav = await mount([]);
    expect(view.$(".mc-summary").textContent).toBe("Nothing running");
    expect(view.$(".mc-empty").textContent).toContain("No tasks yet");
    expect(view.$(".mc-empty").textContent).toContain("Start a few — each one runs in parallel and shows up here.");
    await click(view.button("+ New task"));
    await click(view.button("+ New Project"));
    expect([nav.newTask.mock.calls.length, nav.setNewProjectOpen.mock.calls]).toEqual([1, [[true]]]);
    expect(view.$(".mc-grid")).toBeNull();
  });

  it("puts the task waiting for an approval first, keeps the engine's order otherwise, and answers from the tile", async () => {
    await mount([
      [live("run1", "/w/alpha", "tidy the docs"), WORKING],
      [live("ask1", "/w/beta", "run the tests"), APPROVAL],
      [live("run2", "/w/alpha", "add a flag"), WORKING],
    ]);
    expect(tiles().map((t) => t.dataset.id)).toEqual(["ask1", "run1", "run2"]);
    expect(tiles().map((t) => t.querySelector(".mc-project").textContent)).toEqual(["beta", "alpha", "alpha"]);
    expect(tile("ask1").getAttribute("aria-label")).toBe("run the tests — Needs approval");
    expect(tile("ask1").className).toBe("mc-tile needs-you att-approval");
    expect(tile("run1").getAttribute("aria-label")).toBe("tidy the docs — Running");
    expect(view.$(".mc-summary").textContent).toBe("2 running · 1 needs you");
    // The approval's tile has no reply form; the running ones do, and their activity shows openly.
    expect(tile("ask1").querySelector(".mc-reply")).toBeNull();
    expect(tile("run1").querySelector(".mc-reply-input").placeholder).toBe("Reply to this task…");
    expect(tile("run1").querySelector(".mc-body > .mc-tail").textContent).toContain("Reading the code.");
    expect(tile("ask1").querySelector(".mc-activity summary").textContent).toBe("Activity");
    await click(findButton("Allow once", tile("ask1")));
    expect(actions()).toEqual([{ taskId: "ask1", kind: "approve", permId: 2, answer: "allow" }]);
  });

  it("shows the first of several decisions with how many follow, and sends the pick", async () => {
    await mount([[live("dec1", "/w/alpha", "style it"), DECISIONS]]);
    expect(tile("dec1").querySelector(".dc-question").textContent).toBe("Which colour?");
    expect(tile("dec1").querySelector(".dc-more").textContent).toBe("1 more decision after this one");
    await click(tile("dec1").querySelector(".dc-option"));
    expect(actions()).toEqual([{ taskId: "dec1", kind: "answer", decisionId: "d1", choice: [0] }]);
  });

  it("hands the turn back in the tile: question, quick answer, the agent's last message folded, and a reply", async () => {
    await mount([[live("turn1", "/w/alpha", "fix the parser"), HANDED_BACK], [live("run1", "/w/beta", "tidy"), WORKING]]);
    const t = tile("turn1");
    expect(t.querySelector(".att-need").textContent).toBe("Ran out of turns, so the task may not be finished. Tell the agent to keep going, or give new instructions.");
    expect(t.querySelector(".att-need").classList.contains("is-suggest")).toBe(false);
    const message = () => t.querySelector(".att-message-text").textContent;
    expect(t.querySelector(".att-message-head").textContent).toBe("Agent's last message");
    expect(message()).toBe("I looked at the parser.\nIt splits on commas.\nQuoted fields break it.…");
    await click(findButton("More", t));
    expect(message()).toBe(LONG_REPLY);
    expect(findButton("Less", t)).toBeTruthy();
    const input = t.querySelector(".mc-reply-input");
    expect([input.placeholder, input.getAttribute("aria-label"), document.activeElement === input]).toEqual(["Answer the agent…", "Reply to fix the parser", true]);
    expect(findButton("Send", t).disabled).toBe(true);
    await type(input, "   ");
    expect(findButton("Send", t).disabled).toBe(true);
    await type(input, "  use a state machine  ");
    await click(findButton("Send", t));
    expect(input.value).toBe("");
    await click(findButton("Keep going", t));
    expect(actions()).toEqual([
      { taskId: "turn1", kind: "reply", text: "use a state machine" },
      { taskId: "turn1", kind: "continue" },
    ]);
  });

  it("offers Resume for a paused task and nothing to reply or stop for one that has ended", async () => {
    const restored = (id, over) => ({ ...live(id, "/w/alpha", id + " task"), status: "paused", exit_code: 75, revision: 2, ...over });
    await mount([], {
      restored: [restored("held", { pause: { cause: "network", at: 1 } }), restored("over", { status: "done", exit_code: 0 })],
      table: { resume_task: "null" },
    });
    const held = tile("held");
    expect([held.querySelector(".mc-reply"), held.querySelector(".mc-stop"), findButton("Resume", held)?.className])
      .toEqual([null, null, "mini primary mc-resume"]);
    expect([tile("over").querySelector(".mc-reply"), tile("over").querySelector(".mc-stop"), findButton("Resume", tile("over"))])
      .toEqual([null, null, undefined]);
  });

  it.each([
    ["20 seconds stops at once", 20_000, false],
    ["40 seconds asks first", 40_000, true],
  ])("Stop on a task active for %s", async (_, activeMs, asks) => {
    await mount([[live("run1", "/w/alpha", "tidy the docs"), WORKING]]);
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + activeMs);
    await click(tile("run1").querySelector(".mc-stop"));
    const dialog = document.querySelector(".confirm-dialog");
    if (!asks) {
      expect([dialog, actions()]).toEqual([null, [{ taskId: "run1", kind: "stop" }]]);
      return;
    }
    expect(dialog.querySelector("h2").textContent).toBe("Stop this task?");
    expect(dialog.querySelector(".confirm-body").textContent).toMatch(/^tidy the docs has been working for (40|41) s\. Stopping keeps what it did so far; Continue picks it up again\.$/);
    await click(findButton("Keep running", dialog));
    expect([document.querySelector(".confirm-dialog"), actions()]).toEqual([null, []]);
    await click(tile("run1").querySelector(".mc-stop"));
    await click(findButton("Stop task", document.querySelector(".confirm-dialog")));
    expect(actions()).toEqual([{ taskId: "run1", kind: "stop" }]);
  });

  it("draws the plan's ring and the quality chip, reads the ledger it lacks, and opens the checks from the chip", async () => {
    const report = { schema: "vemra.quality.v1", overall: "attention", rows: [
      { kind: "code_review", state: "clean", counts: {} },
      { kind: "security", state: "findings", counts: { open: 2, high: 1, low: 1 } },
    ] };
    const nav = await mount([[live("plan1", "/w/alpha", "print it"), [...WORKING, PROGRESS]]], {
      table: { quality_report: () => JSON.stringify(report) },
    });
    expect(road.sent("quality_report")).toEqual([{ cwd: "/w/alpha/.nestrel/worktrees/plan1", scope: "task:plan1" }]);
    const t = tile("plan1");
    expect(t.querySelector(".mini-ring [role=progressbar]").getAttribute("aria-valuenow")).toBe("50");
    expect(t.querySelector(".mini-ring-pct").textContent).toBe("50%");
    expect(t.querySelector(".mini-ring-now").textContent).toBe("P-2 Print");
    expect(t.querySelector(".mc-board").title).toBe("Build · 1 of 2 · 50% · 1 left");
    const chip = t.querySelector(".q-badge");
    expect([chip.textContent, chip.className]).toEqual(["1 check failed — view", "q-badge is-bad is-link"]);
    await click(chip);
    expect(nav.go.mock.calls).toEqual([[{ name: "task", id: "plan1", tab: "checks" }]]);
  });

  it("leaves a workspace without a chip when its ledger cannot be read", async () => {
    await mount([[live("run1", "/w/alpha", "tidy"), WORKING]]);
    expect(road.sent("quality_report")).toHaveLength(1);
    expect(tile("run1").querySelector(".q-badge")).toBeNull();
    expect(tile("run1").querySelector(".mini-ring")).toBeNull();
  });

  it("opens the task, its own window, and the period summary with no cost measured", async () => {
    const nav = await mount([[live("run1", "/w/alpha", "tidy the docs"), WORKING]], { table: { open_task_window: "null" } });
    await click(tile("run1").querySelector(".mc-title"));
    expect(nav.go.mock.calls).toEqual([[{ name: "task", id: "run1" }]]);
    const popout = tile("run1").querySelector(".mc-popout");
    expect(popout.getAttribute("aria-label")).toBe("Pop out tidy the docs");
    await click(popout);
    expect(road.sent("open_task_window")).toEqual([{ taskId: "run1" }]);

    const toggle = view.button("Period Summary");
    await click(toggle);
    expect([toggle.textContent, toggle.classList.contains("active")]).toEqual(["Hide Period Summary", true]);
    const cards = view.$$(".mc-metric-card").map((c) => c.textContent);
    expect(cards).toEqual([
      "Tasks10 done · 0 errored · 1 in-flight",
      "Error Rate0%of tasks in period",
      "Token Spend00 prompt / 0 completion",
      "Estimated Costcost unknownacross 1 project(s)",
    ]);
    expect(view.$(".mc-period").textContent).toContain("No model usage recorded in this time window.");
    expect(view.$$(".mc-period-bar button").map((b) => b.textContent)).toEqual(["Last Hour", "Last 24h", "Last 7 Days", "Custom"]);
    await click(view.button("Custom"));
    const [from] = view.$$(".mc-period-custom input");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(from, "2026-01-01T10:00");
      from.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(view.$(".mc-metric-card").textContent).toBe("Tasks00 done · 0 errored · 0 in-flight");
    await click(view.button("Hide Period Summary"));
    expect(view.$(".mc-period")).toBeNull();
  });
});
