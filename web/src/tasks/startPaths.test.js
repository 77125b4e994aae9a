import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/kit.jsx";
import { newChat } from "./chat.js";
import { projectIdFor } from "./projects.js";
import { CONTINUE_EXTERNAL_PROMPT, NEW_CONVERSATION_NOTE, worktreeTitle } from "./startPaths.js";
import { TaskStore } from "./taskStore.js";

const ADOPTED = { workspace: "/adopted", branch: "nestrel/adopted", isolation: "worktree", perm: "auto" };
const engine = () => new TaskStore({ taskWindowId: null, schedule: (run) => run() });
const sent = (calls, name) => calls.filter((c) => c.cmd === name).map((c) => c.args);
const fail = (text) => () => {
  throw text;
};

// A back end that answers every command the start paths read; a test replaces what it needs.
function backEnd(over = {}) {
  return installFakeShell({
    repo_state: () => ({ readiness: "ready", untracked: 0 }),
    run_task: () => ADOPTED,
    session_resumable: () => true,
    history_fork_brief: () => "BRIEF",
    external_transcript: () => JSON.stringify([{ role: "user", text: "fix login" }, { role: "assistant", text: "done" }]),
    agent_session_transcript: () => JSON.stringify([{ role: "user", text: "add tests" }]),
    agent_session_touched: () => [],
    agent_session_writes: () => [],
    merged_copy: () => null,
    plan_read: () => null,
    list_worktrees: () => [],
    ...over,
  });
}

/** The one start request sent, once the engine has taken the answer. */
async function started(calls) {
  await vi.waitFor(() => expect(sent(calls, "run_task")).toHaveLength(1));
  await new Promise((resolve) => setTimeout(resolve, 0));
  return sent(calls, "run_task")[0].spec;
}

const ended = (over = {}) => ({
  id: "t1", prompt: "add tests", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", session: "s-1", exitCode: 0, chat: newChat("add tests"), ...over,
});

afterEach(() => vi.unstubAllGlobals());

const RESUME_TEXT =
  "Resume this task where it stopped: add tests\n\n\nCheck the workspace first (git status): an action that was cut off may be incomplete and is not replayed. Then finish what is left, and make sure the tests pass.";
const CONTINUE_TEXT =
  "Continue this task where it stopped: add tests\n\nEarlier work is already in this folder (see git log and git status). Finish what is left, then make sure the tests pass.";
const own = { id: "s-9", title: "tidy css", cwd: "/repo", project: "/repo" };
const other = { source: "codex", path: "/home/ada/.codex/sessions/a.jsonl", title: "fix login" };

