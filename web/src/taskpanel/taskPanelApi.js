// The task side panel's commands, each named once, with their answers in the shape the tabs use.
// (The checks run through the `call` their hook is given: see checkRun.js.)
import { callCommand } from "../bridge/index.js";
import { parseDiff } from "./changes.js";
import { readHandoffAnswer } from "./handoff.js";

const EMPTY_HANDOFF = { session: null, handoff: null, reviewed: false, plan: null };

export const taskPanelApi = {
  /**
   * The task's diff as entries; once the task was applied and its copy removed (an empty diff and a
   * merge commit), the merged result read from that commit, `merged` telling which.
   */
  async diff(cwd, touched, mergeSha) {
    const text = await callCommand("task_diff", { cwd, touched });
    if (String(text ?? "").trim() || !mergeSha) return { entries: parseDiff(text), merged: false };
    let mergedText = "";
    try {
      mergedText = await callCommand("task_diff", { cwd, touched, mergeSha });
    } catch {
      mergedText = "";
    }
    return { entries: parseDiff(mergedText), merged: Boolean(String(mergedText ?? "").trim()) };
  },
  /** The agent's handoff of the change; a failure reads as none. */
  handoff: (cwd, session) => callCommand("task_handoff", { cwd, session: session ?? null }).then(readHandoffAnswer, () => EMPTY_HANDOFF),
  markHandoffRead: (session, handoffId, via) => callCommand("task_handoff_reviewed", { session, handoffId, via }),
  /** The low-disk warning for the workspace, or null. */
  freeSpaceWarning: (workspace) => callCommand("hygiene_free_space", { repo: workspace }).then((answer) => (typeof answer === "string" && answer ? answer : null)),
};
