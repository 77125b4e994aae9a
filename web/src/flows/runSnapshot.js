// A run's state as the agent that owns the run records it in the project, checked and cleaned
// before anything shows it: an entry that is not a valid snapshot is left out.

const RUN_ID = /^[a-z0-9-]{1,64}$/;
const MARKS = /[\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;
const CONTROLS = /[\u0000-\u001F\u007F-\u009F]/g;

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
