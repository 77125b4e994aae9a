// The page's one road to a running task: task_command with a fresh request id per call.
import { callCommand } from "../bridge/index.js";

export const ANSWERED_ELSEWHERE = "Already answered in another window";
export const STALE_DECISION = "E_STALE_DECISION";
export const STALE_MERGE = "This task changed since you looked — review the latest changes";

export function newRequestId() {
  const crypto = globalThis.crypto;
  if (crypto?.randomUUID) return crypto.randomUUID();
  return Date.now() + "-" + Math.random();
}

/** Sends one action to a task; rejects with the back end's text. */
export function sendTaskCommand(taskId, action, requestId) {
  return callCommand("task_command", { req: { taskId, requestId: requestId ?? newRequestId(), action } });
}

const CONSENT = "needs-consent: ";
const BAD_BRANCH_PART = /\.\.|[~^:?*[\\]|@\{/;

/** Why a new branch name cannot be used (tested against the names listed), or null. */
export function branchNameProblem(name, existing = []) {
  const text = String(name ?? "").trim();
  if (!text) return "Type a name for the new branch.";
  if (/\s/.test(text)) return "A branch name can't have spaces. Try dashes, e.g. fix-login.";
  if (text.startsWith("nestrel/")) return "Names starting with nestrel/ are kept for safe copies.";
  if (existing.includes(text)) return "A branch called " + text + " already exists. Pick it from the list instead.";
  if (BAD_BRANCH_PART.test(text) || /^[-/.]/.test(text) || /[/.]$/.test(text) || text.endsWith(".lock")) return text + " isn't a valid branch name.";
  return null;
}

/** The question of an error that asks for the user's consent first, or null for any other error. */
export function consentMessage(text) {
  const value = String(text ?? "");
  return value.startsWith(CONSENT) ? value.slice(CONSENT.length) : null;
}
