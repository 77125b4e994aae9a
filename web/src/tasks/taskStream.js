// The back end's echo lines folded into the conversation, the replay of a task's saved lines, and
// what task-output, task-done and task-queued change in a task of the list.
import { parseAgentLine, payloadEvent } from "./agentLine.js";
import { addCost, addItem, addNote, flushStreaming, inBatch, isUuid, markWorking, newChat, reduceChat } from "./chat.js";

const CLEARS_RESUMING = new Set(["text", "tool", "tool_progress", "tool_result", "permission", "turn_done", "error", "decision_required", "paused", "busy"]);
export const CONTINUING_NOTE = "↻ Continuing where it stopped";
export const MAX_HELD = 1000;

function stopNote(event) {
  let text = "■ Stopped by you";
  if (event.midTurn && event.turn) text += " during turn " + event.turn;
  if (event.toolInFlight?.name) text += ", while " + event.toolInFlight.name + " was running";
  return text;
}

/** The live reducer: echo and page events first, then the agent's own events. */
export function applyTaskEvent(chat, event, seq, { now = Date.now(), replay = false } = {}) {
  let base = chat;
  if (CLEARS_RESUMING.has(event.type) && base.resuming) {
    const { resuming: _cleared, ...rest } = base;
    base = rest;
  }
  switch (event.type) {
    case "ostley_user": {
      const names = Array.isArray(event.attachments) ? event.attachments.map((a) => a?.name).filter((n) => typeof n === "string" && n) : [];
      const item = { kind: "user", text: event.text };
      if (names.length) item.attachments = names;
      const next = addItem(flushStreaming(base), item);
      return { ...next, idle: false, sent: { idle: base.idle, retry: { kind: "reply", text: event.text } } };
    }
    case "ostley_continue": return markWorking(base);
    case "ostley_run": {
      if (event.reason === "launch") return base;
      let next = flushStreaming(base);
      const last = next.items[next.items.length - 1];
      if (!(last?.kind === "note" && last.text === CONTINUING_NOTE)) next = addNote(next, CONTINUING_NOTE);
      next = markWorking({ ...next, streaming: "", pendingPerm: null });
      return { ...next, resuming: { label: "Starting the agent…", since: now } };
    }
    case "session_busy": {
      const owner = (event.owner ?? "").trim() || "another window";
      const { resuming: _cleared, ...rest } = base;
      return addItem(rest, { kind: "elsewhere", owner, text: (event.text ?? "").trim() || "This session is already open in " + owner });
    }
    case "resume_progress": {
      let label = "Loading the saved conversation…";
      if (event.phase === "loaded") {
        const n = event.messages;
        label = typeof n === "number" && Number.isFinite(n) ? `Resuming from ${n} earlier message${n === 1 ? "" : "s"}…` : "Resuming the conversation…";
      }
      return { ...base, resuming: { label, since: now } };
    }
    case "ostley_perm": {
      const perm = base.pendingPerm;
      if (!perm) return base;
      if (!replay && typeof perm.id === "number" && perm.id !== event.permId) return base;
      return { ...addItem(flushStreaming(base), { kind: "perm", tool: perm.tool ?? "?", answer: event.answer }), pendingPerm: null };
    }
    case "ostley_decision":
      return { ...base, decisions: (base.decisions ?? []).map((d) => (d.id === event.id ? { ...d, sent: true } : d)) };
    case "ostley_stop": {
      const { spoke: _turnEnded, ...next } = addNote(flushStreaming(base), stopNote(event));
      return { ...next, streaming: "", pendingPerm: null, idle: true };
    }
    case "permission": {
      const next = reduceChat(base, event, seq);
      return typeof seq === "number" ? { ...next, pendingPerm: { ...next.pendingPerm, id: seq } } : next;
    }
    default: return reduceChat(base, event, seq);
  }
}

/**
 * A conversation rebuilt from a task's saved lines.
 * @param {string} prompt @param {string[]} lines @param {number[] | number} seqs  one per line, or the first
 */
