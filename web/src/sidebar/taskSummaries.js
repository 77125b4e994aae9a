// The short rows the sidebar and Mission Control count and order: one per live task.
import { attentionGroup, chatTail, taskAttention } from "../tasks/attention.js";
import { folderLabel } from "../tasks/projects.js";
import { taskStatusMark } from "../tasks/statusMark.js";

const RANKS = {
  approval: 0, decision: 0,
  "your-turn": 1, paused: 1, elsewhere: 1,
  running: 2, idle: 2, asked: 2, suggest: 2, queued: 2,
  done: 3, failed: 3, stopped: 3,
};
export function taskSummaries(tasks) {
  const rows = tasks.map((task, order) => {
    const attention = taskAttention(task);
    const status = attentionGroup(attention);
    const mark = taskStatusMark(task, { attention });
    const ended = task.exitCode !== null && task.exitCode !== undefined;
    return {
      id: task.id,
      title: task.prompt || "task",
      project: folderLabel(task.cwd),
      status,
      statusLabel: mark.label,
      mark,
      attention,
      tail: chatTail(task.chat, 6),
      canReply: !ended && !task.stale && !["approval", "decision", "stopped", "paused"].includes(attention.kind),
      canStop: !ended,
      canResume: attention.kind === "paused",
      dot: mark.tone,
      since: task.activeAt ?? null,
      order,
      rank: RANKS[attention.kind] ?? 2,
    };
  });
  return rows.sort((a, b) => a.rank - b.rank || a.order - b.order);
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
