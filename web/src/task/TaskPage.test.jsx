// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, onTestFinished, vi } from "vitest";
import { checksStore } from "../tasks/checksStore.js";
import { autoRuns } from "../taskpanel/useTaskChecks.js";
import { TaskPage } from "./TaskPage.jsx";
import { commandRoad, findButton, inShell, it, useTestRoot } from "../testing/kit.jsx";

const LIVE = {
  task_id: "t1", prompt: "add a greeting", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", next_seq: 3, touched: [], started_at: null,
};
const SAVED = [
  { type: "ready", session: "3f2504e0-4f89-11d3-9a0c-0305e82c3301" },
  { type: "text", text: "Let me add the greeting." },
  { type: "permission", toolName: "bash", input: { command: "rm -rf build" } },
].map((l) => JSON.stringify(l));
const FACTS = { revision: 4, head: "abc1234", base: "def5678", last_check: null, floor: null, below: false, code: null };

const view = useTestRoot();
const { button } = view;
let calls;
let road;

function shell(table) {
  road = commandRoad(table);
  calls = road.calls;
}
const sent = (name) => road.sent(name);
// On the test's clock where a test keeps one, so that what it waits for is measured on that clock alone.
const settle = () => act(() => (vi.isFakeTimers() ? vi.advanceTimersByTimeAsync(80) : new Promise((r) => setTimeout(r, 80))));
const output = (seq, line, rev = 3) => window.__ostley_dispatch("task-output", { task_id: "t1", line: JSON.stringify(line), is_err: false, seq, rev });

async function mount(table, { go = vi.fn(), id = "t1" } = {}) {
  shell({ list_live_tasks: [], list_restored_tasks: [], task_view: { lines: [], next_seq: 0 }, ...table });
  await act(async () => view.root.render(inShell(<TaskPage id={id} />, { go })));
  await settle();
  return go;
}
const text = () => view.host.textContent;
/** A task the back end restored from an earlier run, with its saved lines. */
const ENDED = {
  task_id: "t1", prompt: "add a greeting", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", status: "done", exit_code: 0, revision: 4, touched: [],
};
const lines = (...events) => ({ lines: events.map((e) => JSON.stringify(e)), next_seq: events.length });

afterEach(() => {
  delete window.__ostley_window;
});

describe("the task page", () => {
  // The file's first drawing of the whole page, with the engine, the log, the panel and the checks,
  // is work, not waiting: up to two and a half seconds on two busy cores, four on one core shared
  // with seven busy processes, close to the usual limit of five.
  it("rebuilds a live task from its saved lines, answers its approval, and applies its work", async () => {
    shell({
      list_live_tasks: [LIVE],
      list_restored_tasks: [],
      task_view: { lines: SAVED, seqs: [0, 1, 2], next_seq: 3 },
      task_command: "sent",
      task_merge_info: FACTS,
      run_tests: { detected: true, cmd: "npm test", output: "Tests  1 passed", passed: true },
      task_diff: "diff --git a/greeting.txt b/greeting.txt\nnew file mode 100644\n--- /dev/null\n+++ b/greeting.txt\n@@ -0,0 +1 @@\n+hi\n",
    });
    const go = vi.fn();
    await act(async () => view.root.render(inShell(<TaskPage id="t1" />, { go })));
    await settle();
    expect(view.host.querySelector(".task-status-label").textContent).toBe("Needs approval: run: rm -rf build");
    expect(view.host.querySelector(".attention-banner").textContent).toContain("It deletes files.");
    expect(view.host.querySelector(".session-chip").textContent).toBe("Session ses_3f2504e04f89 ⧉");

    await act(async () => button("Allow once").click());
    expect(sent("task_command")[0].req.action).toEqual({ kind: "approve", permId: 2, answer: "allow" });

    await act(async () => {
      output(3, { type: "ostley_perm", permId: 2, answer: "allow" });
      output(4, { type: "tool", id: "w", name: "write_file", input: { path: "greeting.txt", content: "hi\n" } });
      output(5, { type: "tool_result", id: "w", name: "write_file", ok: true });
      output(6, { type: "turn_done", complete: true, text: "Wrote the greeting." });
      window.__ostley_dispatch("task-done", { task_id: "t1", exit_code: 0, rev: 4, pause: null, session: "", incomplete: [] });
    });
    await settle();
    expect(view.host.textContent).toContain("✓ allowed bash");
    expect(view.host.querySelector(".msg.agent").textContent.trim()).toBe("agentLet me add the greeting.");
    expect([...view.host.querySelectorAll("#tv-panel-changes .ch-path")].map((c) => c.textContent)).toEqual(["greeting.txt"]);
    // The checks ran on their own once the agent had finished its change, and the tests passed.
    expect(sent("run_tests")).toEqual([{ cwd: "/repo/.nestrel/worktrees/t1" }]);
    expect(view.host.querySelector(".task-status-label").textContent).toBe("Done · verified");

    await act(async () => view.host.querySelector(".apply-btn").click());
    await settle();
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "merge", revision: 4, head: "abc1234", base: "def5678" });
    expect(go).toHaveBeenCalledWith({ name: "home" });
  }, 20_000);
});