describe("the request each start path sends", () => {
  it.each([
    ["continueStopped, resumable", {}, (e) => (e.tasks = [ended()]) && e.continueStopped(e.tasks[0]), {
      taskId: "t1", title: "add tests", prompt: RESUME_TEXT, cwd: "/repo/.nestrel/worktrees/t1", permMode: "manual", isolation: "shared",
      projectId: projectIdFor("/repo"), repo: "/repo", branch: "nestrel/t1", resumeId: "s-1", resumeWithPrompt: true,
    }, false, false],
    ["continueStopped, not resumable", { session_resumable: () => false }, (e) => (e.tasks = [ended()]) && e.continueStopped(e.tasks[0]), {
      taskId: "t1", title: "add tests", prompt: CONTINUE_TEXT, cwd: "/repo/.nestrel/worktrees/t1", permMode: "manual", isolation: "shared",
      projectId: projectIdFor("/repo"), repo: "/repo", branch: "nestrel/t1",
    }, false, false],
    ["resumeSession", {}, (e) => e.resumeSession({ ...own, cwd: "/repo/elsewhere" }, "auto"), {
      title: "tidy css", prompt: "", cwd: "/repo", permMode: "auto", isolation: "worktree", resumeId: "s-9",
    }, true, true],
    ["resumeWorktree", {}, (e) => e.resumeWorktree({ path: "/repo/.nestrel/worktrees/w", branch: "nestrel/w", prompt: "Task: speed up boot" }, "/repo", "manual"), {
      title: "speed up boot", cwd: "/repo/.nestrel/worktrees/w", permMode: "manual", isolation: "shared", projectId: projectIdFor("/repo"),
      prompt: "Resume this unfinished task: speed up boot\n\nEarlier work is already in this worktree (see git log and git status). Finish what is left, then make sure the tests pass.",
    }, false, false],
    ["forkSession", {}, (e) => e.forkSession(own, { folder: "/repo", perm: "auto", isolation: "worktree" }), {
      title: "Fork: tidy css", cwd: "/repo", permMode: "auto", isolation: "worktree", projectId: projectIdFor("/repo"),
      prompt: 'BRIEF\n\nTask: Fork of "tidy css" — continue this work as a new task from where it stopped',
    }, true, true],
    ["continueExternal", {}, (e) => e.continueExternal(other, "/repo", "auto"), {
      title: "Continued Codex session", prompt: CONTINUE_EXTERNAL_PROMPT, cwd: "/repo", permMode: "auto", isolation: "shared",
      projectId: projectIdFor("/repo"), continueFrom: other.path,
    }, false, true],
    ["forkExternal", {}, (e) => e.forkExternal({ ...other, source: "claude", title: "" }, { folder: "/repo", perm: "manual", isolation: "worktree" }), {
      title: "Fork: claude", prompt: CONTINUE_EXTERNAL_PROMPT, cwd: "/repo", permMode: "manual", isolation: "worktree",
      projectId: projectIdFor("/repo"), continueFrom: other.path,
    }, false, true],
  ])("%s", async (_, answers, run, spec, gate, adopts) => {
    const { calls } = backEnd(answers);
    const e = engine();
    const id = (await run(e)) ?? "t1";
    const request = await started(calls);
    expect(request).toEqual({ taskId: id, ...spec });
    expect(sent(calls, "repo_state").length > 0).toBe(gate);
    expect(e.find(id).workspace === ADOPTED.workspace).toBe(adopts);
  });
});

