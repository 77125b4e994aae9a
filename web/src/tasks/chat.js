// A task's conversation state and how each agent event changes it. Every function returns a new
// state and leaves its input alone.
import { asObject, devServerUrl, inputPath, toolLabel, toolOutput } from "./toolText.js";
import { emptyWork, reduceWork } from "./work.js";

// The conversation keeps its newest entries only. While the user types the log is drawn up to 600 ms
// apart (its 500 ms while typing in Transcript.jsx, held up to 1.2 times that for the pause after a
// key in useThrottled.js), and a drawing can wait a few frames more behind a busy one; an agent
// writing 2,000 lines a second adds about 1,000 entries a second: a list that holds less than the
// longest gap drops lines between two drawings that the log never showed.
export const MAX_ITEMS = 1000;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const WRITE_TOOLS = new Set(["write_file", "edit_file", "edit", "create_file", "str_replace", "apply_patch"]);
const WORK_EVENTS = new Set(["tool", "tool_progress", "tool_result", "text", "turn_done", "standards", "progress", "proof_video"]);
const NO_SANDBOX = "No OS sandbox on this machine: full access isn't contained.";
export const QUEUED_NOTE = "Queued: the agent answers it when the current step ends.";
// Events that put something in the conversation. Text the agent streamed before one of them is
// drawn before it, so the conversation keeps the order the agent wrote its lines in.
const ADDS_ITEMS = new Set(["tool", "permission", "decision_required", "decision_made", "survey", "auto_continue", "busy",
  "message_queued", "attachments", "flow_note", "paused"]);

const CONTINUE_NOTES = {
  token_budget: "↻ token budget reached — carrying on in a fresh context",
  context_compacted: "↻ the conversation got too long for the model — compacted the older turns and carrying on",
  repetition: "↻ the reply started repeating itself — retrying",
  overthinking: "↻ the agent was thinking for a long time without acting — told it to take the next step now",
  gates_failed: "↻ the org's required checks aren't passing yet — continuing",
  observe_first: "↻ it asked something it can check itself — checking instead",
  ask_user_nudge: "↻ the agent asked in plain text — reminded it to ask with a decision card",
};

export const isUuid = (text) => typeof text === "string" && UUID.test(text);

/** A conversation that holds only the task's prompt, with the agent about to work. */
export function newChat(prompt, attachments) {
  const item = { kind: "user", text: prompt };
  if (Array.isArray(attachments) && attachments.length) item.attachments = attachments;
  return { items: [item], streaming: "", pendingPerm: null, idle: false, touched: [], pendingWrites: {}, decisions: [], queued: 0, work: emptyWork() };
}

// While many lines are applied at once (a display frame's, or a task's saved lines), the item
// lists made during that run are seen by nobody else: the states between its lines are dropped.
// Those lists are changed in place, which spares a copy of up to MAX_ITEMS items per line; a list
// that came from outside the run is copied once, the first time it changes.
let batchLists = null;

/** Runs `apply` as one batch of lines and returns its result. */
export function inBatch(apply) {
  if (batchLists) return apply();
  batchLists = new Set();
  try {
    return apply();
  } finally {
    batchLists = null;
  }
}

/** A copy of the items to change, or the items themselves when this batch made them. */
function itemsToChange(items) {
  if (batchLists?.has(items)) return items;
  const copy = items.slice();
  batchLists?.add(copy);
  return copy;
}

export function addItem(chat, item) {
  const items = itemsToChange(chat.items);
  items.push(item);
  if (items.length > MAX_ITEMS) items.splice(0, items.length - MAX_ITEMS);
  return { ...chat, items };
}

export const addNote = (chat, text) => addItem(chat, { kind: "note", text });

export function markWorking(chat) {
  const { spoke: _turnEnded, ...rest } = chat;
  return { ...rest, idle: false, lastStop: null, sent: { idle: chat.idle, retry: { kind: "continue" } } };
}

export function addCost(total, event) {
  const cost = event?.type === "turn_done" ? event.usage?.costUsd : undefined;
  if (typeof cost !== "number" || !Number.isFinite(cost)) return total;
  return (total ?? 0) + cost;
}

const appendStreamed = (chat, text) => ({ ...chat, streaming: (chat.streaming ?? "") + text });

/**
 * The text streamed so far becomes the agent's message, ahead of what comes next; `spoke` records
 * that this turn's reply was already drawn, so the turn's end adds no copy of it.
 */
