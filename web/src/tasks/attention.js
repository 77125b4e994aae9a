// What a task needs from the user, with a fixed precedence, and the short texts derived from it.
import { revealHidden } from "./redact.js";
import { asObject, firstText } from "./toolText.js";
import { isOffer, trailingQuestion } from "./replyQuestion.js";

const SHELL_TOOLS = new Set(["bash", "shell", "run", "terminal", "exec", "run_command"]);
const ACTION_VERBS = {
  edit_file: "edit", edit: "edit", str_replace: "edit", apply_patch: "edit", replace_in_file: "edit",
  write_file: "write", create_file: "write",
  read_file: "read", view: "read", cat: "read",
  delete_file: "delete", remove_file: "delete",
};
const GATE_QUESTIONS = {
  unborn: "This project has no commits yet. Create an initial commit, or work directly in the folder?",
  "not-repo": "This folder is not a git repository yet. Initialise git, or work directly in the folder?",
};
const STOP_DEFAULT = "The agent stopped before finishing. Tell it to keep going, or give new instructions.";

const collapse = (text) => String(text ?? "").replace(/\s+/g, " ").trim();
const cutTo = (text, max) => (text.length > max ? text.slice(0, max - 1) + "…" : text);
const leadClean = (text) => text.replace(/^[^\p{L}\p{N}"]+/u, "");

/** One line saying what an approval would do. */
export function approvalAction(tool, input) {
  const args = asObject(input);
  let text;
  const command = SHELL_TOOLS.has(tool) ? firstText(args, ["command", "cmd", "script"]) : "";
  if (command) text = "run: " + command;
  else {
    const verb = ACTION_VERBS[tool];
    const path = firstText(args, ["path", "file_path", "file", "filename"]);
    text = verb && path ? verb + " " + path : "use " + tool;
  }
  return revealHidden(cutTo(collapse(text), 90));
}

export function stopTone(kind) {
  if (kind === "complete" || kind === "awaiting_user" || kind === "empty") return "ok";
  return kind === "error" ? "fail" : "warn";
}

function replyOf(chat, item) {
  return chat.reply?.raw || item.raw || item.text || "";
}

/** The newest turn's hand-back: the reply text, and why the user has the turn (if they do). */
function handBack(chat) {
  const items = chat.items ?? [];
  let candidate = null;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === "error" && !candidate && item.source !== "stderr" && item.source !== "busy") {
      candidate = /^not delivered:/i.test(item.text) ? { kind: "undelivered", text: item.text, retry: item.retry } : { kind: "error", text: item.text };
    }
    if (item.kind === "assistant") return { reply: replyOf(chat, item), back: candidate };
    if (item.kind === "stop") {
      let reply = "";
      for (let j = i - 1; j >= 0 && items[j].kind !== "user"; j--) {
        if (items[j].kind === "assistant") {
          reply = items[j].text;
          break;
        }
      }
      if (stopTone(item.stopKind) === "fail") return { reply, failed: true };
      return { reply, back: candidate ?? { kind: "stop", headline: item.headline } };
    }
    if (item.kind === "user") return { reply: "", back: candidate };
  }
  return { reply: "", back: candidate };
}

function stopQuestion(headline) {
  let text = leadClean(collapse(headline));
  text = text.replace(/\s*[—–-]\s*the task may not be finished\.?$/i, "").replace(/\.?\s*the task is probably not finished\.?$/i, "").replace(/\.+$/, "");
  if (!text || /^the agent stopped before finishing\.?$/i.test(text)) return STOP_DEFAULT;
  const first = text[0].toUpperCase() + text.slice(1);
  return cutTo(first, 140) + ", so the task may not be finished. Tell the agent to keep going, or give new instructions.";
}

function failureReason(text) {
  let reason = collapse(String(text).replace(/^not delivered:\s*/i, ""));
  reason = leadClean(reason).replace(/^(?:\S+\s+)*?\S*Error:\s*/, "");
  return cutTo(reason, 140) || "unknown error";
}

