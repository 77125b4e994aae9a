// The live picture of a task's work beside its conversation: what the agent is doing now, the
// files it touched, its to-dos and test runs, its turns and the change revision. Pure transitions.
import { redactSecrets } from "./redact.js";
import { asObject, collapse, cut, firstText, inputPath, toolOutput } from "./toolText.js";
import { bashCall, changesWorkspace, fileCall, fileProgress, fileResult, finishWriting, mapChanged } from "./workFiles.js";
import { MAX_RUNS, isTestCommand, parseTestOutput, testKind } from "./testRuns.js";
import { isProgress } from "./plan.js";
import { isSpecPath, specCall, specProgress, specTodos, specsAtTurnEnd } from "./workSpecs.js";

export function emptyWork() {
  return {
    activity: null, files: [], specs: [], todos: [], todoSource: null, tests: [],
    turns: 0, mutations: 0, changedTurn: 0, changeRev: 0, openChanges: [], turnSince: null,
  };
}

const THINKING = { kind: "think", label: "Thinking…" };
const FIXED = {
  search_tessik: ["search", "Searching the codebase"],
  update_todos: ["plan", "Updating the plan"],
  ask_user: ["ask", "Waiting for your answer"],
  run_subagent: ["tool", "Running a sub-agent"],
};

/** What a call is doing, in words. */
export function callActivity(name, input) {
  const args = asObject(input);
  const path = inputPath(args);
  switch (name) {
    case "bash": {
      const described = typeof args.description === "string" && args.description.trim() ? args.description : "";
      const command = firstText(args, ["command", "cmd"]);
      const label = described || (command ? "Running " + command : "Running a command");
      return { kind: "run", label: cut(collapse(redactSecrets(label)), 72) };
    }
    case "read_file": return { kind: "read", label: "Reading " + (path || "a file") };
    case "write_file":
    case "create_file": return { kind: "write", label: "Writing " + path };
    case "edit_file":
    case "str_replace": return { kind: "edit", label: "Editing " + path };
    default: {
      const fixed = FIXED[name];
      return fixed ? { kind: fixed[0], label: fixed[1] } : { kind: "tool", label: "Using " + name };
    }
  }
}

function nextActivity(previous, activity, toolId, now) {
  const same = previous && toolId !== undefined && previous.toolId === toolId;
  return { ...activity, toolId, since: same ? previous.since : now };
}

function advance(work, seq) {
  const next = typeof seq === "number" ? Math.max(work.changeRev + 1, seq + 1) : work.changeRev + 1;
  return { ...work, changeRev: next };
}

const TODO_STATUS = { pending: "pending", in_progress: "in_progress", active: "in_progress", done: "done", completed: "done", complete: "done" };

function agentTodos(input) {
  if (!Array.isArray(input.todos)) return null;
  return input.todos
    .filter((t) => t && typeof t.content === "string" && t.content.trim() && TODO_STATUS[t.status])
    .map((t) => ({ content: t.content, status: TODO_STATUS[t.status] }));
}

function onTool(work, event, now, seq) {
  const input = asObject(event.input);
  let next = { ...work, activity: nextActivity(work.activity, callActivity(event.name, input), event.id, now) };
  next.files = fileCall(next.files, event);
  const path = inputPath(input);
  if (isSpecPath(path)) {
    next.specs = specCall(next.specs ?? [], event, next.files.find((f) => f.path === path)?.content);
    if (next.todoSource !== "agent") {
      const todos = specTodos(next.specs);
      if (todos.length) next = { ...next, todos, todoSource: "spec" };
    }
  }
  const changing = changesWorkspace(event.name, input);
  if (event.name === "bash") next.files = bashCall(next.files, event, changing);
  if (event.name === "update_todos") {
    const todos = agentTodos(input);
    if (todos) next = { ...next, todos, todoSource: "agent" };
  }
  next.tests = mapChanged(next.tests, (t) => (t.status === "running" && t.toolId === undefined ? { ...t, status: "ran" } : t));
  const command = firstText(input, ["command", "cmd"]);
  if (event.name === "bash" && isTestCommand(command)) {
    const cmd = command.trim();
    const run = { toolId: event.id, cmd, kind: testKind(cmd), status: "running", passed: 0, failed: 0, skipped: 0, cases: [] };
    next.tests = [...next.tests, run].slice(-MAX_RUNS);
  }
  if (changing) {
    next = advance({ ...next, mutations: next.mutations + 1 }, seq);
    if (event.id !== undefined && event.id !== null) next.openChanges = [...next.openChanges, event.id];
  }
  return next;
}

function onResult(work, event, now, seq) {
  let next = { ...work, activity: { ...THINKING, since: now }, files: fileResult(work.files, event) };
  if (event.id !== undefined && next.openChanges.includes(event.id)) {
    next = advance({ ...next, openChanges: next.openChanges.filter((id) => id !== event.id) }, seq);
  }
  next.tests = mapChanged(next.tests, (t) => {
    if (t.status !== "running" || t.toolId === undefined || t.toolId !== event.id) return t;
    const parsed = parseTestOutput(event.tail);
    const status = event.ok === true && parsed.failed === 0 ? "pass" : "fail";
    // The run keeps the output as the conversation does: masked and cut to its last characters.
    return { ...t, ...parsed, status, tail: toolOutput(event.tail) };
  });
  return next;
}

