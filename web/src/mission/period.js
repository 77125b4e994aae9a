// The period summary of Mission Control: which time window is chosen, what the tasks and the usage
// records inside it add up to, and how its numbers are written.
import { taskAttention, UNKNOWN_COST } from "../tasks/attention.js";

export const PERIODS = [
  ["1h", "Last Hour"],
  ["24h", "Last 24h"],
  ["7d", "Last 7 Days"],
  ["custom", "Custom"],
];
const SPANS = { "1h": 3_600_000, "24h": 86_400_000, "7d": 604_800_000 };

/** A local date-time input's value as milliseconds; a value that is no date counts as now. */
function inputTime(value, now) {
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? ms : now;
}

/**
 * The window of a period: the last hour, day or week up to now; for "custom" the span between the
 * two inputs in either order, or the present instant alone while either is empty.
 */
export function periodWindow(period, { from = "", to = "" } = {}, now = Date.now()) {
  if (period !== "custom") return { startMs: now - (SPANS[period] ?? SPANS["24h"]), endMs: now };
  if (!from || !to) return { startMs: now, endMs: now };
  const a = inputTime(from, now);
  const b = inputTime(to, now);
  return { startMs: Math.min(a, b), endMs: Math.max(a, b) };
}

/** What the tasks and usage records inside the window add up to. */
export function periodMetrics(tasks, usage, { startMs, endMs }) {
  const inside = (ms) => ms >= startMs && ms <= endMs;
  const counted = tasks.filter((t) => inside(t.activeAt ?? 0));
  let completedTasks = 0;
  let erroredTasks = 0;
  let inFlightTasks = 0;
  for (const task of counted) {
    const kind = taskAttention(task).kind;
    if (kind === "done") completedTasks += 1;
    if (kind === "failed") erroredTasks += 1;
    const ended = task.exitCode !== null && task.exitCode !== undefined;
    if (!ended && kind !== "done" && kind !== "failed") inFlightTasks += 1;
  }
  const records = usage.filter((r) => inside(r.timestamp));
  let promptTokens = 0;
  let completionTokens = 0;
  let costUsd = null;
  const models = new Map();
  const projects = new Set();
  for (const r of records) {
    promptTokens += r.promptTokens ?? 0;
    completionTokens += r.completionTokens ?? 0;
    if (typeof r.costUsd === "number" && Number.isFinite(r.costUsd)) costUsd = (costUsd ?? 0) + r.costUsd;
    const model = models.get(r.model) ?? { model: r.model, calls: 0, tokens: 0 };
    model.calls += 1;
    model.tokens += (r.promptTokens ?? 0) + (r.completionTokens ?? 0);
    models.set(r.model, model);
    if (r.project) projects.add(r.project);
  }
  return {
    startMs, endMs,
    totalTasks: counted.length, completedTasks, erroredTasks, inFlightTasks,
    errorRate: counted.length ? erroredTasks / counted.length : 0,
    promptTokens, completionTokens, totalTokens: promptTokens + completionTokens,
    // Null when no record of the window carries a cost: nothing was measured, which is not $0.
    costUsd,
    models: [...models.values()].sort((a, b) => b.tokens - a.tokens),
    projects: [...projects],
  };
}

/** A token count: millions or thousands with one decimal, else the number itself. */
export function tokenText(n) {
  if (n >= 1_000_000) return (n / 1_000_000).toFixed(1) + "M";
  if (n >= 1_000) return (n / 1_000).toFixed(1) + "k";
  return String(n);
}

/** The estimated cost of the window, or the words for a cost no one measured. */
export const periodCostText = (costUsd) => (costUsd === null ? UNKNOWN_COST : "$" + costUsd.toFixed(2));
