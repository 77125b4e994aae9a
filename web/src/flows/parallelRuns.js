// The parallel runs of a project folder as the agent that owns them records them: the run list is
// read every two seconds while a view shows it, and what the cards and the background panel say of
// a run, a lane and the work going on beside them.
import { useRead } from "../bridge/useRead.js";
import { flowsApi } from "./flowsApi.js";

export { cleanText, readRunList, readRunSnapshot } from "./runSnapshot.js";

const POLL_MS = 2000;
const FINISHED_LANE = new Set(["done", "failed", "stopped", "dropped"]);
const PAUSABLE_LANE = new Set(["queued", "running", "verifying", "fixing"]);
// Runs whose lanes are tools or sub-agents of one agent take a lane's stop as a message to it.
const STOP_BY_MAIL = new Set(["tools_run_one_at_a_time", "parallel_subagents"]);

const STATE_WORDS = {
  queued: "Queued", running: "Running", verifying: "Verifying", fixing: "Fixing", done: "Done",
  needs_you: "Needs you", failed: "Failed", stopped: "Stopped", dropped: "Dropped",
};
export const LANE_GLYPHS = { queued: "□", running: "◉", verifying: "◐", fixing: "◑", done: "▣", needs_you: "!", failed: "×", stopped: "–" };
const REASONS = {
  waiting_slot: "Waiting for a free agent slot", waiting_dependency: "Waiting for another lane", approval_needed: "Approval needed",
  budget_reached: "Budget reached", usage_limit: "Usage limit reached", fix_rounds_exhausted: "Fix rounds used up",
  merge_conflict: "Merge conflict", integration_failed: "Integration check failed", security_block: "Blocked by the security scan",
  checks_failed: "Checks failed", stopped_by_user: "Stopped by you", paused_by_user: "Paused by you", crashed: "The worker crashed",
};

export const reasonText = (code) => REASONS[code] ?? String(code ?? "").replace(/_/g, " ");
export const isFinishedLane = (l) => FINISHED_LANE.has(l.state);
export const isPausedLane = (l) => l.state === "needs_you" && l.reason_code === "paused_by_user";
export const shownLanes = (snapshot) => snapshot.lanes.filter((l) => l.state !== "dropped");
export const unfinishedLanes = (snapshot) => snapshot.lanes.filter((l) => !isFinishedLane(l));

export const isActiveRun = (s) => s.run.state === "running" || s.run.state === "needs_you";
export const isHeldRun = (s) => s.run.state === "needs_you" && (s.run.reason_code === "paused_by_user" || s.run.reason_code === "budget_reached");
export const isControllableRun = (s) => isActiveRun(s) && !isHeldRun(s);
export const runName = (s) => s.name || s.run_id;
export const stopsLaneByMail = (s) => STOP_BY_MAIL.has(s.split?.reason_code);
/** Whether a lane of this run offers its pause (or resume) control now. */
export const canPauseLane = (s, l) => isControllableRun(s) && PAUSABLE_LANE.has(l.state);
export const canResumeLane = (s, l) => isControllableRun(s) && isPausedLane(l);
export const canStopLane = (s, l) => s.caps.can_stop_lane === true && !isFinishedLane(l);
export const canRaiseBudget = (s, l) => s.caps.can_raise_budget === true && l.state === "needs_you" && l.reason_code === "budget_reached";

export function laneStateText(l) {
  if (l.state === "fixing" && l.round) return `Fixing (round ${l.round})`;
  if (isPausedLane(l)) return "Paused";
  return STATE_WORDS[l.state] ?? l.state;
}

export function runStatusText(s) {
  const { state, reason_code: reason } = s.run;
  if (state === "needs_you" && reason === "paused_by_user") return "Paused by you";
  const word = STATE_WORDS[state] ?? String(state ?? "");
  return reason ? `${word} · ${reasonText(reason)}` : word;
}

/** "1 lane", "2 lanes": `word` with an "s" when the count is not one. */
export const counted = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;

const count = (v) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);