function handBackTexts(back) {
  if (back.kind === "stop") return { question: stopQuestion(back.headline ?? ""), options: ["Keep going"] };
  const reason = failureReason(back.text);
  if (back.kind === "error") return { question: "The agent hit an error (" + reason + "). Say how to proceed.", options: ["Try again"] };
  if (back.retry?.kind === "reply") {
    const said = cutTo(leadClean(collapse(back.retry.text)), 60);
    return { question: `Your message "${said}" was not delivered (${reason}). Send it again, or say what to do next.`, options: ["Send again"], retry: back.retry };
  }
  if (back.retry?.kind === "continue") {
    return { question: `"Keep going" was not delivered (${reason}). Try it again, or give new instructions.`, options: ["Keep going"], retry: back.retry };
  }
  return { question: "Your last action was not delivered (" + reason + "). Say what to do next.", options: [] };
}

const lastItem = (chat) => chat.items?.[chat.items.length - 1];

/** The task's attention, by the first rule that applies. */
export function taskAttention(task) {
  const chat = task.chat ?? { items: [] };
  const ended = task.exitCode !== null && task.exitCode !== undefined;
  if (task.repoGate && !ended) return { kind: "your-turn", message: "", question: GATE_QUESTIONS[task.repoGate.readiness] ?? GATE_QUESTIONS["not-repo"], options: [] };
  if (ended) {
    if (task.paused) return { kind: "paused", cause: task.paused.cause };
    if (task.exitCode !== 0 && lastItem(chat)?.kind === "elsewhere") return { kind: "elsewhere" };
    if (task.stale === "quit" || task.exitCode === -1) return { kind: "stopped" };
    return { kind: task.exitCode === 0 ? "done" : "failed" };
  }
  if (task.queued) return { kind: "queued", reason: task.queued };
  if (chat.pendingPerm) {
    const perm = chat.pendingPerm;
    const out = { kind: "approval", tool: perm.tool, action: approvalAction(perm.tool, perm.input), input: perm.input };
    if (perm.reason !== undefined) out.reason = perm.reason;
    if (perm.grantable) out.grantable = true;
    return out;
  }
  const decisions = chat.decisions ?? [];
  if (decisions.length) {
    const unsent = decisions.filter((d) => !d.sent);
    const decision = unsent[0] ?? decisions[0];
    const more = Math.max(0, unsent.length - (decision.sent ? 0 : 1));
    return { kind: "decision", question: decision.question, decision, more };
  }
  if (!chat.idle) return { kind: "running" };
  const { reply, back, failed } = handBack(chat);
  if (failed) return { kind: "failed" };
  if (back) {
    const texts = handBackTexts(back);
    const out = { kind: "your-turn", message: reply, question: texts.question, options: texts.options, handback: back.kind };
    if (texts.retry) out.retry = texts.retry;
    return out;
  }
  const asked = trailingQuestion(reply);
  if (asked) {
    if (isOffer(asked.question)) return { kind: "suggest", message: reply, question: asked.question, options: asked.options };
    return { kind: "asked", message: reply, question: asked.question, options: [] };
  }
  return { kind: "idle", message: reply };
}

const GROUPS = {
  approval: "needs-you", decision: "needs-you", "your-turn": "needs-you",
  asked: "done", suggest: "done", idle: "done", done: "done",
  running: "running", queued: "running",
  failed: "failed", stopped: "failed",
  paused: "paused", elsewhere: "paused",
};

export const attentionGroup = (attention) => GROUPS[attention.kind] ?? "running";

export function attentionLabel(a) {
  switch (a.kind) {
    case "approval": return "Needs approval: " + a.action;
    case "decision": return "Needs a decision: " + a.question + (a.more ? " (+" + a.more + " more)" : "");
    case "your-turn": return "Your turn: " + a.question;
    case "asked": return "Done · asked a question: " + a.question;
    case "suggest": return "Done · suggestion: " + a.question;
    case "idle":
    case "done": return "Done";
    case "running": return "Running";
    case "queued": return "Queued · " + a.reason;
    case "failed": return "Failed";
    case "stopped": return "Stopped";
    case "paused": return "Paused (" + a.cause + ")";
    case "elsewhere": return "Open in another window";
    default: return "";
  }
}

// The label of an attention kind without what the task is waiting on, for places too narrow for a
// command or a question: a tile's status.
const SHORT_LABELS = {
  approval: "Needs approval", decision: "Needs a decision", "your-turn": "Your turn",
  asked: "Done · asked a question", suggest: "Done · suggestion", idle: "Done", done: "Done",
  running: "Running", queued: "Queued", failed: "Failed", stopped: "Stopped", paused: "Paused",
  elsewhere: "Open in another window",
};
export const attentionShortLabel = (a) => SHORT_LABELS[a.kind] ?? "";