export function replayTaskLines(prompt, lines, seqs) {
  return inBatch(() => replayed(prompt, lines, seqs));
}

function replayed(prompt, lines, seqs) {
  let chat = newChat(prompt);
  let costUsd;
  lines.forEach((line, i) => {
    const event = parseAgentLine(line);
    const seq = Array.isArray(seqs) ? (typeof seqs[i] === "number" ? seqs[i] : i) : (seqs ?? 0) + i;
    const goesOn = event.type === "text" || event.type === "tool" || event.type === "permission";
    if (chat.idle && goesOn) chat = { ...chat, idle: false, lastStop: null };
    if (chat.pendingPerm && (event.type === "text" || event.type === "tool" || event.type === "auto_continue")) chat = { ...chat, pendingPerm: null };
    chat = applyTaskEvent(chat, event, seq, { replay: true });
    costUsd = addCost(costUsd, event);
  });
  return { chat, costUsd };
}

const endedChat = (chat) => ({ ...chat, idle: true, streaming: "", pendingPerm: null });

/**
 * One task-output payload applied to its task. A line from the run that already ended (its `rev`
 * is not newer than the one task-done carried) is kept in the conversation but does not make the
 * task running again: the tail of a log can reach the page after the exit was reported.
 */
export function onTaskOutput(task, payload, now = Date.now()) {
  const lateLine = task.exitCode !== null && task.exitCode !== undefined
    && typeof payload.rev === "number" && typeof task.doneRev === "number" && payload.rev <= task.doneRev;
  let next = { ...task };
  if (next.exitCode !== null && next.exitCode !== undefined && !lateLine) {
    next.exitCode = null;
    delete next.stale;
    delete next.paused;
    delete next.incomplete;
    delete next.doneRev;
    if (next.shell) next.shell = { held: next.shell.held, ...(next.shell.tries !== undefined ? { tries: next.shell.tries } : {}) };
    else next.chat = markWorking(next.chat);
  }
  if (typeof payload.rev === "number") next.revision = payload.rev;
  if (next.shell) {
    const held = [...next.shell.held, payload].slice(-MAX_HELD);
    next.shell = { ...next.shell, held, tries: next.shell.tries ?? 0 };
  } else {
    const event = payloadEvent(payload);
    const chat = applyTaskEvent(next.chat, event, typeof payload.seq === "number" ? payload.seq : undefined, { now });
    next.chat = lateLine ? endedChat(chat) : chat;
    next.costUsd = addCost(next.costUsd, event);
  }
  next.activeAt = now;
  return next;
}

/** The task-output payloads of one task that arrived during a display frame, applied in order. */
export function onTaskOutputs(task, payloads, now = Date.now()) {
  return inBatch(() => payloads.reduce((next, payload) => onTaskOutput(next, payload, now), task));
}

export function onTaskDone(task, payload) {
  const next = { ...task, exitCode: payload.exit_code };
  if (typeof payload.rev === "number") {
    next.revision = payload.rev;
    next.doneRev = payload.rev;
  }
  if (typeof payload.session === "string" && payload.session) next.session = payload.session;
  if (payload.pause) {
    next.paused = payload.pause;
    if (Array.isArray(payload.incomplete) && payload.incomplete.length) next.incomplete = payload.incomplete;
  }
  next.chat = endedChat(task.chat);
  return next;
}

export function onTaskQueued(task, payload) {
  const next = { ...task };
  if (typeof payload.reason === "string" && payload.reason) next.queued = payload.reason;
  else delete next.queued;
  return next;
}

export function sessionLabel(id) {
  return "ses_" + String(id).replace(/-/g, "").slice(0, 12).toLowerCase();
}

/**
 * The session support asks for: among the tasks whose agent has named its session, the last one
 * still running, else the last one; null without any.
 */
export function currentSession(tasks) {
  const named = tasks.filter((t) => isUuid(t.chat?.session));
  const task = named.findLast((t) => t.exitCode === null || t.exitCode === undefined) ?? named.at(-1);
  return task ? task.chat.session : null;
}
