// Tasks the back end lists, as loading tasks of the page, and how their saved lines are joined
// with the lines that arrived while they loaded.
import { addItem, newChat } from "./chat.js";
import { promptTitle } from "./promptTitle.js";
import { replayTaskLines } from "./taskStream.js";

export const MAX_GAP_TRIES = 3;
const unique = (list) => [...new Set(Array.isArray(list) ? list : [])];
const perm = (value) => (value === "auto" ? "auto" : "manual");
const isolation = (value) => (value === "worktree" ? "worktree" : "shared");

/** The end state of a restored task, from its status word. */
export function endedStatus(ended) {
  switch (ended.status) {
    case "paused": return { exitCode: 75, paused: ended.pause ?? { cause: "interrupted", at: 0 } };
    case "stopped": return ended.stop_cause === "user" ? { exitCode: -1 } : { exitCode: -1, stale: "quit" };
    default: return { exitCode: typeof ended.exit_code === "number" ? ended.exit_code : ended.status === "done" ? 0 : 1 };
  }
}

/** A listed task, not loaded yet: its saved lines come later through `task_view`. */
export function loadingTask(item, { restored = false, held = [] } = {}) {
  const title = promptTitle(item.prompt) || "resumed session";
  const task = {
    id: item.task_id,
    prompt: title,
    cwd: item.cwd ?? "",
    workspace: item.workspace || item.cwd || "",
    branch: item.branch ?? "",
    isolation: isolation(item.isolation),
    perm: perm(item.perm),
    chat: { ...newChat(title), touched: unique(item.touched) },
    exitCode: null,
    shell: { held },
  };
  if (typeof item.started_at === "number") task.startedAt = item.started_at * 1000;
  if (restored) {
    const ended = {
      status: item.status, revision: item.revision, exit_code: item.exit_code, stop_cause: item.stop_cause,
      pause: item.pause, session: item.session, incomplete: item.incomplete, started_at: item.started_at,
    };
    task.shell.ended = ended;
    Object.assign(task, endedStatus(ended));
    task.revision = item.revision;
    if (item.merged) task.merged = item.merged;
    if (item.session) task.session = item.session;
    task.activeAt = task.startedAt;
    task.chat.idle = true;
  }
  return task;
}

/** Whether the held lines start after a gap in the saved stream. */
export function hasGap(task, view) {
  const first = task.shell?.held.find((p) => typeof p.seq === "number");
  return Boolean(first) && typeof view.next_seq === "number" && first.seq > view.next_seq;
}

function closeChat(chat) {
  const text = (chat.streaming ?? "").trim();
  const flushed = text ? addItem(chat, { kind: "assistant", text }) : chat;
  return { ...flushed, idle: true, streaming: "", pendingPerm: null };
}

/** The task rebuilt from its saved lines (`task_view`) and the payloads held meanwhile. */
export function joinSaved(task, view, now = Date.now()) {
  const lines = Array.isArray(view.lines) ? view.lines : [];
  const next = typeof view.next_seq === "number" ? view.next_seq : undefined;
  const end = next ?? lines.length;
  const seqs = Array.isArray(view.seqs) && view.seqs.length === lines.length ? view.seqs : lines.map((_, i) => end - lines.length + i);
  const kept = (task.shell?.held ?? []).filter((p) => (next === undefined ? typeof p.seq !== "number" : typeof p.seq !== "number" || p.seq >= next));
  let position = 0;
  const keptSeqs = kept.map((p) => (typeof p.seq === "number" ? p.seq : end + position++));
  const replay = replayTaskLines(task.prompt, [...lines, ...kept.map((p) => p.line)], [...seqs, ...keptSeqs]);
  const { shell, ...rest } = task;
  const ended = shell?.ended;
  // Loading an ended task's saved lines is no activity of the task: it keeps its own time, so a
  // task that ended before a restart does not read "just now" after it.
  const quiet = Boolean(ended) && kept.length === 0;
  const out = { ...rest, costUsd: replay.costUsd, activeAt: quiet ? task.activeAt : Math.max(task.activeAt ?? 0, now) };
  let chat = { ...replay.chat, touched: unique([...replay.chat.touched, ...(task.chat?.touched ?? [])]) };
  if (quiet) {
    Object.assign(out, endedStatus(ended));
    out.revision = ended.revision;
    if (ended.session) out.session = ended.session;
    if (Array.isArray(ended.incomplete) && ended.incomplete.length) out.incomplete = ended.incomplete;
    if (typeof ended.started_at === "number") out.startedAt = ended.started_at * 1000;
    chat = closeChat(chat);
  } else {
    const lastRev = [...kept].reverse().find((p) => typeof p.rev === "number");
    if (lastRev) out.revision = lastRev.rev;
    if (out.exitCode !== null && out.exitCode !== undefined) chat = { ...chat, idle: true, streaming: "", pendingPerm: null };
  }
  out.chat = chat;
  return out;
}
