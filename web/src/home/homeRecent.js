// The recent list of one project: its live tasks and its history, what needs the user first.
import { attentionGroup, taskAttention } from "../tasks/attention.js";
import { isInsideFolder } from "../tasks/projects.js";
import { promptTitle } from "../tasks/promptTitle.js";
import { groupStatusMark, recordedGroup, taskStatusMark } from "../tasks/statusMark.js";
import { historyHidden, remappedFolder } from "../sidebar/recentItems.js";

const ACTIVE = new Set(["running", "needs-you"]);

const hasExit = (task) => task.exitCode !== null && task.exitCode !== undefined;
const millis = (at) => (Number.isFinite(at) && at > 0 ? (at < 1e12 ? at * 1000 : at) : 0);

function sessionIds(task) {
  return [task.session, task.chat?.session].filter((id) => typeof id === "string" && id);
}

function liveStatus(task, attention) {
  if (task.startFailed && hasExit(task)) return "failed";
  if (attention.kind === "stopped" || task.stale === "quit") return "stopped";
  return attentionGroup(attention);
}

function liveItem(task, updatedBySession) {
  const attention = taskAttention(task);
  const status = liveStatus(task, attention);
  let when = null;
  if (!ACTIVE.has(status)) {
    const latest = Math.max(millis(task.paused?.at), task.activeAt ?? 0, ...sessionIds(task).map((id) => updatedBySession.get(id) ?? 0));
    when = latest || null;
  }
  return { key: "live:" + task.id, kind: "live", source: "live", id: task.id, title: promptTitle(task.prompt).trim() || "task", status, mark: taskStatusMark(task, { attention }), when };
}

/** The project's history entries (those hidden kept out unless `withHidden`), after the user's remaps. */
function projectEntries(project, history, prefs, withHidden) {
  return (history ?? []).filter((entry) => {
    if (!withHidden && historyHidden(entry, prefs)) return false;
    const folder = remappedFolder(entry.real_project, prefs.historyRemap) ?? entry.real_project;
    return Boolean(folder) && isInsideFolder(folder, project);
  });
}

function build(project, tasks, history, prefs, withHidden) {
  const live = tasks.filter((t) => isInsideFolder(t.cwd, project));
  const updatedBySession = new Map((history ?? []).map((e) => [e.id, Number(e.updated_ms) || 0]));
  const liveItems = live.map((t) => liveItem(t, updatedBySession));
  const taken = new Set(live.flatMap((t) => [t.id, ...sessionIds(t)]));
  const historyItems = projectEntries(project, history, prefs, withHidden)
    .filter((e) => !taken.has(e.id))
    .map((e) => ({
      key: e.key, kind: "history", source: e.source, id: e.id,
      title: String(e.title ?? "").trim() || "(untitled)",
      status: recordedGroup(e.status),
      mark: groupStatusMark(recordedGroup(e.status)),
      when: Number.isFinite(e.updated_ms) ? e.updated_ms : null,
    }));
  const all = [...liveItems, ...historyItems];
  const first = all.filter((i) => ACTIVE.has(i.status));
  const rest = all.filter((i) => !ACTIVE.has(i.status)).sort((a, b) => (b.when ?? -1) - (a.when ?? -1));
  return [...first, ...rest];
}

/**
 * @param {string} project  the project folder; empty contains everything
 * @param {object[]} tasks  the engine's live tasks
 * @param {object[] | null} history  the merged history, null while loading
 * @param {{hiddenHistory?: string[], historyRemap?: object}} prefs
 */
export function projectRecentItems(project, tasks, history, prefs = {}) {
  return build(project, tasks, history, prefs, false);
}

/** Why the project's recent list is empty: null while loading or when it is not. */
export function projectRecentEmptyCause(project, tasks, history, prefs = {}) {
  if (history === null || history === undefined) return null;
  if (build(project, tasks, history, prefs, false).length) return null;
  const count = build(project, tasks, history, prefs, true).length;
  return count ? { cause: "hidden", count } : { cause: "first-use" };
}

/** The project's first history entry when none of them has a folder that still exists or a new home. */
export function projectMovedEntry(project, history, prefs = {}) {
  const entries = (history ?? []).filter((e) => e.real_project && !historyHidden(e, prefs) && isInsideFolder(remappedFolder(e.real_project, prefs.historyRemap) ?? e.real_project, project));
  if (!entries.length) return null;
  const found = entries.some((e) => e.folder_exists === true || remappedFolder(e.real_project, prefs.historyRemap) !== null);
  return found ? null : entries[0];
}

function localMidnight(t) {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

const EARLIEST = Date.UTC(2000, 0, 1);
const DAY = 86400000;

export function homeRelativeWhen(when, now, nullIsNow) {
  if (when === null || when === undefined) return nullIsNow ? "now" : "";
  if (typeof when !== "number" || !Number.isFinite(when) || when < EARLIEST || when > now + DAY) return "";
  const diff = now - when;
  if (diff < 60000) return "just now";
  if (diff < 3600000) return Math.floor(diff / 60000) + "m ago";
  const days = Math.round((localMidnight(now) - localMidnight(when)) / DAY);
  if (days <= 0) return Math.floor(diff / 3600000) + "h ago";
  return days === 1 ? "yesterday" : days + "d ago";
}