describe("resuming an own session", () => {
  // The back end answers where it started: a new safe copy for a worktree start, else the folder.
  const where = ({ spec }) => spec.isolation === "worktree"
    ? { workspace: "/repo/.nestrel/worktrees/new", branch: "nestrel/new", isolation: "worktree", perm: spec.permMode }
    : { workspace: spec.cwd, branch: "", isolation: "shared", perm: spec.permMode };

  it.each([
    ["in the project folder", { cwd: "/repo/", project: "/repo" }, [], { cwd: "/repo", isolation: "shared" },
      { cwd: "/repo", workspace: "/repo", branch: "", isolation: "shared" }],
    ["in the safe copy it ran in", { cwd: "/repo/.nestrel/worktrees/a", project: "/repo" }, [{ path: "/repo/.nestrel/worktrees/a/", branch: "nestrel/a" }],
      { cwd: "/repo/.nestrel/worktrees/a", isolation: "shared" },
      { cwd: "/repo", workspace: "/repo/.nestrel/worktrees/a", branch: "nestrel/a", isolation: "worktree" }],
    ["in a new safe copy when its copy is gone", { cwd: "/repo/.nestrel/worktrees/gone", project: "/repo" }, [{ path: "/repo/.nestrel/worktrees/b", branch: "nestrel/b" }],
      { cwd: "/repo", isolation: "worktree" },
      { cwd: "/repo", workspace: "/repo/.nestrel/worktrees/new", branch: "nestrel/new", isolation: "worktree" }],
  ])("%s", async (_, place, copies, start, task) => {
    const { calls } = backEnd({ list_worktrees: () => copies, run_task: where });
    const e = engine();
    const id = await e.resumeSession({ ...own, ...place }, "manual");
    expect(await started(calls)).toMatchObject(start);
    expect(e.find(id)).toMatchObject(task);
  });

  it("builds the conversation from the saved session, with its files and merge record", async () => {
    backEnd({
      agent_session_transcript: () => JSON.stringify([{ role: "user", text: "add tests" }, { role: "user", text: "[auto-continue] keep going" }, { role: "assistant", text: "ok" }]),
      agent_session_touched: () => ["src/a.js", "src/b.js"],
      agent_session_writes: () => [{ name: "write_file", path: "src/a.js" }, { name: "edit_file", path: "src/a.js" }],
      merged_copy: () => ({ sha: "abc1234", branch: "nestrel/x" }),
    });
    const e = engine();
    const id = await e.resumeSession(own, "manual");
    const task = e.find(id);
    expect(task.prompt).toBe("tidy css");
    expect(task.merged).toEqual({ sha: "abc1234", branch: "nestrel/x" });
    expect(task.chat.items).toEqual([
      { kind: "user", text: "add tests" },
      { kind: "note", text: "↻ auto-continued — keep going" },
      { kind: "assistant", text: "ok" },
    ]);
    expect(task.chat.touched).toEqual(["src/a.js", "src/b.js"]);
    expect(task.chat.work.files.map((f) => [f.path, f.op, f.edits])).toEqual([["src/a.js", "create", 2], ["src/b.js", "edit", 1]]);
  });

  it("reads the session's saved plan into its progress, its proofs to be made again", async () => {
    const plan = {
      version: 1, id: "p", title: "Tidy", phases: [{ id: "build", title: "Build" }],
      items: [{ id: "A", title: "Tidy the css", phase: "build", status: "done", gate: "tests", evidence: [{ subject: "abc" }] }, { id: "B", title: "Lint", phase: "build", status: "pending", evidence: [] }],
    };
    const { calls } = backEnd({ plan_read: () => JSON.stringify(plan) });
    const e = engine();
    const id = await e.resumeSession(own, "manual");
    expect(sent(calls, "plan_read")).toEqual([{ cwd: "/repo", session: "s-9" }]);
    expect(e.find(id).chat.work.progress).toMatchObject({ done: 1, total: 2, stale: 1, items: [{ id: "A", state: "claimed", stale: true }, { id: "B", state: "pending" }] });

    backEnd({ plan_read: () => "{not json" });
    const again = await e.resumeSession(own, "manual");
    expect(e.find(again).chat.work.progress.unreadable).toEqual({ file: "/repo/.nestrel/plans/s-9.json", message: "Plan could not be read" });
  });

  it("starts with what it has when the session commands fail", async () => {
    const { calls } = installFakeShell({ run_task: () => ({}), repo_state: fail("no") });
    const e = engine();
    const id = await e.resumeSession({ id: "s-2", title: "", cwd: "/repo/.nestrel/worktrees/x", project: "/repo" }, "auto");
    expect(await started(calls)).toMatchObject({ cwd: "/repo", isolation: "worktree", resumeId: "s-2", prompt: "" });
    const task = e.find(id);
    expect(task.prompt).toBe("resumed session");
    expect(task.chat.items).toEqual([{ kind: "user", text: "Resumed: resumed session" }]);
    expect(task.merged).toBeUndefined();
  });
});

describe("fallbacks of the other paths", () => {
  it("forks with the fork line alone when the brief cannot be read", async () => {
    const { calls } = backEnd({ history_fork_brief: fail("no session") });
    await engine().forkSession(own, { folder: "/repo", perm: "auto", isolation: "shared" });
    expect((await started(calls)).prompt).toBe('Task: Fork of "tidy css" — continue this work as a new task from where it stopped');
  });

  it("continues another tool's session without its transcript when it cannot be read", async () => {
    const { calls } = backEnd({ external_transcript: fail("outside the session folder") });
    const e = engine();
    const id = await e.continueExternal({ ...other, source: "claude" }, "/repo", "manual");
    expect((await started(calls)).continueFrom).toBe(other.path);
    expect(e.find(id)).toMatchObject({ prompt: "Continued Claude Code session", cwd: "/repo" });
    expect(e.find(id).chat.items).toEqual([]);
  });

  it("shows another tool's conversation in the continued task", async () => {
    backEnd();
    const e = engine();
    const id = await e.continueExternal(other, "/repo", "manual");
    expect(e.find(id).chat.items).toEqual([{ kind: "user", text: "fix login" }, { kind: "assistant", text: "done" }]);
  });

  it("fails a start with the back end's text", async () => {
    backEnd({ run_task: fail("the agent is not installed") });
    const e = engine();
    const id = e.resumeWorktree({ path: "/w", branch: "nestrel/w", prompt: "" }, "/repo", "auto");
    await vi.waitFor(() => expect(e.find(id).startFailed).toBe(true));
    expect(e.find(id)).toMatchObject({ exitCode: -1, prompt: "nestrel/w" });
    expect(e.find(id).chat.items.at(-1)).toEqual({ kind: "error", text: "the agent is not installed" });
  });
});

