// What to do with a task's safe copy that still holds work: its advice, title, change summary and age.
import { worktreeTitle } from "../tasks/startPaths.js";

const DAY_S = 86400;
const STALE_DAYS = 14;
const EARLIEST_S = Date.UTC(2000, 0, 1) / 1000;
const STATUS_REASONS = {
  running: "Task never finished — continue the task to pick it up",
  incomplete: "Task stopped before finishing — continue the task to complete it",
  failed: "Task exited with an error — continue the task to fix it",
  cancelled: "Task was cancelled mid-way — continue the task to finish it",
  paused: "Task was paused (sleep, shutdown, quit or network) — continue the task to continue it",
  unknown: "No record of the task finishing — continue the task to check it",
};
export const ACTION_LABELS = { merge: "Apply to project", resume: "Continue task", discard: "Discard changes" };

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

/** Whether a copy holds work to apply: changed files or commits of its own. */
export const holdsChanges = (copy) => Boolean(copy?.filesChanged) || (copy?.commits ?? []).length > 0;

/** The suggested action for a copy, `now` in seconds since 1970. */
export function safeCopyAdvice(copy, now = Date.now() / 1000) {
  if (!holdsChanges(copy)) return { action: "discard", reason: `No changes vs ${copy.base} — nothing to keep` };
  const idle = now - (Number(copy.lastActivity) || 0);
  if (idle > STALE_DAYS * DAY_S) return { action: "discard", reason: `Stale — no activity in ${Math.floor(idle / DAY_S)} days` };
  if (copy.conflicts) return { action: "resume", reason: `Conflicts with ${copy.base} — continue the task to sort them out before applying` };
  if (STATUS_REASONS[copy.status]) return { action: "resume", reason: STATUS_REASONS[copy.status] };
  if (copy.testsPassed === false) return { action: "resume", reason: "Tests failed — continue the task to fix them" };
  if (copy.testsPassed === null || copy.testsPassed === undefined) return { action: "resume", reason: "Finished, but tests haven't run — continue the task to validate" };
  return { action: "merge", reason: `Applies cleanly to ${copy.base} and tests passed` };
}

export const safeCopyTitle = (copy) => worktreeTitle(copy);

export function changeSummary(copy) {
  if (!copy.filesChanged) return "no changes";
  const parts = [plural(copy.filesChanged, "file", "files"), `+${copy.insertions ?? 0} \u2212${copy.deletions ?? 0}`];
  if (copy.testFiles > 0) parts.push(plural(copy.testFiles, "test file", "test files"));
  if (copy.dirty) parts.push("uncommitted");
  return parts.join(" · ");
}

/** The last activity as a date text for `relativeTime`, or null when the time is not plausible. */
export function activityTime(seconds, now = Date.now() / 1000) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < EARLIEST_S || seconds > now + DAY_S) return null;
  return new Date(seconds * 1000).toISOString();
}

export function moreCommits(commits) {
  const extra = (commits ?? []).length - 3;
  return extra > 0 ? `+${extra} more commit${extra > 1 ? "s" : ""}` : "";
}

/**
 * The panel's head: how many copies hold work to apply; copies that hold none (each suggested for
 * discarding) are not counted as work, and a list of only those says so.
 */
export function copiesHeader(copies) {
  const n = copies.filter(holdsChanges).length;
  if (n === 0) return `⎇ ${copies.length} ${copies.length === 1 ? "task" : "tasks"} with nothing to apply`;
  return `⎇ ${n} ${n === 1 ? "task" : "tasks"} with changes to apply`;
}
