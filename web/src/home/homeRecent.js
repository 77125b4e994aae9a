// The home screen's recent list for the active project: its live tasks, those needing attention first.
import { attentionGroup, taskAttention } from "../tasks/attention.js";
import { isInsideFolder } from "../tasks/projects.js";

export function projectRecentItems(folder, tasks) {
  const items = tasks.filter((t) => isInsideFolder(t.cwd, folder)).map((t) => {
    const attention = taskAttention(t);
    let status = attentionGroup(attention);
    if (t.startFailed && t.exitCode !== null && t.exitCode !== undefined) status = "failed";
    else if (attention.kind === "stopped" || t.stale === "quit") status = "stopped";
    const live = status === "running" || status === "needs-you";
    const pausedAt = t.paused?.at ? (t.paused.at < 1e12 ? t.paused.at * 1000 : t.paused.at) : 0;
    const latest = Math.max(pausedAt, t.activeAt ?? 0);
    return { key: "live:" + t.id, kind: "live", source: "live", id: t.id, title: t.prompt || "task", status, when: live ? null : latest || null };
  });
  const first = items.filter((i) => i.status === "running" || i.status === "needs-you");
  const rest = items.filter((i) => !first.includes(i)).sort((a, b) => (b.when ?? -1) - (a.when ?? -1));
  return [...first, ...rest];
}

export function homeRelativeWhen(when, now, nullIsNow) {
  if (when === null || when === undefined) return nullIsNow ? "now" : "";
  if (!Number.isFinite(when) || when < Date.UTC(2000, 0, 1) || when > now + 86400000) return "";
  const diff = now - when;
  if (diff < 60000) return "just now";
  if (diff < 3600000) return Math.floor(diff / 60000) + "m ago";
  const midnight = (t) => {
    const d = new Date(t);
    d.setHours(0, 0, 0, 0);
    return d.getTime();
  };
  const days = Math.round((midnight(now) - midnight(when)) / 86400000);
  if (days === 0) return Math.floor(diff / 3600000) + "h ago";
  return days === 1 ? "yesterday" : days + "d ago";
}