export function flushStreaming(chat) {
  const text = (chat.streaming ?? "").trim();
  if (!text) return chat.streaming ? { ...chat, streaming: "" } : chat;
  return { ...addItem(chat, { kind: "assistant", text }), streaming: "", spoke: true };
}

function addsItems(event) {
  if (ADDS_ITEMS.has(event.type)) return true;
  if (event.type === "error") return event.source !== "stderr";
  return event.type === "tool_result" && Boolean(event.inspect && typeof event.inspect === "object");
}

const touch = (touched, path) => (touched.includes(path) ? touched : [...touched, path]);

function onTool(chat, event) {
  const item = { kind: "tool", name: event.name ?? "", ...toolLabel(event.name ?? "", event.input) };
  if (event.id !== undefined && event.id !== null) item.id = event.id;
  let next = addItem(chat, item);
  const path = inputPath(event.input);
  if (WRITE_TOOLS.has(event.name) && path) {
    if (event.id !== undefined && event.id !== null) next.pendingWrites = { ...(chat.pendingWrites ?? {}), [event.id]: path };
    else next.touched = touch(chat.touched ?? [], path);
  }
  return next;
}

function onToolResult(chat, event) {
  let next = chat;
  const at = event.id === undefined ? -1 : chat.items.findLastIndex((i) => i.kind === "tool" && i.id === event.id);
  if (at >= 0) {
    const done = { ...chat.items[at], ok: event.ok === true, output: toolOutput(event.tail) };
    if (typeof event.ms === "number") done.ms = event.ms;
    const items = itemsToChange(chat.items);
    items[at] = done;
    next = { ...chat, items };
  }
  const writes = chat.pendingWrites ?? {};
  if (event.id !== undefined && event.id in writes) {
    const { [event.id]: path, ...rest } = writes;
    next = { ...next, pendingWrites: rest, touched: event.ok === true ? touch(next.touched ?? [], path) : next.touched };
  }
  if (event.name === "bash") {
    const url = devServerUrl(event.tail);
    if (url) next = { ...next, devUrl: url };
  }
  if (event.inspect && typeof event.inspect === "object") next = addItem(next, { ...event.inspect, kind: "inspect" });
  return next;
}

function onTurnDone(chat, event) {
  // The turn's own text stands in only for a turn that streamed none.
  const reply = (chat.streaming ?? "").trim() || (chat.spoke ? "" : event.text.trim());
  let next = chat;
  if (reply) {
    const item = { kind: "assistant", text: reply };
    const raw = typeof event.rawText === "string" ? event.rawText.trim() : "";
    // The rewrite is of the whole reply, so it is offered only where the reply is one message.
    if (raw && event.voice?.model && raw !== reply && !chat.spoke) Object.assign(item, { raw, rewrittenBy: event.voice.model, language: event.voice.language });
    next = addItem(next, item);
  }
  if (event.complete === false && event.stopKind) {
    next = addItem(next, {
      kind: "stop",
      stopKind: event.stopKind,
      headline: event.headline || "The agent stopped before finishing.",
      files: Array.isArray(event.filesChanged) ? event.filesChanged : [],
      canExtend: event.canExtend === true,
    });
  } else if (Array.isArray(event.unverified) && event.unverified.length) {
    next = addNote(next, event.headline || "✓ done — unverified: " + event.unverified.join("; "));
  }
  const out = {
    items: next.items,
    touched: next.touched ?? [],
    lastStop: event.stopKind ? { kind: event.stopKind, canExtend: event.canExtend === true } : null,
    work: next.work,
    streaming: "",
    pendingPerm: null,
    decisions: [],
    idle: !(next.queued > 0),
    queued: next.queued ?? 0,
  };
  if (next.effort) out.effort = next.effort;
  if (next.session) out.session = next.session;
  if (chat.pendingReply) out.reply = chat.pendingReply;
  return out;
}

function onBusy(chat) {
  if (!chat.sent) return addItem(chat, { kind: "error", text: "Agent is still working — wait for the turn to finish.", source: "busy" });
  const next = addItem(chat, { kind: "error", text: "not delivered: the agent was still finishing the previous step", retry: chat.sent.retry });
  return { ...next, idle: chat.sent.idle };
}

