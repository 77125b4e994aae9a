// The short rows the sidebar and Mission Control count and order: one per live task.
import { attentionGroup, chatTail, taskAttention } from "../tasks/attention.js";
import { progressLabel } from "../tasks/plan.js";
import { folderLabel } from "../tasks/projects.js";
import { checksStore } from "../tasks/checksStore.js";
import { taskChecks } from "../tasks/lanes.js";
import { taskLanes } from "../tasks/stageOutcome.js";
import { taskStatusMark } from "../tasks/statusMark.js";
import { nowLabel } from "../taskpanel/planBoard.js";

const RANKS = {
  approval: 0, decision: 0,
  "your-turn": 1, paused: 1, elsewhere: 1,
  running: 2, idle: 2, asked: 2, suggest: 2, queued: 2,
  done: 3, failed: 3, stopped: 3,
};
const NO_QUALITY = () => null;

/** The plan's progress as a percentage and its one-line label, or null without plan items. */
function progressOf(task) {
  const progress = task.chat?.work?.progress;
  return progress && progress.total > 0 ? { pct: progress.pct, label: progressLabel(progress) } : null;
}

/** The progress ring of a task: its board's percentage, the piece being worked on and whether it waits on the user. */
export function taskRing(task, checks = []) {
  const board = taskLanes(task, checks);
  if (!board.total) return null;
  const now = nowLabel(board);
  return { pct: board.pct, now, waits: board.needsYou && Boolean(board.now) };
}

/**
 * The row of one task, with its workspace's quality report (or null) and the runs of its checks as
 * the window's checks store holds them.
 */
export function taskSummaryRow(task, quality = null, runs = checksStore.get(task.id).runs) {
  const attention = taskAttention(task);
  const status = attentionGroup(attention);
  const mark = taskStatusMark(task, { attention, quality: quality ?? undefined });
  const ended = task.exitCode !== null && task.exitCode !== undefined;
  return {
    id: task.id,
    title: task.prompt || "task",
    project: folderLabel(task.cwd),
    status,
    statusLabel: mark.tileLabel,
    mark: { tone: mark.tone, label: mark.tileLabel, verification: mark.verification },
    attention,
    tail: chatTail(task.chat, 6),
    canReply: !ended && !task.stale && !["approval", "decision", "stopped", "paused"].includes(attention.kind),
    canStop: !ended,
    canResume: attention.kind === "paused",
    progress: progressOf(task),
    ring: taskRing(task, taskChecks(runs, task.chat?.work?.changeRev ?? 0, quality)),
    quality: mark.chip,
    verification: mark.verification,
    dot: mark.tone,
    since: task.activeAt ?? null,
    rank: RANKS[attention.kind] ?? 2,
  };
}

// A row is built again only when its task (a new record after every change), its quality report or
// its checks' runs change, so a busy agent's lines rebuild one row, not all of them.
const rows = new WeakMap();

function cachedRow(task, quality) {
  const runs = checksStore.get(task.id).runs;
  const was = rows.get(task);
  if (was && was.quality === quality && was.runs === runs) return was.row;
  const row = taskSummaryRow(task, quality, runs);
  rows.set(task, { quality, runs, row });
  return row;
}

/**
 * The rows of the live tasks, what needs the user first and otherwise in the engine's order;
 * `qualityOf(workspace)` gives a workspace's quality report, or null.
 */
export function taskSummaries(tasks, qualityOf = NO_QUALITY) {
  const list = tasks.map((task) => cachedRow(task, qualityOf(task.workspace) ?? null));
  // A stable sort keeps the engine's order within a rank.
  return list.sort((a, b) => a.rank - b.rank);
}

export function runningSummary(rows) {
  const live = rows.filter((r) => r.canStop);
  const count = (test) => live.filter(test).length;
  const parts = [];
  const running = count((r) => r.attention.kind === "running");
  const needs = count((r) => r.status === "needs-you");
  const queued = count((r) => r.attention.kind === "queued");
  const ready = count((r) => r.status === "done");
  if (running) parts.push(running + " running");
  if (needs) parts.push(needs + (needs === 1 ? " needs you" : " need you"));
  if (queued) parts.push(queued + " queued");
  if (ready) parts.push(ready + " ready");
  return parts.length ? parts.join(" · ") : "Nothing running";
}
