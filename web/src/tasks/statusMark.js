// Where a task stands, as every screen shows it: one dot colour (`tone`, the dot's class) and one
// label, from the task's attention and its checks' verdict, or from a status word recorded for a
// task that is not live. The header, the sidebar, the home and project rows, the tiles, Mission
// Control, History and the safe-copy cards all read it here, so one task never reads two ways.
import { attentionLabel, attentionShortLabel, taskAttention } from "./attention.js";
import { verificationSummary } from "../taskpanel/checkVerdict.js";
import { qualityRows } from "./checksStore.js";

// Attention kinds whose turn is over: what the checks proved is the news.
const FINISHED = new Set(["idle", "done", "suggest", "asked"]);
const NEEDS_YOU = new Set(["approval", "decision", "your-turn"]);
const VERIFICATION_TONES = { verified: "ok", failed: "fail", unverified: "warn" };
// A stop by the user (or by a discard that was undone) is neither a failure nor a warning: it waits,
// like a paused task, to be continued or discarded.
const OTHER_TONES = { running: "run", queued: "paused", paused: "paused", elsewhere: "paused", stopped: "paused", failed: "fail" };

/**
 * The mark of a live task.
 * @param {object} task a `PageTask`; its `verdict` (none, running, unproven, validated or failed)
 *   is the checks' verdict unless `verdict` is given
 * @param {{attention?: object, verdict?: string, quality?: object}} [given] what the caller has
 *   already worked out, and the workspace's quality report when there is one
 * @returns {{tone: string, label: string, tileLabel: string, verification: string, chip: object | null}}
 *   `tileLabel` is the label's short form, for a tile; `chip` the quality chip, with a quality report
 */
export function taskStatusMark(task, { attention: given, verdict = task.verdict ?? "none", quality = qualityRows.getQuality(task.workspace) } = {}) {
  // An agent that never started ended in a failure, however its exit reads.
  const ended = task.exitCode !== null && task.exitCode !== undefined;
  const attention = task.startFailed && ended ? { kind: "failed" } : given ?? taskAttention(task);
  const summary = verificationSummary({ attentionKind: attention.kind, valState: verdict, quality });
  let shown = false;
  let tone;
  if (FINISHED.has(attention.kind)) {
    shown = true;
    tone = VERIFICATION_TONES[summary.verification];
  } else if (NEEDS_YOU.has(attention.kind)) {
    shown = attention.kind === "your-turn" && summary.valState !== "none";
    tone = shown && summary.verification === "failed" ? "fail" : "needs";
  } else {
    tone = OTHER_TONES[attention.kind] ?? "warn";
  }
  let head = attention.kind === "idle" ? "Finished" : attentionLabel(attention);
  let short = attentionShortLabel(attention);
  if (attention.kind === "stopped" && task.stale === "quit") head = short = "Stopped when Ostley quit";
  return {
    tone,
    label: shown ? `${head} · ${summary.text}` : head,
    tileLabel: shown ? `${short} · ${summary.shortText}` : short,
    verification: summary.verification,
    chip: summary.chip,
  };
}

// The groups the recent lists sort tasks into, for entries that are not live tasks.
const GROUP_MARKS = {
  running: ["run", "Running"],
  "needs-you": ["needs", "Needs you"],
  paused: ["paused", "Paused"],
  stopped: ["paused", "Stopped"],
  done: ["ok", "Done"],
  failed: ["fail", "Failed"],
};

/** The mark of a recent-list group (`running`, `needs-you`, `paused`, `stopped`, `done`, `failed`). */
export function groupStatusMark(group) {
  const [tone, label] = GROUP_MARKS[group] ?? GROUP_MARKS.done;
  return { tone, label, verification: null };
}

// Status words a task's record keeps (its copy's .task.json, the history), by the group they read as.
const RECORDED_GROUPS = {
  paused: "paused",
  interrupted: "stopped", cancelled: "stopped", stopped: "stopped", incomplete: "stopped",
  failed: "failed", error: "failed",
  needs_you: "needs-you", waiting: "needs-you",
};

/** The group of a recorded status word: a finished or unknown word reads as done. */
export const recordedGroup = (status) => RECORDED_GROUPS[status] ?? "done";

/**
 * The mark of a task known only by its record: a history entry or a safe copy whose task is not
 * live. A record that still says `running` belongs to a run that ended without saying so.
 * `testsPassed` (true, false, or null when the tests have not run) adds the verification of a
 * finished task, as the task's own header words it.
 */
export function recordedStatusMark(status, { testsPassed } = {}) {
  const group = status === "running" || status === "unknown" ? "stopped" : recordedGroup(status);
  if (group !== "done" || testsPassed === undefined) return groupStatusMark(group);
  const verdict = testsPassed === true ? "validated" : testsPassed === false ? "failed" : "none";
  return taskStatusMark({ exitCode: 0 }, { attention: { kind: "done" }, verdict });
}