describe("continuing an ended task", () => {
  it.each([
    ["resumable", () => true, true],
    ["not resumable", () => false, false],
    ["unknown when the check fails", fail("no such session"), false],
  ])("%s", async (_, resumable, resumes) => {
    const { calls } = backEnd({ session_resumable: resumable });
    const e = engine();
    const task = ended({ exitCode: 75, paused: { cause: "sleep", at: 1 }, incomplete: ["write a.js", "bash npm test"], stale: "quit" });
    e.tasks = [task];
    await e.continueStopped(task);
    const spec = sent(calls, "run_task")[0].spec;
    expect(spec.prompt).toBe(resumes
      ? "Resume this task where it paused (sleep): add tests\n\nLast action may be incomplete: write a.js, bash npm test. It is not replayed; check it before continuing.\n" +
        "Check the workspace first (git status): an action that was cut off may be incomplete and is not replayed. Then finish what is left, and make sure the tests pass."
      : CONTINUE_TEXT);
    const after = e.find("t1");
    expect(after).toMatchObject({ exitCode: null, workspace: task.workspace, branch: task.branch });
    expect([after.paused, after.incomplete, after.stale]).toEqual([undefined, undefined, undefined]);
    expect(after.chat.idle).toBe(false);
    expect(after.chat.items.at(-1)).toEqual(resumes ? { kind: "user", text: "add tests" } : { kind: "note", text: NEW_CONVERSATION_NOTE });
  });

  it("asks nothing without a session and sends no repository of a task in the folder", async () => {
    const { calls } = backEnd();
    const e = engine();
    const task = ended({ session: undefined, isolation: "shared", workspace: "/repo", branch: "" });
    e.tasks = [task];
    await e.continueStopped(task);
    expect(sent(calls, "session_resumable")).toEqual([]);
    const spec = sent(calls, "run_task")[0].spec;
    expect(spec.prompt).toBe(CONTINUE_TEXT);
    expect("repo" in spec || "branch" in spec).toBe(false);
  });

  it("starts once for two quick presses", async () => {
    const { calls } = backEnd();
    const e = engine();
    e.tasks = [ended()];
    await Promise.all([e.continueStopped(e.tasks[0]), e.continueStopped(e.tasks[0])]);
    expect(sent(calls, "run_task")).toHaveLength(1);
  });

  it("by id loads a restored task's lines first and leaves a running task alone", async () => {
    const { calls } = backEnd({ task_view: () => ({ lines: ['{"type":"ready","session":"s-1"}'], seqs: [0], next_seq: 1 }) });
    const e = engine();
    const restored = { status: "stopped", stop_cause: "user", session: "s-1" };
    e.tasks = [{ ...ended({ exitCode: -1 }), shell: { held: [], ended: restored } }, ended({ id: "t2", exitCode: null })];
    await e.resumeById("t1");
    await e.resumeById("t2");
    await e.resumeById("gone");
    expect(sent(calls, "task_view")).toEqual([{ taskId: "t1" }]);
    expect(sent(calls, "run_task").map((a) => a.spec.taskId)).toEqual(["t1"]);
    expect(e.find("t1").shell).toBeUndefined();
    expect(e.find("t1").exitCode).toBeNull();
  });
});

describe("the title of an unfinished safe copy", () => {
  it.each([
    [{ prompt: "Project orientation — map\n\nTask: speed up boot\nand more", branch: "nestrel/a" }, "speed up boot"],
    [{ prompt: "Resume this unfinished task: fix login\n\nEarlier work is already in this worktree.", branch: "nestrel/b" }, "fix login"],
    [{ prompt: "   ", branch: "nestrel/c" }, "nestrel/c"],
  ])("%j", (copy, title) => expect(worktreeTitle(copy)).toBe(title));
});
