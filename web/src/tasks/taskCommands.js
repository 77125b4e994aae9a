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