export function needsYouKind(task) {
  const kind = taskAttention(task).kind;
  if (kind === "approval" || kind === "decision") return kind;
  return kind === "your-turn" ? "input" : null;
}

export const needsYouLabel = (kind) => ({ decision: "Needs you · decide", approval: "Needs you · approve", input: "Needs you · reply" })[kind] ?? "";

export function composerPlaceholder(attention) {
  switch (attention?.kind) {
    case "approval": return "Answer the request above…";
    case "decision": return "Answer the decision above…";
    case "your-turn":
    case "asked": return "Answer the agent…";
    default: return "Send a follow-up…";
  }
}

export function taskStage(task) {
  const chat = task.chat ?? { items: [] };
  if (task.paused) return "paused (" + task.paused.cause + ")";
  if (task.exitCode !== null && task.exitCode !== undefined) {
    if (task.exitCode === 0) return "done";
    // A stop (by the user, a discard that was undone, or the program quitting) ended the run, not a fault.
    return task.stale === "quit" || task.exitCode === -1 ? "stopped" : "failed · exit " + task.exitCode;
  }
  if (chat.pendingPerm) return "awaiting approval · " + chat.pendingPerm.tool;
  if (chat.decisions?.length) return "awaiting your decision · " + (chat.decisions.find((d) => !d.sent) ?? chat.decisions[0]).header;
  if (!chat.idle) {
    const tool = chat.items.findLast((i) => i.kind === "tool");
    return tool ? "running · " + tool.name : "thinking…";
  }
  const kind = chat.lastStop?.kind;
  if (kind === "awaiting_user") return needsYouKind(task) ? "waiting for your reply" : "done · asked a question";
  if (kind === "not_attested") return "not accepted as done";
  if (kind && kind !== "complete") return "stopped · " + kind.replace(/_/g, " ");
  return "idle · turn complete";
}

const lines = (text) => String(text ?? "").split("\n").map((l) => l.trim()).filter(Boolean);

function itemLines(item) {
  switch (item.kind) {
    case "user": return lines(item.text).map((l, i) => (i === 0 ? "› " + l : l));
    case "assistant": return lines(item.text);
    case "tool": return ["⚙ " + item.name];
    case "perm": return [(item.answer === "deny" ? "✗ denied" : "✓ allowed") + " " + item.tool];
    case "error": return [item.source === "stderr" ? item.text : "✗ " + item.text];
    case "note": return [item.text];
    case "stop": return ["⚠ " + item.headline];
    case "survey": return ["survey coverage · " + Math.round((item.survey?.report?.coverage ?? 0) * 100) + "% of relevant code read"];
    case "decision": return ["◆ " + item.header + ": " + item.picked + (item.assumed ? " (assumed)" : "")];
    case "inspect": return ["◎ checked " + item.url + " (" + item.viewport + ")"];
    case "elsewhere": return [item.text];
    default: return [];
  }
}

/**
 * The last n one-line texts of a conversation. The items are read from the newest back, only as
 * far as the lines reach: the sidebar asks for the tail of every live task on every frame.
 */
export function chatTail(chat, n) {
  const end = lines(chat.streaming);
  if (chat.pendingPerm) end.push("? wants to run " + chat.pendingPerm.tool);
  for (const d of chat.decisions ?? []) end.push("? " + d.header + ": " + d.question);
  const items = chat.items ?? [];
  const parts = [end];
  for (let i = items.length - 1, count = end.length; i >= 0 && count < n; i--) {
    const part = itemLines(items[i]);
    parts.push(part);
    count += part.length;
  }
  return parts.reverse().flat().slice(-n).map(cutLine);
}

// A line is cut to 160 characters; a code span the cut runs through is closed where it is cut,
// so the line is drawn with its code as code rather than with a lone backtick.
function cutLine(line) {
  if (line.length <= 160) return line;
  const kept = line.slice(0, 160);
  return kept + ((kept.split("`").length - 1) % 2 === 1 ? "`…" : "…");
}

/** The words of a spend no one measured, wherever a cost is shown. */
export const UNKNOWN_COST = "cost unknown";

export function costLabel(cost) {
  if (typeof cost !== "number" || !Number.isFinite(cost)) return UNKNOWN_COST;
  return cost > 0 && cost < 0.01 ? "$" + cost.toFixed(4) : "$" + cost.toFixed(2);
}
