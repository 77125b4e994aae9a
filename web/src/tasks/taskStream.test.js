import { readFileSync } from "node:fs";
import { busyAgentLine } from "../../../tests/support/busy_agent_lines.mjs";
import { describe, expect, it, vi } from "vitest";
import { listenEvent } from "../bridge/events.js";
import { installFakeShell } from "../testing/kit.jsx";
import { lineValue } from "../bridge/lineValue.js";
import { parseAgentLine, payloadEvent } from "./agentLine.js";
import { MAX_ITEMS, newChat } from "./chat.js";
import { MASK } from "./redact.js";
import { applyTaskEvent, onTaskDone, onTaskOutput, onTaskOutputs, onTaskQueued, replayTaskLines, sessionLabel } from "./taskStream.js";

// A recorded run in the agent's own line form, as task-output payloads.
const RUN = readFileSync(new URL("./fixtures/agent-run.jsonl", import.meta.url), "utf8").trim().split("\n").map((l) => JSON.parse(l));

const liveTask = () => ({ id: "road-1", prompt: "add a greeting", chat: newChat("add a greeting"), exitCode: null });
const feed = (task, payloads) => payloads.reduce((t, p) => onTaskOutput(t, p, 1000), task);
const apply = (chat, ...events) => events.reduce((c, e) => applyTaskEvent(c, e, undefined), chat);

describe("a recorded run", () => {
  it("builds the conversation, the touched files and the work picture", () => {
    const task = feed(liveTask(), RUN);
    const { chat } = task;
    // The agent's lines stand where it wrote them: each text before the calls that followed it.
    expect(chat.items.map((i) => i.kind)).toEqual(["user", "assistant", "tool", "tool", "assistant", "tool", "perm", "tool", "decision"]);
    expect(chat.items[1]).toEqual({ kind: "assistant", text: "Let me look at the project." });
    expect(chat.items[4]).toEqual({ kind: "assistant", text: "Now the tests." });
    expect(chat.items[5]).toMatchObject({ label: "Run the unit tests", detail: "npm test", ok: true, ms: 1800 });
    expect(chat.items[6]).toEqual({ kind: "perm", tool: "bash", answer: "allow" });
    expect(chat.items[8]).toEqual({ kind: "decision", header: "Style", picked: "Short", assumed: false });
    expect(chat.reply).toEqual({ raw: "Added greet.js and its tests pass.", text: "Added greet.js and its tests pass." });
    expect(chat.touched).toEqual(["src/greet.js"]);
    expect(chat).toMatchObject({ idle: true, pendingPerm: null, decisions: [], session: "3F2504E0-4F89-11D3-9A0C-0305E82C3301", effort: "medium" });
    expect(task.costUsd).toBeCloseTo(0.0123);
    expect(task.revision).toBe(2);
    const { work } = chat;
    expect(work.files).toEqual([
      { path: "src/greet.js", op: "create", status: "done", bytes: 30, edits: 1, toolId: "c2", content: "export const hi = () => 'hi';\n" },
      { path: "build", op: "delete", status: "done", bytes: 0, edits: 1, toolId: "c4" },
    ]);
    expect(work.tests).toHaveLength(1);
    expect(work.tests[0]).toMatchObject({ cmd: "npm test", kind: "unit", status: "pass", passed: 2, failed: 0 });
    expect(work.tests[0].cases.map((c) => c.name)).toEqual(["greet says hi", "app starts"]);
    expect(work).toMatchObject({ turns: 1, activity: null, changedTurn: 1, openChanges: [] });
  });

  it("builds the same task when the shell hands the lines over already read", async () => {
    const { win } = installFakeShell();
    const received = [];
    const off = await listenEvent("task-output", (event) => received.push(event.payload));
    // What the window's shell sends: a line that is a JSON object goes as a value beside the payload.
    for (const payload of [...RUN, { ...RUN[0], line: '{"no_type":1}', seq: 99 }]) {
      const value = payload.line.startsWith("{") ? JSON.parse(payload.line) : undefined;
      win.__ostley_dispatch("task-output", value === undefined ? payload : { ...payload, line: "" }, value);
    }
    off();
    expect(received.slice(0, -1).every((p) => lineValue(p) !== undefined)).toBe(true);
    expect(feed(liveTask(), received.slice(0, -1))).toEqual(feed(liveTask(), RUN));
    // An object that is no event still shows as the agent's text, read back from the value.
    const odd = received.at(-1);
    expect(JSON.parse(odd.line)).toEqual({ no_type: 1 });
    expect(payloadEvent(odd)).toEqual({ type: "error", text: '{"no_type":1}', source: "stderr" });
    expect(JSON.parse(JSON.stringify(odd))).toMatchObject({ line: '{"no_type":1}', seq: 99 });
  });

  it("numbers the approval by its line and gives the same revisions on every replay", () => {
    const upToPermission = feed(liveTask(), RUN.slice(0, 14));
    expect(upToPermission.chat.pendingPerm).toMatchObject({ tool: "bash", id: 13, reason: "clean the build and publish" });
    const lines = RUN.map((p) => p.line);
    const seqs = RUN.map((p) => p.seq);
    const first = replayTaskLines("add a greeting", lines, seqs);
    const second = replayTaskLines("add a greeting", lines, seqs);
    expect(first.chat.work.changeRev).toBe(second.chat.work.changeRev);
    expect(first.chat.work.changeRev).toBeGreaterThan(RUN.length - 1);
    expect(first.chat.items).toEqual(feed(liveTask(), RUN).chat.items);
  });
});