function onTurnDone(work, seq) {
  let next = {
    ...work,
    activity: null,
    turns: work.turns + 1,
    tests: mapChanged(work.tests, (t) => (t.status === "running" ? { ...t, status: "ran" } : t)),
    files: finishWriting(work.files),
    specs: specsAtTurnEnd(work.specs ?? []),
    openChanges: [],
    turnSince: null,
  };
  if (work.mutations > 0) next = advance({ ...next, changedTurn: next.turns }, seq);
  return { ...next, mutations: 0 };
}

function cleanStandards(event) {
  const items = event.items
    .filter((i) => i && typeof i.id === "string" && typeof i.title === "string")
    .map((i) => ({ id: i.id, title: i.title, enforcement: i.enforcement === "hard" ? "hard" : "soft", source: typeof i.source === "string" ? i.source : "builtin" }));
  const out = { signed: event.signed === true, status: typeof event.status === "string" ? event.status : "", items };
  out.dropped = Array.isArray(event.dropped) ? event.dropped.filter((d) => typeof d === "string") : [];
  if (typeof event.reason === "string") out.reason = event.reason;
  if (typeof event.epoch === "number") out.epoch = event.epoch;
  return out;
}

const PROOF_DECISIONS = new Set(["recorded", "reused", "skipped", "unknown"]);
const PROOF_VERDICTS = new Set(["PASS", "FAIL", "UNKNOWN", "NOT_APPLICABLE"]);
const text = (value) => typeof value === "string" && value !== "";
const finite = (value) => typeof value === "number" && Number.isFinite(value);

/** The proof video record of the event, or null when its verdict or decision is not one of the words. */
export function cleanProof(event) {
  if (!PROOF_VERDICTS.has(event.verdict) || !PROOF_DECISIONS.has(event.decision)) return null;
  const proof = { decision: event.decision, verdict: event.verdict, detail: typeof event.detail === "string" ? event.detail : "" };
  for (const key of ["why", "source", "label"]) if (text(event[key])) proof[key] = event[key];
  const steps = event.steps;
  if (steps && finite(steps.passed) && finite(steps.total)) proof.steps = { passed: steps.passed, total: steps.total };
  const video = event.video;
  if (video && text(video.path) && text(video.sha256)) {
    proof.video = { path: video.path, sha256: video.sha256 };
    if (finite(video.bytes)) proof.video.bytes = video.bytes;
  }
  const failed = event.failed;
  if (failed && finite(failed.step) && text(failed.criterion)) {
    proof.failed = { step: failed.step, criterion: failed.criterion };
    if (text(failed.error)) proof.failed.error = failed.error;
  }
  return proof;
}

/** The work state after one agent event. */
export function reduceWork(work, event, { now = Date.now(), seq } = {}) {
  const state = work ?? emptyWork();
  let next;
  switch (event?.type) {
    case "tool_progress": {
      const activity = event.path ? callActivity(event.name, { path: event.path }) : { kind: callActivity(event.name, {}).kind, label: "Preparing " + event.name + "…" };
      next = { ...state, activity: nextActivity(state.activity, activity, event.id, now), files: fileProgress(state.files, event), specs: specProgress(state.specs ?? [], event) };
      break;
    }
    case "tool": next = onTool(state, event, now, seq); break;
    case "tool_result": next = onResult(state, event, now, seq); break;
    case "text":
      next = state.activity?.kind === "think" ? state : { ...state, activity: { ...THINKING, since: now } };
      break;
    case "turn_done": return onTurnDone(state, seq);
    case "standards": return Array.isArray(event.items) ? { ...state, standards: cleanStandards(event) } : state;
    case "proof_video": {
      const proof = cleanProof(event);
      return proof ? { ...state, proof } : state;
    }
    case "progress": {
      const { type: _type, ...progress } = event;
      return isProgress(progress) ? { ...state, progress } : state;
    }
    default: return state;
  }
  return next.turnSince === null || next.turnSince === undefined ? { ...next, turnSince: now } : next;
}

// The streamed reply can be long; its last lines are read from the end.
function lastNonBlankLine(text) {
  let end = text.length;
  while (end > 0) {
    const start = text.lastIndexOf("\n", end - 1) + 1;
    const line = text.slice(start, end).trim();
    if (line) return line;
    end = start - 1;
  }
  return "";
}

/** What the live row of the task page shows. */
export function activityLine(chat) {
  if (chat?.resuming) return { label: chat.resuming.label, detail: "", since: chat.resuming.since, turnSince: chat.resuming.since };
  const activity = chat?.work?.activity;
  const thinking = !activity || activity.kind === "think";
  const lastLine = lastNonBlankLine(String(chat?.streaming ?? ""));
  return {
    label: activity?.label ?? "Thinking…",
    detail: thinking ? cut(lastLine, 110) : "",
    since: activity?.since,
    turnSince: chat?.work?.turnSince ?? undefined,
  };
}

/** Whole seconds as "12s", "3m 05s" or "1h 02m". */
export function elapsedLabel(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const two = (n) => String(n).padStart(2, "0");
  if (s < 60) return s + "s";
  if (s < 3600) return Math.floor(s / 60) + "m " + two(s % 60) + "s";
  return Math.floor(s / 3600) + "h " + two(Math.floor((s % 3600) / 60)) + "m";
}
