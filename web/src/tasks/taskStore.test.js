import { afterEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { installFakeShell } from "../testing/kit.jsx";
import { installEngineEffects } from "../shell/engineEffects.js";
import { undoStore } from "../shell/undo.js";
import { newChat } from "./chat.js";
import { NO_PERM_ID, TaskStore } from "./taskStore.js";

const store = () => new TaskStore({ taskWindowId: null, schedule: (run) => run() });
const running = (over = {}) => ({ id: "t1", prompt: "p", cwd: "/repo", workspace: "/repo", branch: "", isolation: "shared", exitCode: null, chat: newChat("p"), ...over });
const commandsSent = (calls, name) => calls.filter((c) => c.cmd === name).map((c) => c.args);

afterEach(() => vi.unstubAllGlobals());

describe("approvals", () => {
  it("sends the answer with the request's number", async () => {
    const { calls } = installFakeShell({ task_command: () => null });
    const s = store();
    s.tasks = [running({ chat: { ...newChat("p"), pendingPerm: { tool: "bash", input: {}, id: 7 } } })];
    await s.approve("t1", "always");
    expect(commandsSent(calls, "task_command")[0].req).toMatchObject({ taskId: "t1", action: { kind: "approve", permId: 7, answer: "always" } });
  });

  it("without a number sends nothing, says why and reloads the view, which brings the number back", async () => {
    const line = '{"type":"permission","toolName":"bash","input":{"command":"ls"}}';
    const { calls } = installFakeShell({ task_view: () => ({ lines: ['{"type":"ready","session":"x"}', line], seqs: [0, 1], next_seq: 2 }) });
    const s = store();
    s.tasks = [running({ chat: { ...newChat("p"), pendingPerm: { tool: "bash", input: {} } } })];
    await s.approve("t1", "allow");
    expect(commandsSent(calls, "task_command")).toEqual([]);
    expect(commandsSent(calls, "task_view")).toEqual([{ taskId: "t1" }]);
    const chat = s.find("t1").chat;
    expect(chat.items.at(-1)).toEqual({ kind: "error", text: NO_PERM_ID });
    expect(chat.pendingPerm).toMatchObject({ tool: "bash", id: 1 });
  });

  it("closes an approval answered in another window with a note", async () => {
    installFakeShell({ task_command: () => { throw "Already answered in another window"; } });
    const s = store();
    s.tasks = [running({ chat: { ...newChat("p"), pendingPerm: { tool: "bash", input: {}, id: 3 } } })];
    await s.approve("t1", "deny");
    expect(s.find("t1").chat.pendingPerm).toBeNull();
    expect(s.find("t1").chat.items.at(-1)).toEqual({ kind: "note", text: "✓ Already answered in another window" });
  });
});

describe("discard", () => {
  it("keeps a shared task whose discard failed and offers no undo", async () => {
    const { calls } = installFakeShell({ task_command: () => { throw "This task isn't running any more"; } });
    const s = store();
    installEngineEffects(s);
    s.tasks = [running()];
    const before = undoStore.get();
    await expect(s.discard(s.tasks[0])).rejects.toBe("This task isn't running any more");
    expect(s.tasks).toHaveLength(1);
    expect(commandsSent(calls, "discard_worktree")).toEqual([]);
    expect(undoStore.get()).toBe(before);
  });

  it("discards a safe copy directly when the task is gone, and undoes by its folder", async () => {
    const { calls } = installFakeShell({
      task_command: () => { throw "This task isn't running any more"; },
      discard_worktree: () => null,
      trash_undo: () => null,
    });
    const s = store();
    installEngineEffects(s);
    const task = running({ isolation: "worktree", branch: "nestrel/t1", workspace: "/repo/.nestrel/worktrees/t1" });
    s.tasks = [task];
    await s.discard(task);
    expect(s.tasks).toEqual([]);
    expect(commandsSent(calls, "discard_worktree")).toEqual([{ repo: "/repo", path: "/repo/.nestrel/worktrees/t1" }]);
    const offer = undoStore.get();
    expect(offer.label).toBe("Task discarded");
    await offer.undo();
    expect(commandsSent(calls, "trash_undo")).toEqual([{ keys: ["/repo/.nestrel/worktrees/t1"] }]);
    expect(s.tasks[0]).toMatchObject({ id: "t1", exitCode: -1 });
  });
});

describe("starting", () => {
  it("starts one task for two quick presses, and sends the start request", async () => {
    const { calls } = installFakeShell({ repo_state: () => ({ readiness: "ready", untracked: 0 }), run_task: () => ({ workspace: "/w", branch: "nestrel/x", isolation: "worktree", perm: "manual" }) });
    const s = store();
    const start = { prompt: "add tests", folder: "/repo", perm: "manual", isolation: "worktree" };
    const id = s.start(start);
    expect(s.start(start)).toBe(id);
    await vi.waitFor(() => expect(s.find(id).branch).toBe("nestrel/x"));
    expect(commandsSent(calls, "run_task")).toHaveLength(1);
    expect(commandsSent(calls, "run_task")[0].spec).toMatchObject({ taskId: id, title: "add tests", prompt: "add tests", cwd: "/repo", permMode: "manual", isolation: "worktree" });
    expect(s.find(id).workspace).toBe("/w");
  });

  it("asks at the repository gate and starts in the folder when told to, once", async () => {
    const { calls } = installFakeShell({ repo_state: () => ({ readiness: "not-repo", untracked: 2 }), run_task: () => ({ workspace: "/repo", branch: "", isolation: "shared", perm: "auto" }) });
    const s = store();
    const id = s.start({ prompt: "x", folder: "/repo", perm: "auto", isolation: "worktree" });
    await vi.waitFor(() => expect(s.find(id).repoGate).toMatchObject({ readiness: "not-repo", untracked: 2 }));
    expect(commandsSent(calls, "run_task")).toEqual([]);
    await Promise.all([s.workInFolder(s.find(id)), s.workInFolder(s.find(id))]);
    expect(commandsSent(calls, "run_task").map((a) => a.spec.isolation)).toEqual(["shared"]);
    expect(s.find(id).repoGate).toBeUndefined();
  });

  it("fails a start with the back end's text", async () => {
    installFakeShell({ run_task: () => { throw "a task with this id is already running"; } });
    const s = store();
    const id = s.start({ prompt: "x", folder: "/repo", perm: "auto", isolation: "shared" });
    await vi.waitFor(() => expect(s.find(id).startFailed).toBe(true));
    expect(s.find(id).exitCode).toBe(-1);
    expect(s.find(id).chat.items.at(-1)).toEqual({ kind: "error", text: "a task with this id is already running" });
  });
});

describe("loading saved lines", () => {
  it("loads again while held lines start after a gap, then joins what it has without duplicates", async () => {
    const saved = ['{"type":"text","text":"a"}'];
    const { calls } = installFakeShell({ task_view: () => ({ lines: saved, seqs: [9], next_seq: 10 }) });
    const s = store();
    const held = [
      { task_id: "t1", line: '{"type":"text","text":"old"}', seq: 9, rev: 1 },
      { task_id: "t1", line: '{"type":"text","text":"b"}', seq: 12, rev: 1 },
    ];
    s.tasks = [running({ shell: { held: held.slice(1) } })];
    await s.hydrate("t1");
    await vi.waitFor(() => expect(s.find("t1").shell).toBeUndefined());
    expect(commandsSent(calls, "task_view")).toHaveLength(4);
    expect(s.find("t1").chat.streaming).toBe("ab");

    s.tasks = [running({ shell: { held } })];
    await s.hydrate("t1");
    expect(s.find("t1").chat.streaming).toBe("ab");
  });
});

describe("a task restored after a restart", () => {
  it("keeps its own time once its saved lines are loaded", async () => {
    const started = Math.floor(Date.now() / 1000) - 8 * 60;
    installFakeShell({
      list_live_tasks: () => [],
      list_restored_tasks: () => [{ task_id: "t1", prompt: "p", cwd: "/repo", workspace: "/repo", isolation: "shared", perm: "manual", status: "done", exit_code: 0, revision: 2, touched: [], started_at: started }],
      task_view: () => ({ lines: ['{"type":"turn_done","complete":true,"text":"ok"}'], next_seq: 1 }),
    });
    const s = store();
    await s.firstLoad();
    await s.hydrate("t1");
    await vi.waitFor(() => expect(s.find("t1").shell).toBeUndefined());
    expect(s.find("t1").activeAt).toBe(started * 1000);
  });
});

describe("continuing an ended task", () => {
  it("resumes its session when it can, else continues with the same goal", async () => {
    for (const [resumable, expected] of [[true, "Resume this task where it paused (sleep): p"], [false, "Continue this task where it stopped: p"]]) {
      const { calls } = installFakeShell({ session_resumable: () => resumable, run_task: () => ({}) });
      const s = store();
      const task = running({ exitCode: 75, paused: { cause: "sleep", at: 1 }, session: "s-1", isolation: "worktree", branch: "nestrel/t1", workspace: "/repo/.nestrel/worktrees/t1" });
      s.tasks = [task];
      await s.continueStopped(task);
      const spec = commandsSent(calls, "run_task")[0].spec;
      expect(spec.prompt.startsWith(expected)).toBe(true);
      expect(spec).toMatchObject({ cwd: "/repo/.nestrel/worktrees/t1", isolation: "shared", repo: "/repo", branch: "nestrel/t1" });
      expect(spec.resumeId).toBe(resumable ? "s-1" : undefined);
      expect(s.find("t1")).toMatchObject({ exitCode: null });
      expect(s.find("t1").paused).toBeUndefined();
      expect(s.find("t1").chat.items.some((i) => i.text?.startsWith("Couldn't open this task's saved conversation"))).toBe(!resumable);
      vi.unstubAllGlobals();
    }
  });
});

describe("task events in a frame", () => {
  it("applies a frame's lines of each task together, in the order they came, around the other events", async () => {
    const { win } = installFakeShell();
    const frames = [];
    // A clock that stands still: the frame's slice never runs out, however slow the machine, so the
    // one frame run here applies every event.
    const s = new TaskStore({ taskWindowId: null, schedule: (run) => frames.push(run), clock: () => 0 });
    s.loaded = true;
    s.tasks = [running(), running({ id: "t2" })];
    const stop = await s.listen();
    let published = 0;
    s.subscribe(() => published++);
    const user = (task, text, rev) => win.__ostley_dispatch("task-output", { task_id: task, line: JSON.stringify({ type: "ostley_user", text }), seq: null, rev });
    user("t1", "1", 1);
    user("t1", "2", 1);
    user("t2", "x", 1);
    user("t1", "3", 1);
    win.__ostley_dispatch("task-done", { task_id: "t1", exit_code: 0, rev: 1 });
    user("t1", "late", 1);
    user("t1", "4", 2);
    frames.forEach((run) => run());
    stop();

    expect(published).toBe(1);
    const t1 = s.find("t1");
    expect(t1.chat.items.map((i) => i.text)).toEqual(["p", "1", "2", "3", "late", "4"]);
    expect(t1.exitCode).toBeNull();
    expect(s.find("t2").chat.items.map((i) => i.text)).toEqual(["p", "x"]);
  });

  // A store of `tasks` whose frames the test runs itself, each line costing a millisecond by its clock.
  function steppedStore(tasks) {
    const { win } = installFakeShell();
    const frames = [];
    vi.stubGlobal("requestAnimationFrame", (run) => frames.push(run));
    let ms = 0;
    const s = new TaskStore({ taskWindowId: null, schedule: (run) => frames.push(run), clock: () => (ms += 1) });
    s.loaded = true;
    s.tasks = tasks;
    return { win, frames, s, ticks: () => ms };
  }

  // Each line costs the store a millisecond by its clock, so a frame applies only a few of them.
  it.each([
    ["left to the frames", null],
    ["with a change of the user's two frames in", 2],
  ])("spreads a flood over frames of a few milliseconds, keeps every line in order and draws once, %s", async (_, userAt) => {
    const { win, frames, s } = steppedStore([running(), running({ id: "t2" })]);
    const stop = s.listen();
    let published = 0;
    s.subscribe(() => published++);
    const line = (id, text) => ["task-output", { task_id: id, line: JSON.stringify({ type: "ostley_user", text }), seq: null }];
    const batch = Array.from({ length: 40 }, (_, i) => line(i % 5 === 2 ? "t2" : "t1", String(i)));
    batch.push(["task-done", { task_id: "t2", exit_code: 0 }]);
    let answered = false;
    win.__ostley_dispatch_batch(batch, 4000).then(() => (answered = true));

    let frame = 0;
    let drawnAt = null;
    while (frames.length && frame < 100) {
      frame++;
      if (frame === userAt) s.updateTask("t1", (t) => ({ ...t, verdict: "good" }));
      frames.splice(0).forEach((run) => run());
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (published && drawnAt === null) drawnAt = frame;
      if (!published) expect(answered).toBe(false);
    }
    stop();

    expect(published).toBe(userAt ? 2 : 1);
    if (userAt) expect(drawnAt).toBe(userAt);
    else expect(drawnAt).toBeGreaterThan(3);
    expect(answered).toBe(true);
    const texts = (id) => s.find(id).chat.items.slice(1).map((i) => i.text);
    const sent = batch.slice(0, 40).map(([, p]) => [p.task_id, JSON.parse(p.line).text]);
    expect(texts("t1")).toEqual(sent.filter(([id]) => id === "t1").map(([, text]) => text));
    expect(texts("t2")).toEqual(sent.filter(([id]) => id === "t2").map(([, text]) => text));
    expect(s.find("t2").exitCode).toBe(0);
    expect(s.find("t1").exitCode).toBeNull();
    expect(s.find("t1").verdict).toBe(userAt ? "good" : undefined);
  });

  // The background checks report a verdict whenever their state changes, which under a busy agent
  // is while lines wait; applying them all then made one frame of the whole backlog.
  it("takes a verdict that comes while lines wait in order behind them, a slice a frame", async () => {
    const { win, frames, s } = steppedStore([running()]);
    const stop = s.listen();
    const line = (text) => ["task-output", { task_id: "t1", line: JSON.stringify({ type: "ostley_user", text }), seq: null }];
    const lines = Array.from({ length: 60 }, (_, i) => line(String(i)));
    win.__ostley_dispatch_batch(lines, 6000);
    frames.splice(0).forEach((run) => run());
    await new Promise((resolve) => setTimeout(resolve, 0));
    s.setVerdict("t1", "validated");
    s.setVerdict("t1", "failed");
    expect(s.find("t1").verdict).toBeUndefined();

    let count = 0;
    for (; frames.length && count < 100; count++) {
      frames.splice(0).forEach((run) => run());
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    stop();

    expect(count).toBeGreaterThan(3);
    expect(s.find("t1").chat.items.slice(1).map((i) => i.text)).toEqual(lines.map(([, p]) => JSON.parse(p.line).text));
    expect(s.find("t1").verdict).toBe("failed");
    s.setVerdict("t1", "validated");
    expect(s.find("t1").verdict).toBe("validated");
  });

  // A page that has fallen behind an agent gives its frames longer slices until it catches up, so
  // that the backlog stops growing; a page that keeps up keeps its short ones.
  it("gives a frame a longer slice once the oldest waiting line is half a second old", async () => {
    let wall = 1_000_000;
    const clockSpy = vi.spyOn(Date, "now").mockImplementation(() => wall);
    const { win, frames, s, ticks } = steppedStore([running()]);
    const stop = s.listen();
    const line = (text) => ["task-output", { task_id: "t1", line: JSON.stringify({ type: "ostley_user", text }), seq: null }];
    const lines = Array.from({ length: 200 }, (_, i) => line(String(i)));
    win.__ostley_dispatch_batch(lines, 20000);
    const frame = async () => {
      const before = ticks();
      frames.splice(0).forEach((run) => run());
      await new Promise((resolve) => setTimeout(resolve, 0));
      return ticks() - before;
    };
    const keepingUp = await frame();
    wall += 600;
    const behind = await frame();
    while (frames.length) await frame();
    stop();
    clockSpy.mockRestore();

    expect(keepingUp).toBeLessThan(10);
    expect(behind).toBeGreaterThan(2 * keepingUp);
    expect(s.find("t1").chat.items.slice(1).map((i) => i.text)).toEqual(lines.map(([, p]) => JSON.parse(p.line).text));
  });

  // A change of the user's applies the queue at once while the frame that was to apply it is still
  // to come; the lines after it must not start a second run of slices beside that one.
  it("applies one slice a frame when a change of the user's comes between two batches", async () => {
    const { win, frames, s } = steppedStore([running()]);
    const stop = s.listen();
    const line = (text) => ["task-output", { task_id: "t1", line: JSON.stringify({ type: "ostley_user", text }), seq: null }];
    const first = Array.from({ length: 20 }, (_, i) => line("a" + i));
    const second = Array.from({ length: 60 }, (_, i) => line("b" + i));
    win.__ostley_dispatch_batch(first, 2000);
    s.updateTask("t1", (t) => ({ ...t, verdict: "good" }));
    win.__ostley_dispatch_batch(second, 6000);

    let most = 0;
    for (let frame = 0; frames.length && frame < 100; frame++) {
      most = Math.max(most, frames.length);
      frames.splice(0).forEach((run) => run());
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    stop();

    expect(most).toBe(1);
    const sent = [...first, ...second].map(([, p]) => JSON.parse(p.line).text);
    expect(s.find("t1").chat.items.slice(1).map((i) => i.text)).toEqual(sent);
    expect(s.find("t1").verdict).toBe("good");
  });
});