describe("task events", () => {
  const ended = () => onTaskDone(feed(liveTask(), RUN.slice(0, 6)), { task_id: "road-1", exit_code: 0, rev: 3, session: "" });

  it("keeps an ended task ended for a late line of the same run", () => {
    const late = onTaskOutput(ended(), { task_id: "road-1", line: '{"type":"text","text":"late"}', seq: 6, rev: 3 });
    expect(late.exitCode).toBe(0);
    expect(late.chat.idle).toBe(true);
    const older = onTaskOutput(ended(), { task_id: "road-1", line: '{"type":"text","text":"late"}', seq: 6, rev: 2 });
    expect(older.exitCode).toBe(0);
  });

  it("makes an ended task running again for a line of a newer run", () => {
    const paused = { ...ended(), paused: { cause: "sleep", at: 1 }, stale: "quit", incomplete: ["edit a"] };
    const again = onTaskOutput(paused, { task_id: "road-1", line: '{"type":"text","text":"back"}', seq: 7, rev: 4 });
    expect(again.exitCode).toBeNull();
    expect(again.chat.idle).toBe(false);
    expect(again).not.toHaveProperty("paused");
    expect(again).not.toHaveProperty("stale");
    expect(again).not.toHaveProperty("incomplete");
  });

  it("holds lines of a loading task without parsing them", () => {
    const loading = { ...liveTask(), shell: { held: [] } };
    const next = onTaskOutput(loading, RUN[0]);
    expect(next.shell).toEqual({ held: [RUN[0]], tries: 0 });
    expect(next.chat.session).toBeUndefined();
  });

  it("sets the pause and its incomplete actions only together", () => {
    const done = onTaskDone(liveTask(), { exit_code: 75, rev: 1, pause: { cause: "sleep", at: 5 }, incomplete: ["write a.js"] });
    expect(done).toMatchObject({ exitCode: 75, paused: { cause: "sleep", at: 5 }, incomplete: ["write a.js"] });
    expect(onTaskDone(liveTask(), { exit_code: 1, rev: 1, incomplete: ["x"] })).not.toHaveProperty("incomplete");
    expect(onTaskQueued(onTaskQueued(liveTask(), { reason: "Waiting for a free agent slot" }), { reason: null })).not.toHaveProperty("queued");
  });
});