describe("the task page's run controls", () => {
  it("shows a stale merge refusal in full, fetches the facts again and sends the new ones on the next click", async () => {
    const stale = "This task changed since you looked — review the latest changes (revision 4 is now 5)";
    const facts = [FACTS, { ...FACTS, revision: 5, head: "fff0001" }];
    let merges = 0;
    const go = await mount({
      list_restored_tasks: [ENDED],
      task_view: lines({ type: "text", text: "Done." }, { type: "turn_done", complete: true }),
      task_merge_info: () => facts[Math.min(sent("task_merge_info").length - 1, 1)],
      task_command: () => {
        merges += 1;
        if (merges === 1) throw stale;
        return "merged";
      },
    });
    await act(async () => button("Apply to project").click());
    await settle();
    expect(view.host.querySelector(".stale-merge").textContent).toBe(stale);
    expect(text()).not.toContain("couldn't apply");
    expect(sent("task_merge_info")).toHaveLength(2);

    await act(async () => button("Apply to project").click());
    await settle();
    expect(sent("task_command").map((a) => a.req.action.revision)).toEqual([4, 5]);
    expect(go).toHaveBeenCalledWith({ name: "home" });
  });

  it("asks before applying work whose checks failed, naming them, and applies only on a yes", async () => {
    checksStore.recordRun("t1", "tests", { state: "fail", rev: 0 });
    checksStore.recordRun("t1", "visual", { state: "fail", rev: 0 });
    onTestFinished(() => checksStore.set("t1", { runs: {}, busy: false, pending: false, auto: true }));
    const go = await mount({ list_restored_tasks: [ENDED], task_view: lines({ type: "turn_done", complete: true, text: "Done." }), task_merge_info: FACTS, task_command: "merged" });
    await act(async () => button("Apply to project").click());
    const dialog = document.querySelector(".confirm-dialog");
    expect(dialog.querySelector("#confirm-title").textContent).toBe("Apply changes whose checks failed?");
    expect(dialog.querySelector(".confirm-body").textContent).toBe("These checks failed: Tests, Visual. Applying copies this task's changes into your project folder anyway.");
    await act(async () => findButton("Cancel", dialog).click());
    expect(sent("task_command")).toEqual([]);
    await act(async () => button("Apply to project").click());
    await act(async () => findButton("Apply anyway", document.querySelector(".confirm-dialog")).click());
    await settle();
    expect(sent("task_command").map((a) => a.req.action.kind)).toEqual(["merge"]);
    expect(go).toHaveBeenCalledWith({ name: "home" });
  });

  // After a restart the page has no results of the task's checks, and they run again: an Apply
  // pressed meanwhile waits for them instead of applying work that is about to fail them unasked.
  it.each([
    ["failed", "asks, naming the check", false],
    ["passed", "applies", true],
  ])("holds an Apply pressed while the checks run again until they end; when they %s it %s", async (_, __, passed) => {
    const changed = lines(
      { type: "tool", id: "w", name: "write_file", input: { path: "greeting.txt", content: "hi\n" } },
      { type: "tool_result", id: "w", name: "write_file", ok: true },
      { type: "turn_done", complete: true, text: "Done." },
    );
    autoRuns.keys.delete("t1");
    const go = await mount({ list_restored_tasks: [ENDED], task_view: changed, task_merge_info: FACTS, task_command: "merged", run_tests: "wait" });
    onTestFinished(() => checksStore.set("t1", { runs: {}, busy: false, pending: false, auto: true }));
    expect(sent("run_tests")).toHaveLength(1);
    await act(async () => button("Apply to project").click());
    await settle();
    expect(sent("task_command")).toEqual([]);
    expect(button("Applying…").disabled).toBe(true);

    await act(async () => road.waits.run_tests.resolve({ detected: true, cmd: "npm test", output: passed ? "1 passed" : "1 failed", passed }));
    await settle();
    const dialog = document.querySelector(".confirm-dialog");
    if (passed) {
      expect(dialog).toBeNull();
      expect(sent("task_command").map((a) => a.req.action.kind)).toEqual(["merge"]);
      expect(go).toHaveBeenCalledWith({ name: "home" });
    } else {
      expect(dialog.querySelector(".confirm-body").textContent).toBe("These checks failed: Tests. Applying copies this task's changes into your project folder anyway.");
      expect(sent("task_command")).toEqual([]);
      await act(async () => findButton("Cancel", dialog).click());
      expect(button("Apply to project").disabled).toBe(false);
    }
  });

  it("shows any other apply error behind a hover", async () => {
    await mount({ list_restored_tasks: [ENDED], task_merge_info: FACTS, task_command: () => { throw "the copy has conflicts"; } });
    await act(async () => button("Apply to project").click());
    await settle();
    const error = view.host.querySelector(".apply-error");
    expect(error.textContent).toBe("couldn't apply — hover for why");
    expect(document.getElementById(error.getAttribute("aria-describedby")).textContent).toBe("the copy has conflicts");
    expect(button("Apply to project").disabled).toBe(false);
  });

  it.each([
    ["was applied from its branch", { merged: { branch: "nestrel/t1", sha: "abc" } }, false],
    ["was applied from an older branch", { merged: { branch: "nestrel/old", sha: "abc" } }, true],
    ["works in the folder itself", { isolation: "shared", branch: "" }, false],
  ])("offers Apply to project only where it can: a task that %s", async (_, change, offered) => {
    await mount({ list_restored_tasks: [{ ...ENDED, ...change }], task_merge_info: FACTS });
    expect(Boolean(button("Apply to project"))).toBe(offered);
  });

  it("leads from a task that is no longer in the list to History", async () => {
    const go = await mount({}, { id: "gone" });
    expect(text()).toContain("It finished or Ostley restarted. History keeps its conversation, and it can be continued from there.");
    expect(text()).not.toContain("Open it from your history");
    await act(async () => button("Open history").click());
    expect(go).toHaveBeenCalledWith({ name: "history" });
  });

  it("leaves a task window on the missing-task state once its task is discarded", async () => {
    window.__ostley_window = { label: "task-t1" };
    const go = await mount({ list_restored_tasks: [ENDED], task_merge_info: FACTS, task_command: "discarded" });
    expect(view.host.querySelector(".project-link")).toBeNull();
    await act(async () => view.host.querySelector('[aria-label="More actions"]').click());
    expect(button("Open in new window")).toBeUndefined();
    await act(async () => button("Discard task").click());
    await settle();
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "discard" });
    expect(text()).toContain("This task is no longer here.");
    expect(text()).toContain("It was merged or discarded in another window.");
    expect(button("Close window")).toBeTruthy();
    expect(go).not.toHaveBeenCalled();
  });

  it("opens a file a link in the conversation names in the file peek, at its line, until a tab or Close takes it away", async () => {
    // jsdom lays nothing out: the viewer's list gets a window's height.
    Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get() { return this.classList.contains("ex-source") ? 400 : 0; } });
    onTestFinished(() => delete HTMLElement.prototype.clientHeight);
    const file = { rel: "src/greet.js", text: "const a = 1;\nconst b = 2;\nconst c = 3;\n", truncated: false, lines: 3, last_commit: null };
    await mount({
      list_restored_tasks: [ENDED],
      task_merge_info: FACTS,
      task_view: lines({ type: "text", text: "Changed [greet.js](/repo/.nestrel/worktrees/t1/src/greet.js:2) and [notes](docs/notes.md)." }, { type: "turn_done", complete: true }),
      project_file: ({ rel }) => (rel === "src/greet.js" ? file : { ...file, rel, text: "# Notes\n" }),
    });
    await act(async () => view.host.querySelector('.md a[href*="greet.js"]').click());
    // The viewer comes in its own chunk the first time.
    for (let i = 0; i < 50 && !view.host.querySelector(".file-peek .ex-line"); i++) await settle();
    const peek = view.host.querySelector('[role="dialog"][aria-label="File src/greet.js"]');
    expect(peek.querySelector(".fp-path").textContent).toBe("src/greet.js:2");
    expect(sent("project_file")).toEqual([{ root: "/repo/.nestrel/worktrees/t1", rel: "src/greet.js" }]);
    expect(peek.querySelector(".ex-line.focus .ex-code").textContent).toBe("const b = 2;");
    expect(peek.querySelector(".ex-ask-line, .ex-badge")).toBeNull();
    expect(view.host.querySelector(".task-split").className).toContain("inspecting");
    await act(async () => button("Close", peek).click());
    expect(view.host.querySelector(".file-peek")).toBeNull();
    await act(async () => view.host.querySelector('.md a[href="docs/notes.md"]').click());
    await settle();
    expect(view.host.querySelector(".fp-path").textContent).toBe("docs/notes.md");
    await act(async () => button("Changes").click());
    expect(view.host.querySelector(".file-peek")).toBeNull();
  });

  it("counts the decisions waiting behind the one shown", async () => {
    const decision = (id) => ({ type: "decision_required", id, header: "Storage " + id, question: "Which store for " + id + "?", options: [{ label: "sqlite" }, { label: "files" }] });
    await mount({
      list_live_tasks: [{ ...LIVE, started_at: null }],
      task_view: lines({ type: "ready", session: "3f2504e0-4f89-11d3-9a0c-0305e82c3301" }, decision("d1"), decision("d2"), decision("d3")),
    });
    const banner = view.host.querySelector(".attention-banner");
    expect(banner.textContent).toContain("The agent needs you — a decision");
    expect(banner.textContent).toContain("Which store for d1?");
    expect(banner.textContent).toContain("2 more decisions after this one");
  });

  it("shows the time left of a running task and the plan's phases", async () => {
    const startedAt = Math.floor((Date.now() - 10 * 60_000) / 1000);
    const progress = {
      type: "progress", plan_id: "p", title: "Plan", version: 2, pct: 50, done: 2, total: 4, left: 2, phase: "build", phase_title: "Build",
      phases: [{ id: "spec", title: "Spec", done: 1, total: 1, state: "done" }, { id: "build", title: "Build", done: 1, total: 3, state: "active" }, { id: "ship", title: "Ship", done: 0, total: 0, state: "empty" }],
      claimed: 1, stale: 0, descoped: 0, grew: 2, items: [],
    };
    await mount({ list_live_tasks: [{ ...LIVE, started_at: startedAt }], task_view: lines({ type: "text", text: "Working." }) });
    expect(view.host.querySelector(".time-left").textContent).toBe("~30m left");
    await act(async () => output(1, progress));
    await settle();
    expect(view.host.querySelector(".time-left").textContent).toBe("~10m left");
    expect([...view.host.querySelectorAll(".phase-slot")].map((s) => s.style.width)).toEqual(["25%", "75%"]);
    expect([...view.host.querySelectorAll(".phase-fill")].map((s) => s.style.width)).toEqual(["100%", "33%"]);
    const bar = view.host.querySelector('[role="progressbar"]');
    expect([bar.getAttribute("aria-label"), bar.getAttribute("aria-valuenow"), bar.textContent]).toEqual(["Build progress", "50", "Build · 2 of 4 · 50% · 2 left"]);
    expect([...view.host.querySelectorAll(".phase-facts .pill")].map((p) => p.textContent)).toEqual(["plan grew +2", "1 claimed, unverified"]);
    await act(async () => output(2, { ...progress, done: 4, left: 0, pct: 100 }));
    await settle();
    expect(view.host.querySelector(".time-left")).toBeNull();
  });

  it("opens the other window's task, or stops it and continues this one here", async () => {
    const session = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    const go = await mount({
      list_live_tasks: [{ ...LIVE, task_id: "t2" }],
      list_restored_tasks: [{ ...ENDED, status: "failed", exit_code: 1, session }],
      task_view: ({ taskId }) => (taskId === "t2" ? lines({ type: "ready", session }) : lines({ type: "session_busy", owner: "window 2" })),
      task_merge_info: FACTS,
      task_command: "sent",
      session_take_over: null,
      session_resumable: true,
      run_task: { workspace: ENDED.workspace },
    });
    await act(async () => button("Open it").click());
    expect(go).toHaveBeenCalledWith({ name: "task", id: "t2" });
    await act(async () => button("Continue here instead").click());
    await settle();
    expect(calls.map(([cmd]) => cmd).filter((c) => ["task_command", "session_take_over", "run_task"].includes(c))).toEqual(["task_command", "session_take_over", "run_task"]);
    expect(sent("task_command")[0]).toMatchObject({ req: { taskId: "t2", action: { kind: "stop" } } });
    expect(sent("run_task")[0].spec).toMatchObject({ taskId: "t1", resumeId: session });
  });

  it("says why a take-over failed and lets the user try again", async () => {
    const session = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    await mount({
      list_restored_tasks: [{ ...ENDED, status: "failed", exit_code: 1, session }],
      task_view: lines({ type: "ready", session }, { type: "session_busy", owner: "window 2" }),
      task_merge_info: FACTS,
      session_take_over: () => { throw "not available"; },
    });
    await act(async () => button("Continue here instead").click());
    await settle();
    expect(sent("session_take_over")).toEqual([{ id: session }]);
    expect(view.host.querySelector(".take-over [role=alert]").textContent).toBe("Couldn't continue here: not available");
    expect(button("Continue here instead").disabled).toBe(false);
    expect(sent("run_task")).toEqual([]);
  });
});