function onDecisionRequired(chat, event) {
  const decisions = chat.decisions ?? [];
  if (event.autoAnswer === true) return { ...chat, decisions: decisions.filter((d) => d.id !== event.id) };
  const card = {
    id: event.id,
    header: event.header ?? "",
    question: event.question ?? "",
    category: event.category ?? "",
    multiSelect: event.multiSelect === true,
    options: Array.isArray(event.options) ? event.options : [],
  };
  if (event.unverified !== undefined) card.unverified = event.unverified === true;
  const at = decisions.findIndex((d) => d.id === event.id);
  return { ...chat, decisions: at >= 0 ? decisions.map((d, i) => (i === at ? card : d)) : [...decisions, card] };
}

function onDecisionMade(chat, event) {
  const choices = Array.isArray(event.choice) ? event.choice.map(String) : event.choice !== undefined && event.choice !== null ? [String(event.choice)] : [];
  if (typeof event.other === "string" && event.other) choices.push('"' + event.other + '"');
  const next = { ...chat, decisions: (chat.decisions ?? []).filter((d) => d.id !== event.id) };
  return addItem(next, { kind: "decision", header: event.header ?? "", picked: choices.join(", "), assumed: event.assumed === true });
}

function attachmentsNote(chips) {
  return "Attached: " + chips.map((c) => {
    const warnings = Array.isArray(c.warnings) && c.warnings.length ? " — " + c.warnings.join("; ") : "";
    return `${c.name} (${c.class})${warnings}`;
  }).join(", ");
}

function onError(chat, event) {
  if (event.source === "stderr" && event.text.trim() === NO_SANDBOX) {
    return chat.items.some((i) => i.kind === "note" && i.text === NO_SANDBOX) ? chat : addNote(chat, NO_SANDBOX);
  }
  const item = { kind: "error", text: event.text };
  if (event.source) item.source = event.source;
  if (event.retry) item.retry = event.retry;
  return addItem(chat, item);
}

function reduceOwn(chat, event, seq) {
  switch (event.type) {
    case "ready": return isUuid(event.session) ? { ...chat, session: event.session } : chat;
    case "text": return appendStreamed(chat, event.text);
    case "tool": return onTool(chat, event);
    case "tool_result": return onToolResult(chat, event);
    case "permission": {
      const perm = { tool: event.toolName, input: asObject(event.input) };
      if (event.reason !== undefined) perm.reason = event.reason;
      if (event.grantable) perm.grantable = true;
      return { ...chat, pendingPerm: perm };
    }
    case "turn_done": return onTurnDone(chat, event);
    case "decision_required": return onDecisionRequired(chat, event);
    case "decision_made": return onDecisionMade(chat, event);
    case "survey": return event.report !== undefined && event.info !== undefined ? addItem(chat, { kind: "survey", survey: event }) : chat;
    case "auto_continue": {
      const text = CONTINUE_NOTES[event.assessment] ?? "↻ auto-continued — the agent stopped early (" + event.assessment + ")";
      return addNote(chat, text);
    }
    case "busy": return onBusy(chat);
    case "message_queued": return { ...addNote(chat, QUEUED_NOTE), queued: event.count, idle: false };
    case "message_started": {
      const { spoke: _turnEnded, ...rest } = chat;
      return { ...rest, queued: event.count, idle: false, lastStop: null };
    }
    case "assistant_reply": {
      const raw = typeof event.raw_text === "string" ? event.raw_text : "";
      return { ...chat, pendingReply: { raw, text: event.text || raw || "" } };
    }
    case "route": return event.effort ? { ...chat, effort: event.effort } : chat;
    case "context":
      if (typeof event.pct !== "number" || !Number.isFinite(event.pct)) return chat;
      return { ...chat, context: { pct: event.pct, window: event.window, compactions: event.compactions ?? 0 } };
    case "attachments": return Array.isArray(event.chips) && event.chips.length ? addNote(chat, attachmentsNote(event.chips)) : chat;
    case "flow_note": return typeof event.text === "string" && event.text.trim() ? addNote(chat, event.text.trim()) : chat;
    case "paused": return addNote(chat, "⏸ Paused (" + (event.cause || "network") + ") — Resume continues this conversation.");
    case "error": return onError(chat, event);
    default: return chat;
  }
}

/** The conversation after one agent event; `seq` is the line's number in the saved stream. */
export function reduceChat(chat, event, seq) {
  const next = reduceOwn(addsItems(event) ? flushStreaming(chat) : chat, event, seq);
  if (!WORK_EVENTS.has(event.type)) return next;
  return { ...next, work: reduceWork(chat.work, event, { seq }) };
}