describe("lines and events", () => {
  it.each([
    ["✗ Session is open in window 2", { type: "session_busy", owner: "window 2", text: "This session is already open in window 2" }],
    ["Session is open elsewhere", { type: "session_busy", owner: "another window", text: "This session is already open in another window" }],
    ["[1,2]", { type: "error", text: "[1,2]", source: "stderr" }],
    ['{"text":"x"}', { type: "error", text: '{"text":"x"}', source: "stderr" }],
    ["plain noise", { type: "error", text: "plain noise", source: "stderr" }],
    ['{"type":"text","text":5}', { type: "text", text: "" }],
    ["Session is open in  my   window  ", { type: "session_busy", owner: "my   window", text: "This session is already open in my   window" }],
    ["Session is open in x\ry", { type: "error", text: "Session is open in x\ry", source: "stderr" }],
    [' \t{"type":"text","text":"x"}', { type: "text", text: "x" }],
    ["\uFEFF{\"type\":\"text\"}", { type: "error", text: "\uFEFF{\"type\":\"text\"}", source: "stderr" }],
    ["42", { type: "error", text: "42", source: "stderr" }],
  ])("%s", (line, event) => expect(parseAgentLine(line)).toEqual(event));

  it("reads a long line with long runs of blanks at once", () => {
    const line = "Session is open in a" + " ".repeat(40000) + "b";
    const start = performance.now();
    expect(parseAgentLine(line)).toMatchObject({ type: "session_busy", owner: "a" + " ".repeat(40000) + "b" });
    expect(performance.now() - start).toBeLessThan(1000);
  });

  it.each([
    ["a tool call", [{ type: "tool", id: "1", name: "read_file", input: { path: "x" } }], ["assistant:a", "tool"]],
    ["an approval asked and answered", [{ type: "permission", toolName: "bash", input: { command: "ls" } }, { type: "ostley_perm", answer: "allow" }],
      ["assistant:a", "perm"]],
    ["a decision asked and made", [{ type: "decision_required", id: "d", header: "H", question: "q?", options: [] }, { type: "decision_made", id: "d", header: "H", choice: ["x"] }],
      ["assistant:a", "decision"]],
    ["an auto-continue", [{ type: "auto_continue", assessment: "repetition" }], ["assistant:a", "note"]],
    ["a message queued by the user", [{ type: "ostley_user", text: "also this" }], ["assistant:a", "user"]],
  ])("keeps the agent's text before %s that followed it, and the later text after", (_, between, kinds) => {
    const chat = apply(newChat("p"), { type: "text", text: "a \t" }, ...between, { type: "text", text: "\t b" }, { type: "turn_done", text: "a b", complete: true });
    const shown = chat.items.slice(1).map((i) => (i.kind === "assistant" ? "assistant:" + i.text : i.kind));
    expect(shown).toEqual([...kinds, "assistant:b"]);
  });

  it("joins texts with nothing between them, and takes the turn's text only when nothing was streamed", () => {
    const joined = apply(newChat("p"), { type: "text", text: "one " }, { type: "text", text: "two" }, { type: "turn_done", text: "ignored", complete: true });
    expect(joined.items.slice(1)).toEqual([{ kind: "assistant", text: "one two" }]);
    const toolLast = apply(newChat("p"), { type: "text", text: "Looking." }, { type: "tool", id: "1", name: "bash", input: { command: "ls" } },
      { type: "turn_done", text: "Looking.", complete: true });
    expect(toolLast.items.slice(1).map((i) => i.kind + ":" + (i.text ?? ""))).toEqual(["assistant:Looking.", "tool:"]);
    const silent = apply(newChat("p"), { type: "tool", id: "1", name: "bash", input: { command: "ls" } }, { type: "turn_done", text: "Listed it.", complete: true });
    expect(silent.items.at(-1)).toEqual({ kind: "assistant", text: "Listed it." });
    // A turn stopped after its text was drawn leaves the next turn its own text.
    const next = apply(toolLast, { type: "ostley_stop" }, { type: "ostley_user", text: "go on" }, { type: "message_started" },
      { type: "turn_done", text: "Went on.", complete: true });
    expect(next.items.at(-1)).toEqual({ kind: "assistant", text: "Went on." });
  });

  it("marks a rewritten reply only when the whole reply is one text", () => {
    const voice = { type: "turn_done", complete: true, text: "", rawText: "raw words", voice: { model: "m", language: "en" } };
    expect(apply(newChat("p"), { type: "text", text: "said" }, voice).items.at(-1)).toMatchObject({ text: "said", raw: "raw words", rewrittenBy: "m" });
    const split = apply(newChat("p"), { type: "text", text: "first" }, { type: "tool", id: "1", name: "bash", input: {} }, { type: "text", text: "last" }, voice);
    expect(split.items.at(-1)).toEqual({ kind: "assistant", text: "last" });
  });

  it("stops a turn with a stop card or an unverified note", () => {
    const stop = apply(newChat("p"), { type: "turn_done", text: "", complete: false, stopKind: "max_turns" });
    expect(stop.items[1]).toEqual({ kind: "stop", stopKind: "max_turns", headline: "The agent stopped before finishing.", files: [], canExtend: false });
    expect(stop.lastStop).toEqual({ kind: "max_turns", canExtend: false });
    const unverified = apply(newChat("p"), { type: "turn_done", text: "ok", complete: true, unverified: ["a", "b"] });
    expect(unverified.items.at(-1)).toEqual({ kind: "note", text: "✓ done — unverified: a; b" });
  });

  it("stays working after a turn while messages are queued", () => {
    const chat = apply(newChat("p"), { type: "message_queued", count: 1 }, { type: "turn_done", text: "x" });
    expect(chat).toMatchObject({ idle: false, queued: 1 });
  });

  it("replaces a decision card in place and drops an auto-answered one", () => {
    const ask = (question) => ({ type: "decision_required", id: "d", header: "H", question, options: [] });
    const chat = apply(newChat("p"), ask("one?"), { ...ask("x"), id: "e" }, ask("two?"));
    expect(chat.decisions.map((d) => d.question)).toEqual(["two?", "x"]);
    expect(apply(chat, { type: "decision_required", id: "d", autoAnswer: true }).decisions.map((d) => d.id)).toEqual(["e"]);
  });

  it("closes an approval only for its own number when live, whatever the number on replay", () => {
    const waiting = applyTaskEvent(newChat("p"), { type: "permission", toolName: "bash", input: {} }, 4);
    expect(applyTaskEvent(waiting, { type: "ostley_perm", permId: 9, answer: "allow" }).pendingPerm).toMatchObject({ id: 4 });
    const lines = ['{"type":"permission","toolName":"bash","input":{}}', '{"type":"ostley_perm","permId":9,"answer":"allow"}'];
    expect(replayTaskLines("p", lines, 4).chat.pendingPerm).toBeNull();
  });

  it("masks a secret that straddles the start of the kept part of a long output", () => {
    const secret = "hunter2" + "Q".repeat(30);
    const tail = "x".repeat(6000) + "\nDB_PASSWORD=" + secret + "\n" + "y".repeat(4000 - 20);
    const chat = apply(newChat("p"), { type: "tool", id: "1", name: "bash", input: { command: "env" } }, { type: "tool_result", id: "1", name: "bash", ok: true, tail });
    const output = chat.items.at(-1).output;
    expect(output.startsWith("…")).toBe(true);
    expect(output).toHaveLength(4001);
    expect(output).not.toContain("QQQ");
    expect(output).toContain(MASK + "\n" + "y".repeat(3980));
  });

  it("applies a frame's lines at once without touching the state it started from", () => {
    vi.spyOn(Date, "now").mockReturnValue(5000);
    let task = liveTask();
    for (let i = 0; i < MAX_ITEMS; i++) task = onTaskOutput(task, { task_id: "road-1", line: JSON.stringify({ type: "flow_note", text: "n" + i }), seq: i }, 1000);
    const before = JSON.stringify(task);
    const lines = [
      { type: "tool", id: "t", name: "bash", input: { command: "ls" } },
      { type: "flow_note", text: "more" },
      { type: "tool_result", id: "t", name: "bash", ok: true, tail: "a\nb" },
    ].map((event, i) => ({ task_id: "road-1", line: JSON.stringify(event), seq: MAX_ITEMS + i }));
    const batched = onTaskOutputs(task, lines, 2000);
    expect(JSON.stringify(task)).toBe(before);
    expect(batched).toEqual(lines.reduce((t, p) => onTaskOutput(t, p, 2000), task));
    expect(batched.chat.items).toHaveLength(MAX_ITEMS);
    expect(batched.chat.items.slice(-2)).toEqual([{ kind: "tool", name: "bash", id: "t", label: "ls", detail: "ls", ok: true, output: "a\nb" }, { kind: "note", text: "more" }]);
    expect(onTaskOutputs(batched, [], 3000).chat).toBe(batched.chat);
    vi.restoreAllMocks();
  });

  it("keeps the last MAX_ITEMS items", () => {
    let chat = newChat("first");
    for (let i = 0; i < MAX_ITEMS; i++) chat = apply(chat, { type: "flow_note", text: "n" + i });
    expect(chat.items).toHaveLength(MAX_ITEMS);
    expect(chat.items[0]).toEqual({ kind: "note", text: "n0" });
  });

  it("still holds the first of the lines a 2,000-lines-a-second agent writes between two drawings of the log while the user types", () => {
    // While the user types the log is drawn up to 600 ms apart, and a drawing held back by busy
    // frames can come a few hundred milliseconds later: 1,800 such lines.
    const lines = Array.from({ length: 1800 }, (_, i) => ({ task_id: "road-1", line: JSON.stringify(busyAgentLine(i)), seq: i }));
    const { items } = onTaskOutputs(liveTask(), lines, 2000).chat;
    expect(items.some((i) => i.kind === "assistant" && i.text.endsWith("step 0."))).toBe(true);
  });

  it("undoes a refused send and offers it again", () => {
    const sent = apply({ ...newChat("p"), idle: true }, { type: "ostley_user", text: "hi" }, { type: "busy" });
    expect(sent.items.at(-1)).toEqual({ kind: "error", text: "not delivered: the agent was still finishing the previous step", retry: { kind: "reply", text: "hi" } });
    expect(sent.idle).toBe(true);
  });

  it("labels sessions", () => {
    expect(sessionLabel("3F2504E0-4F89-11D3-9A0C-0305E82C3301")).toBe("ses_3f2504e04f89");
  });
});
