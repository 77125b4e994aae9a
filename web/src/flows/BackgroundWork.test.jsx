// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { commandRoad, findButton, inShell, mountPage, pageForEachTest, settle } from "../testing/kit.jsx";
import { runningPreviewServers } from "../preview/servers.js";
import { BackgroundWork } from "./BackgroundWork.jsx";
import { lane, runsAnswer, snapshot } from "./runFixtures.js";

const page = pageForEachTest();
const NO_TASKS = { list_live_tasks: [], list_restored_tasks: [] };
const LIVE = { task_id: "t1", prompt: "add a greeting", cwd: "/p", workspace: "/p", branch: "", isolation: "shared", perm: "auto", next_seq: 1, touched: [], started_at: null };

let road;
let route;
async function show(table, { taskId = null, prefs = {} } = {}) {
  road = commandRoad({ ...NO_TASKS, ...table });
  route = [];
  const context = { route: { name: "home" }, go: (r) => route.push(r), prefs, setPrefs: () => {} };
  await page.render(inShell(<BackgroundWork cwd="/p" taskId={taskId} />, context));
  await until(() => road.names().includes("par_runs_read"));
  await settle(20);
}

async function until(test) {
  for (let i = 0; i < 200 && !test(); i++) await settle(20);
  return test();
}
const texts = (selector) => page.$$(selector).map((e) => e.textContent);
const press = (el) => page.click(el);
const key = (el, k) => act(async () => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
const byLabel = (label) => page.host.querySelector(`[aria-label="${label}"]`);
const type = (el, text) => act(async () => {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
  setter.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
});
async function openPanel() {
  await press(page.$(".par-indicator"));
  expect(page.$(".par-panel")).not.toBeNull();
}
async function openDetails() {
  await press(findButton("Show details", page.$(".par-item")));
  await press(page.$(".par-phase-toggle"));
}

afterEach(() => {
  for (const s of runningPreviewServers.list()) runningPreviewServers.remove(s.key);
});

describe("the run cards", () => {
  it("shows the active runs with their lanes, and a lane's detail until Escape gives the focus back to its cell", async () => {
    const raised = lane("c", { state: "needs_you", reason_code: "budget_reached", budget: { tokens: 2000 }, budget_pct: 100, budget_status: "warn", last_finding_ref: "f-1" });
    await show({
      par_runs_read: runsAnswer(snapshot({ lanes: [lane("a"), lane("b", { state: "dropped" }), raised], run: { done: 1 } }), snapshot({ run_id: "r2", name: "Old", run: { state: "done" } })),
      par_raise_budget: null,
    });
    expect(texts(".par-card .par-name")).toEqual(["Greeting work"]);
    expect(page.$(".par-card").getAttribute("aria-label")).toBe("Workflow: Greeting work");
    expect(texts(".par-card .par-meta")).toEqual(["Workflow · 3 agents · 2m 5s"]);
    expect(page.$$(".par-card .par-cell").map((c) => [c.dataset.lane, c.className, c.textContent])).toEqual([
      ["a", "par-cell is-running", "◉Lane a"], ["c", "par-cell is-needs_you", "!Lane c"],
    ]);
    expect(texts(".par-card .par-count")).toEqual(["1/3"]);
    const cell = page.$('.par-cell[data-lane="c"]');
    await press(cell);
    const detail = page.$(".par-lane-detail");
    expect(detail.textContent).toContain("Needs you · Budget reached");
    expect(detail.querySelector("progress").getAttribute("aria-label")).toBe("Lane c progress");
    expect(detail.querySelector(".par-budget").textContent).toBe("Spend: 1.5K of 2K tokens (100%) · nearing the budget");
    expect(detail.querySelector(".par-finding").textContent).toBe("Last finding: f-1");
    await press(byLabel("Raise budget for Lane c"));
    expect(road.sent("par_raise_budget")).toEqual([{ cwd: "/p", runId: "r1", laneId: "c" }]);
    await press(page.$('.par-cell[data-lane="a"]'));
    expect(texts(".par-lane-detail strong")).toEqual(["Lane a"]);
    expect(byLabel("Raise budget for Lane a")).toBeNull();
    await key(findButton("Close", page.$(".par-lane-detail")), "Escape");
    expect(page.$(".par-lane-detail")).toBeNull();
    expect(document.activeElement).toBe(page.$('.par-cell[data-lane="a"]'));
  });

  it("shows a task's own finished run on its page, and nothing without runs or after a failed read", async () => {
    await show({ par_runs_read: runsAnswer(snapshot({ task_id: "t9", run: { state: "done" } })) }, { taskId: "t9" });
    expect(texts(".par-card .par-status")).toEqual(["Done"]);
    page.close();
    Object.assign(page, mountPage());
    await show({ par_runs_read: () => { throw new Error("no runs folder"); } });
    expect(page.$(".par-card")).toBeNull();
    expect(page.$(".par-indicator")).toBeNull();
  });

  it("offers to resume a run no agent is running, and says why when the resume fails", async () => {
    let fail = true;
    await show({
      par_runs_read: runsAnswer({ snap: snapshot({ run: { reason_code: "crashed" } }), resumable: true }),
      par_run_resume: () => { if (fail) throw new Error("could not start the coding agent: no node"); return null; },
    });
    expect(page.$(".par-resume").textContent).toBe("No agent is running this run · The worker crashed. Resume picks up where it stopped; finished steps are kept.Resume");
    await press(byLabel("Resume Greeting work"));
    expect(page.$(".par-resume [role=alert]").textContent).toBe("could not start the coding agent: no node");
    expect(byLabel("Resume Greeting work").disabled).toBe(false);
    fail = false;
    await press(byLabel("Resume Greeting work"));
    expect(road.sent("par_run_resume")).toHaveLength(2);
    expect(byLabel("Resume Greeting work").disabled).toBe(true);
    expect(page.$(".par-resume [role=alert]")).toBeNull();
  });

  it("sends a run that asks before changes to a terminal, without a button", async () => {
    await show({ par_runs_read: runsAnswer({ snap: snapshot(), resumable: true, resume_in_terminal: true }) });
    expect(page.$(".par-resume").textContent).toBe(
      "No agent is running this run. It asks before each change, so resume it in a terminal where you can approve them: nestrelctl tasks resume r1",
    );
    expect(page.$(".par-resume button")).toBeNull();
  });
});

describe("the background indicator and panel", () => {
  it("counts what works in the background and opens the panel, which gives the focus back when it closes", async () => {
    runningPreviewServers.add({ key: "/p/wt", label: "Dev server", url: "http://localhost:5173" });
    await show({ par_runs_read: runsAnswer() });
    expect(page.$(".par-indicator").className).toBe("par-indicator idle");
    expect(page.$(".par-indicator").textContent).toBe("1 dev server");
    await openPanel();
    expect(document.activeElement.textContent).toBe("Close");
    expect(texts(".par-panel h3")).toEqual(["Running Servers (1)"]);
    await key(document.activeElement, "Escape");
    expect(page.$(".par-panel")).toBeNull();
    expect(document.activeElement).toBe(page.$(".par-indicator"));
  });

  it("says nothing runs when a card's details open on an empty panel", async () => {
    await show({ par_runs_read: runsAnswer(snapshot({ task_id: "t9", run: { state: "failed" } })) }, { taskId: "t9" });
    expect(page.$(".par-indicator")).toBeNull();
    await press(findButton("Details"));
    expect(page.$(".par-panel-body").textContent).toBe("Nothing is running in the background.");
  });

  it("pauses a run, and offers only its resume once the user paused it", async () => {
    await show({ par_runs_read: runsAnswer(snapshot()), par_pause: null });
    await openPanel();
    expect(page.$(".par-item").getAttribute("aria-label")).toBe("Run: Greeting work");
    await press(findButton("Pause run"));
    expect(road.sent("par_pause")).toEqual([{ cwd: "/p", runId: "r1" }]);
    page.close();
    Object.assign(page, mountPage());
    const paused = lane("a", { state: "needs_you", reason_code: "paused_by_user" });
    await show({ par_runs_read: runsAnswer(snapshot({ lanes: [paused, lane("b")], run: { state: "needs_you", reason_code: "paused_by_user", needs_you: 1 } })), flow_resume: null }, { prefs: { flowUnattended: false } });
    await openPanel();
    expect(texts(".par-item .par-status")).toEqual(["Paused by you"]);
    expect(texts(".par-badge")).toEqual(["1 paused"]);
    expect(findButton("Pause run")).toBeUndefined();
    await press(findButton("Resume run"));
    expect(road.sent("flow_resume")).toEqual([{ cwd: "/p", runId: "r1", unattended: false }]);
    await openDetails();
    expect(page.$$(".par-table button")).toHaveLength(2);
    expect(texts(".par-table th")).toEqual(["Agent", "State", "Tokens", "Cost", "Time", "Stop"]);
  });

  it("asks before it stops a run, and stops the task that started it through the task", async () => {
    await show({ list_live_tasks: [LIVE], task_view: { lines: [JSON.stringify({ type: "text", text: "Working." })], next_seq: 1 }, par_runs_read: runsAnswer(snapshot({ task_id: "t1" })), par_stop: null, task_command: null });
    await until(() => page.$(".par-indicator")?.textContent === "2 running tasks");
    await openPanel();
    await press(byLabel("Stop Greeting work"));
    const confirm = page.$(".par-confirm");
    expect(confirm.getAttribute("role")).toBe("alertdialog");
    expect(confirm.querySelector("h2").textContent).toBe(
      "Stop Greeting work? 3 lanes that have not finished stop now. Work already merged stays on the run's integration branch; nothing lands on your branch. The task that started it stops too.",
    );
    expect(document.activeElement.textContent).toBe("Keep running");
    await key(document.activeElement, "Escape");
    await settle();
    expect(page.$(".par-confirm")).toBeNull();
    expect(document.activeElement).toBe(byLabel("Stop Greeting work"));
    await press(byLabel("Stop Greeting work"));
    await press(findButton("Stop run"));
    expect(road.sent("par_stop")).toEqual([]);
    expect(road.sent("task_command").map((a) => [a.req.taskId, a.req.action])).toEqual([["t1", { kind: "stop" }]]);
  });

  it("disables a stop the policy refuses and says why", async () => {
    await show({ par_runs_read: runsAnswer(snapshot({ caps: { can_stop_run: false, can_stop_lane: false, denied_reason: "Your org keeps runs going" } })) });
    await openPanel();
    const stop = findButton("Stop", page.$(".par-actions"));
    expect(stop.disabled).toBe(true);
    expect(page.$(".par-actions .par-why").textContent).toBe("Your org keeps runs going");
    await press(findButton("Show details"));
    expect(page.$(".par-body .par-why").textContent).toBe("Your org keeps runs going");
  });

  it("pauses, resumes and stops lanes, saying what was sent or why it failed", async () => {
    const paused = lane("b", { state: "needs_you", reason_code: "paused_by_user" });
    await show({
      par_runs_read: runsAnswer(snapshot({ lanes: [lane("a"), paused, lane("c", { state: "done" })] })),
      par_pause: null, par_resume: () => { throw new Error("invalid lane id: b"); }, par_stop: null,
    });
    await openPanel();
    await openDetails();
    expect(texts(".par-table th")).toEqual(["Agent", "State", "Tokens", "Cost", "Time", "Pause", "Stop"]);
    await press(byLabel("Pause Lane a"));
    expect(road.sent("par_pause")).toEqual([{ cwd: "/p", runId: "r1", laneId: "a" }]);
    expect(page.$(".par-item > .par-result").textContent).toBe("Pause sent: the agent parks that lane; the other lanes carry on.");
    await press(byLabel("Resume Lane b"));
    expect(page.$(".par-item > .par-result").textContent).toBe("invalid lane id: b");
    expect(page.$(".par-item > .par-result").getAttribute("role")).toBe("alert");
    expect(byLabel("Stop Lane c")).toBeNull();
    await press(byLabel("Stop Lane a"));
    expect(page.$(".par-confirm h2").textContent).toBe("Stop Lane a? Its worker stops now and its unmerged work is not merged. The other 1 unfinished lane carries on.");
    await press(findButton("Stop lane"));
    expect(road.sent("par_stop")).toEqual([{ cwd: "/p", runId: "r1", laneId: "a" }]);
    expect(page.$(".par-item > .par-result").textContent).toBe("Stop sent: the agent that owns the run stops that lane; the other lanes carry on.");
  });

  it("stops a lane of a run of sub-agents by a message to it", async () => {
    await show({ par_runs_read: runsAnswer(snapshot({ split: { reason_code: "parallel_subagents" } })), par_mail_send: "sent to a", par_stop: null });
    await openPanel();
    await openDetails();
    await press(byLabel("Stop Lane a"));
    await press(findButton("Stop lane"));
    expect(road.sent("par_stop")).toEqual([]);
    expect(road.sent("par_mail_send")).toEqual([{ cwd: "/p", mail: { runId: "r1", to: "a", kind: "stop", text: "Stopped from Ostley" } }]);
    expect(page.$(".par-item > .par-result").textContent).toBe("sent to a");
  });

  it("sends a message to the lanes: a stop may be empty, a steer may not", async () => {
    await show({ par_runs_read: runsAnswer(snapshot({ lanes: [lane("a"), lane("b", { state: "done" })] })), par_mail_send: "sent to all" });
    await openPanel();
    await press(findButton("Message"));
    const form = page.$(".par-mail");
    expect(form.getAttribute("aria-label")).toBe("Message Greeting work");
    expect([...form.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["All lanes", "Lane a"]);
    const send = findButton("Send", form);
    expect(send.disabled).toBe(true);
    await press(form.querySelector('input[value="stop"]'));
    expect(form.querySelector("textarea").placeholder).toBe("Why (optional)");
    expect(send.disabled).toBe(false);
    await press(form.querySelector('input[value="steer"]'));
    await type(form.querySelector("textarea"), "  use the short greeting  ");
    await press(send);
    expect(road.sent("par_mail_send")).toEqual([{ cwd: "/p", mail: { runId: "r1", to: "all", kind: "steer", text: "use the short greeting" } }]);
    expect(form.querySelector("[role=status]").textContent).toBe("sent to all");
    expect(form.querySelector("textarea").value).toBe("");
  });

  it("asks a waiting lane's question and sends the answer to its box", async () => {
    const asking = lane("b", { state: "needs_you", reason_code: "approval_needed", step: "asked m-7-0123abcd: which greeting?" });
    let boxes = { coordinator: [{ id: "m-7-0123abcd", type: "question", from: { kind: "lane", id: "b" }, text: "Hello or Hi?" }] };
    await show({
      par_runs_read: runsAnswer(snapshot({ lanes: [lane("a"), asking], run: { state: "needs_you", needs_you: 1 } })),
      par_mail_inbox: () => ({ boxes }),
      par_mail_send: (args) => { boxes = { ...boxes, b: [{ type: "answer", reply_to: args.mail.replyTo }] }; return "sent to b"; },
    });
    await openPanel();
    await until(() => page.$(".par-question"));
    expect(road.sent("par_mail_inbox")[0]).toEqual({ cwd: "/p", runId: "r1" });
    const form = page.$(".par-question");
    expect(form.querySelector("p").textContent).toBe("Lane b asks: Hello or Hi?");
    expect(findButton("Answer", form).disabled).toBe(true);
    await type(form.querySelector("textarea"), " Hi ");
    await press(findButton("Answer", form));
    expect(road.sent("par_mail_send")).toEqual([{ cwd: "/p", mail: { runId: "r1", to: "b", kind: "answer", text: "Hi", replyTo: "m-7-0123abcd" } }]);
    expect(texts(".par-badge")).toEqual(["1 needs you"]);
  });

  it("stops a preview server and takes it off the list once it has stopped", async () => {
    runningPreviewServers.add({ key: "/p/wt", label: "Dev server", url: "http://localhost:5173", taskId: "t1" });
    await show({ par_runs_read: runsAnswer(), stop_web: null });
    await openPanel();
    expect(findButton("Open preview")).toBeDefined();
    await press(findButton("Stop", page.$(".par-item")));
    expect(road.sent("stop_web")).toEqual([{ key: "/p/wt" }]);
    expect(runningPreviewServers.list()).toEqual([]);
    expect(page.$(".par-indicator")).toBeNull();
  });

  it("opens a run's flow board when no live task started it", async () => {
    await show({ par_runs_read: runsAnswer(snapshot()) });
    await openPanel();
    expect(page.$(".par-file").textContent).toBe("/p/.nestrel/runs/r1/events.jsonl");
    await press(findButton("Open flow board"));
    expect(route).toEqual([{ name: "flow", path: "/p", id: "r1" }]);
    expect(page.$(".par-panel")).toBeNull();
  });
});