/** A duration in milliseconds as "{s}s", "{m}m {s}s" or "{h}h {m}m". */
export function formatDuration(ms) {
  const total = Math.floor(count(ms) / 1000);
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${total % 60}s`;
  return `${Math.floor(total / 3600)}h ${Math.floor((total % 3600) / 60)}m`;
}

function scaled(x, unit) {
  // One decimal under a hundred, none from there on; a ".0" is dropped.
  const shown = x >= 100 ? String(Math.round(x)) : String(Math.round(x * 10) / 10);
  return shown + unit;
}

/** A token count as "950", "1.5K", "120K" or "2M". */
export function formatTokens(n) {
  const v = Math.round(count(n));
  if (v < 1000) return String(v);
  if (v < 1_000_000) return scaled(v / 1000, "K");
  return scaled(v / 1_000_000, "M");
}

/** A cost in micro-dollars as "$1.25"; nothing measured is "cost unknown", never a made-up zero. */
export function formatCost(micros) {
  if (typeof micros !== "number" || !Number.isFinite(micros)) return "cost unknown";
  return "$" + (micros / 1_000_000).toFixed(2);
}

export const usageTokens = (usage) => count(usage?.tokens_in) + count(usage?.tokens_out);
const isSet = (v) => typeof v === "number" && Number.isFinite(v);
export const hasBudget = (budget) => isSet(budget?.cost_micros) || isSet(budget?.tokens);

/** What a run or a lane has spent, against its budget when it has one. */
export function spendText({ usage, budget, budget_pct: pct }) {
  const percent = isSet(pct) ? ` (${pct}%)` : "";
  if (isSet(budget?.cost_micros)) return `${formatCost(usage?.cost_micros)} of ${formatCost(budget.cost_micros)}${percent}`;
  if (isSet(budget?.tokens)) return `${formatTokens(usageTokens(usage))} of ${formatTokens(budget.tokens)} tokens${percent}`;
  return `${formatTokens(usageTokens(usage))} tokens · ${formatCost(usage?.cost_micros)}`;
}

/** A lane's spend against its budget; empty when it has none. */
export function laneBudgetText(l) {
  if (!hasBudget(l.budget)) return "";
  return spendText(l) + (l.budget_status === "warn" ? " · nearing the budget" : "");
}

export const runMeta = (s) => `Workflow · ${counted(count(s.run.agents), "agent")} · ${formatDuration(s.run.usage.elapsed_ms)}`;

/** The line at the top of a run's details. */
export function runDetailsLine(s) {
  const { usage, agents, budget } = s.run;
  const line = `${formatDuration(usage.elapsed_ms)} · ${count(agents)} agents · ${formatTokens(usageTokens(usage))} tokens · ${formatCost(usage.cost_micros)}`;
  return hasBudget(budget) ? `${line} · budget ${spendText(s.run)}` : line;
}

/** The badges of a run's item: how many lanes wait for the user, and how many the user paused. */
export function runBadges(s) {
  const paused = s.lanes.filter(isPausedLane).length;
  const needs = Math.max(0, count(s.run.needs_you) - paused);
  const out = [];
  if (needs > 0) out.push({ key: "needs", text: needs === 1 ? "1 needs you" : `${needs} need you` });
  if (paused > 0) out.push({ key: "paused", text: `${paused} paused` });
  return out;
}

const STOP_TAIL = " Work already merged stays on the run's integration branch; nothing lands on your branch.";

/** The question before a whole run stops. */
export function runStopText(s, withTask) {
  const n = unfinishedLanes(s).length;
  const lanes = n === 1 ? `${n} lane that has not finished stops now.` : `${n} lanes that have not finished stop now.`;
  return `Stop ${runName(s)}? ${lanes}${STOP_TAIL}${withTask ? " The task that started it stops too." : ""}`;
}

/** The question before one lane stops. */
export function laneStopText(s, l) {
  const n = unfinishedLanes(s).filter((o) => o.lane_id !== l.lane_id).length;
  const rest = n === 1 ? `The other ${n} unfinished lane carries on.` : `The other ${n} unfinished lanes carry on.`;
  return `Stop ${l.label}? Its worker stops now and its unmerged work is not merged. ${rest}`;
}

const QUESTION_ID = /^m-\d{1,16}-[0-9a-f]{8}$/;

/**
 * The lanes' open questions in a run's mailboxes: asked in the coordinator's box by a lane that
 * waits for the user and says so in its step, and not yet answered in that lane's own box.
 */
export function laneQuestions(boxes, s) {
  const asked = Array.isArray(boxes?.coordinator) ? boxes.coordinator : [];
  return asked.flatMap((m) => {
    if (!m || m.type !== "question" || typeof m.id !== "string" || !QUESTION_ID.test(m.id) || m.from?.kind !== "lane") return [];
    const l = s.lanes.find((x) => x.lane_id === m.from.id);
    if (!l || l.state !== "needs_you" || !l.step.startsWith(`asked ${m.id}:`)) return [];
    const own = Array.isArray(boxes[l.lane_id]) ? boxes[l.lane_id] : [];
    if (own.some((a) => a?.type === "answer" && a.reply_to === m.id)) return [];
    return [{ id: m.id, lane: l, text: typeof m.text === "string" ? m.text : "" }];
  });
}

const firstLine = (prompt) => String(prompt ?? "").split("\n").map((line) => line.trim()).find(Boolean)?.slice(0, 80) || "Task";

/**
 * What works in the background of a folder, agents first, then runs, then preview servers.
 * `agents` are the live tasks with their attention kind (`{task, kind}`), `runs` the folder's run
 * list and `servers` the page's running preview servers.
 */
export function backgroundItems({ agents, runs, servers }) {
  const agentItems = agents
    .filter(({ task, kind }) => !task.shell && (kind === "running" || kind === "approval" || kind === "decision"))
    .map(({ task, kind }) => ({
      kind: "agent", state: kind === "running" ? "working" : "waiting", key: task.id, title: firstLine(task.prompt),
      detail: kind === "running" ? "Agent · running" : "Agent · waiting for you", stop: { ok: true, taskId: task.id },
      open: { task: task.id },
    }));
  const agentIds = new Set(agentItems.map((i) => i.key));
  const liveIds = new Set(agents.map(({ task }) => task.id));
  const runItems = runs.filter((r) => isActiveRun(r.snapshot)).map((r) => {
    const s = r.snapshot;
    let stop;
    if (s.caps.can_stop_run === true) stop = agentIds.has(s.task_id) ? { ok: true, taskId: s.task_id } : { ok: true };
    else stop = { ok: false, why: s.caps.denied_reason || "Policy does not allow stopping this run." };
    const open = liveIds.has(s.task_id)
      ? { task: s.task_id }
      : { flow: { path: r.cwd, id: s.run_id }, file: `${r.cwd}/.nestrel/runs/${s.run_id}/events.jsonl` };
    return { kind: "run", state: "working", key: s.run_id, title: runName(s), detail: runMeta(s), stop, open, run: s, cwd: r.cwd, entry: r };
  });
  const serverItems = servers.map((sv) => ({
    kind: "server", state: "serving", key: sv.key, title: sv.label, detail: `Shell · ${sv.url}`, stop: { ok: true },
    ...(sv.taskId ? { open: { task: sv.taskId, tab: "preview" } } : {}),
  }));
  return [...agentItems, ...runItems, ...serverItems];
}

/** The background indicator's label, or "" when nothing works in the background. */
export function indicatorLabel(items) {
  const working = items.filter((i) => i.state === "working").length;
  const waiting = items.filter((i) => i.state === "waiting").length;
  const serving = items.filter((i) => i.state === "serving").length;
  const parts = [];
  if (working) parts.push(`${counted(working, "running task")}`);
  if (waiting) parts.push(`${waiting} waiting for you`);
  if (serving) parts.push(`${counted(serving, "dev server")}`);
  return parts.join(" · ");
}

/** The runs of a folder, polled while the caller is shown (`on`). */
export function useParallelRuns(cwd, on = true) {
  // The folder's last list stays while the caller is hidden; a failed read is no runs.
  const read = useRead(on && cwd, () => flowsApi.runs(cwd).then((runs) => ({ cwd, runs }), () => ({ cwd, runs: [] })), { every: POLL_MS, hold: true });
  return read.value?.cwd === cwd ? read.value.runs : NO_RUNS;
}

const NO_RUNS = [];