describe("the task header", () => {
  const SESSION = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  const tipOf = (element) => document.getElementById(element.getAttribute("aria-describedby")).textContent;
  const saved = (...more) => lines({ type: "ready", session: SESSION }, { type: "route", effort: "light" }, { type: "context", pct: 80, compactions: 2 }, ...more);

  it("offers the full-effort re-run only once the turn is over", async () => {
    await mount({ list_live_tasks: [LIVE], task_view: saved({ type: "text", text: "Working." }), task_command: "sent" });
    expect(view.host.querySelector(".effort.light").textContent).toBe("Effort: light");
    expect(button("Re-run at full effort").disabled).toBe(true);
    const context = view.host.querySelector(".pill.context");
    expect([context.textContent, context.classList.contains("warn")]).toEqual(["context 80% · compacted 2×", true]);

    await act(async () => output(3, { type: "turn_done", complete: true, text: "Working." }));
    await settle();
    await act(async () => button("Re-run at full effort").click());
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "reply", text: "add a greeting", effort: "full" });
  });

  it("keeps the context chip through a turn's end that a new report soon follows, and drops it when none comes", async () => {
    const chip = () => view.host.querySelector(".pill.context")?.textContent ?? null;
    // The second is the test's: on a busy machine the steps between two reports can take longer
    // than a real one, and three real seconds of waiting leave the test little of its time limit.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    onTestFinished(() => vi.useRealTimers());
    const second = () => act(() => vi.advanceTimersByTimeAsync(1100));
    await mount({ list_live_tasks: [LIVE], task_view: saved({ type: "text", text: "Working." }) });
    await second();
    // After a quiet second a new report shows at once; what follows it within the second waits.
    await act(async () => output(3, { type: "context", pct: 85 }));
    await settle();
    expect(chip()).toBe("context 85%");
    await act(async () => output(4, { type: "turn_done", complete: true, text: "Working." }));
    await settle();
    await act(async () => output(5, { type: "context", pct: 90 }));
    await settle();
    expect(chip()).toBe("context 85%");
    await second();
    expect(chip()).toBe("context 90%");

    await act(async () => output(6, { type: "turn_done", complete: true, text: "Done." }));
    await second();
    expect(chip()).toBe(null);
  });

  it.each([
    ["copies the session id", () => Promise.resolve(), "Session id copied"],
    ["says when the copy failed", () => Promise.reject(new Error("denied")), "Copy failed"],
  ])("%s and reads its own label again after 1.8 seconds", async (_, writeText, note) => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(writeText) }, configurable: true });
    await mount({ list_live_tasks: [LIVE], task_view: saved() });
    const chip = view.host.querySelector(".session-chip");
    expect(tipOf(chip)).toBe(`Session id for support: ${SESSION}Click to copy the full id`);
    vi.useFakeTimers();
    try {
      await act(async () => chip.click());
      expect(navigator.clipboard.writeText).toHaveBeenCalledWith(SESSION);
      expect(chip.textContent).toBe(note);
      await act(async () => vi.advanceTimersByTime(1700));
      expect(chip.textContent).toBe(note);
      await act(async () => vi.advanceTimersByTime(100));
      expect(chip.textContent).toBe("Session ses_3f2504e04f89 ⧉");
    } finally {
      vi.useRealTimers();
    }
  });

  it("explains the menu's actions and gives the focus back after a stop", async () => {
    await mount({ list_live_tasks: [LIVE], task_view: saved({ type: "text", text: "Working." }), task_command: "sent" });
    const trigger = view.host.querySelector('[aria-label="More actions"]');
    await act(async () => trigger.click());
    expect(tipOf(button("Open in new window"))).toBe("Open this task in its own window (Ctrl+Shift+N)");
    expect(tipOf(button("Stop task"))).toBe("Stops the agent now. What it already changed is kept. Its safe copy stays, so you can continue it later from the project page.");
    expect(tipOf(button("Discard task"))).toContain("deletes its safe copy");
    await act(async () => button("Stop task").click());
    expect(view.host.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "stop" });
  });
});
