// The parallel runs of a project folder as the agent that owns them records them: the run list is
// read every two seconds while a view shows it, and each run's state is checked and cleaned first.
import { callCommand } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";

const POLL_MS = 2000;
const RUN_ID = /^[a-z0-9-]{1,64}$/;
const MARKS = /[\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;
const CONTROLS = /[\u0000-\u001F\u007F-\u009F]/g;
const FINISHED_LANE = new Set(["done", "failed", "stopped", "dropped"]);

const STATE_WORDS = {
  queued: "Queued", running: "Running", verifying: "Verifying", fixing: "Fixing", done: "Done",
  needs_you: "Needs you", failed: "Failed", stopped: "Stopped", dropped: "Dropped",
};
const REASONS = {
  waiting_slot: "Waiting for a free agent slot", waiting_dependency: "Waiting for another lane", approval_needed: "Approval needed",
  budget_reached: "Budget reached", usage_limit: "Usage limit reached", fix_rounds_exhausted: "Fix rounds used up",
  merge_conflict: "Merge conflict", integration_failed: "Integration check failed", security_block: "Blocked by the security scan",
  checks_failed: "Checks failed", stopped_by_user: "Stopped by you", paused_by_user: "Paused by you", crashed: "The worker crashed",
};

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

/** A text of a run file made safe to show: no hidden marks or control characters, cut to `limit`. */
export function cleanText(value, limit) {
  if (typeof value !== "string") return "";
  return value.replace(MARKS, "").replace(CONTROLS, " ").replace(/\s+/g, " ").trim().slice(0, limit);
}
const textOrNull = (value, limit) => (typeof value === "string" ? cleanText(value, limit) : null);

function lane(raw) {
  const out = {
    ...raw,
    lane_id: cleanText(raw.lane_id, 64), phase_id: cleanText(raw.phase_id, 64), item_id: textOrNull(raw.item_id, 64),
    label: cleanText(raw.label, 64), step: cleanText(raw.step, 120), transcript_ref: textOrNull(raw.transcript_ref, 160),
  };
  if (typeof raw.reason_code === "string") out.reason_code = cleanText(raw.reason_code, 64);
  else delete out.reason_code;
  if ("last_finding_ref" in raw) out.last_finding_ref = cleanText(raw.last_finding_ref, 160);
  const p = raw.progress;
  out.progress = raw.state === "failed" ? 0 : Number.isFinite(p) && p >= 0 && p <= 1 ? p : raw.state === "done" ? 1 : 0;
  return out;
}

/** The run snapshot of a state text, or null when it is not one. */
export function readRunSnapshot(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.v !== 1 || typeof value.run_id !== "string" || !RUN_ID.test(value.run_id)) return null;
  if (!Array.isArray(value.lanes) || !Array.isArray(value.phases) || !isObject(value.run) || !isObject(value.caps) || !isObject(value.run.usage)) return null;
  const out = {
    ...value,
    name: cleanText(value.name, 80), description: cleanText(value.description, 160), task_id: cleanText(value.task_id, 64), mode: cleanText(value.mode, 16),
    phases: value.phases.filter(isObject).map((p) => ({ ...p, phase_id: cleanText(p.phase_id, 64), title: cleanText(p.title, 80), state: cleanText(p.state, 16) })),
    lanes: value.lanes.filter(isObject).map(lane),
    caps: { ...value.caps },
    run: { ...value.run },
  };
  if (isObject(value.split)) out.split = { ...value.split, reason_code: cleanText(value.split.reason_code, 64), decision_ref: textOrNull(value.split.decision_ref, 160) };
  if (typeof value.caps.denied_reason === "string") out.caps.denied_reason = cleanText(value.caps.denied_reason, 160);
  else delete out.caps.denied_reason;
  if (typeof value.run.reason_code === "string") out.run.reason_code = cleanText(value.run.reason_code, 64);
  else delete out.run.reason_code;
  return out;
}

/** The run list entries of `par_runs_read` that hold a valid snapshot. */
export function readRunList(answer, cwd) {
  const runs = Array.isArray(answer?.runs) ? answer.runs : [];
  return runs.flatMap((entry) => {
    const snapshot = typeof entry?.state === "string" ? readRunSnapshot(entry.state) : null;
    if (!snapshot) return [];
    const run = { cwd, snapshot };
    if (entry.resumable === true) run.resumable = true;
    if (entry.resume_in_terminal === true) run.resumeInTerminal = true;
    return [run];
  });
}

export const reasonText = (code) => REASONS[code] ?? String(code ?? "").replace(/_/g, " ");
export const isFinishedLane = (l) => FINISHED_LANE.has(l.state);

export function laneStateText(l) {
  if (l.state === "fixing" && l.round) return `Fixing (round ${l.round})`;
  if (l.state === "needs_you" && l.reason_code === "paused_by_user") return "Paused";
  return STATE_WORDS[l.state] ?? l.state;
}

/** The runs of a folder, polled while the caller is shown (`on`). */
export function useParallelRuns(cwd, on = true) {
  // The folder's last list stays while the caller is hidden; a failed read is no runs.
  const read = useRead(on && cwd, () => readRuns(cwd).then((runs) => ({ cwd, runs }), () => ({ cwd, runs: [] })), { every: POLL_MS, hold: true });
  return read.value?.cwd === cwd ? read.value.runs : NO_RUNS;
}

const NO_RUNS = [];

/** The folder's runs, checked and cleaned. */
export const readRuns = (cwd) => callCommand("par_runs_read", { cwd, runId: null }).then((answer) => readRunList(answer, cwd));
