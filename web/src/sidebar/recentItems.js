// Recent work across every project: the live tasks first, then the history newest first.
import { attentionGroup, attentionLabel, taskAttention } from "../tasks/attention.js";
import { folderLabel, isScratchFolder, normalizePath } from "../tasks/projects.js";
import { groupStatusMark, recordedGroup, taskStatusMark } from "../tasks/statusMark.js";

/** The folder a recorded project moved to, by the user's remaps (keys compared normalised), else null. */
export function remappedFolder(recorded, remap) {
  if (!recorded || !remap || typeof remap !== "object") return null;
  if (typeof remap[recorded] === "string" && remap[recorded]) return remap[recorded];
  const want = normalizePath(recorded);
  const key = Object.keys(remap).find((k) => normalizePath(k) === want && typeof remap[k] === "string" && remap[k]);
  return key === undefined ? null : remap[key];
}

/** Hidden by the user, or recorded in a throwaway folder. */
export function historyHidden(entry, prefs) {
  const hidden = Array.isArray(prefs?.hiddenHistory) ? prefs.hiddenHistory : [];
  return hidden.includes(entry.key) || isScratchFolder(entry.real_project);
}

/**
 * The history entries the recent list may show, newest first: not hidden, not in a throwaway folder
 * and not in a folder that is gone (unless the user located it). The live tasks do not change it, so
 * a caller can keep it for the history and the two preferences while the tasks change.
 */
export function recentHistory(history, { hidden = [], remap = {} } = {}) {
  const hiddenKeys = new Set(Array.isArray(hidden) ? hidden : []);
  return (history ?? [])
    .filter((e) => !hiddenKeys.has(e.key) && !isScratchFolder(e.real_project))
    .filter((e) => !(e.real_project && e.folder_exists === false && remappedFolder(e.real_project, remap) === null))
    .sort((a, b) => (Number(b.updated_ms) || 0) - (Number(a.updated_ms) || 0));
}

/**
 * The recent list from the live tasks and the entries `recentHistory` answers: every live task
 * first, then the entries of other sessions, each session once, cut to `limit`. Only the rows kept
 * are made, however long the history.
 */
export function recentFrom(tasks, entries, limit = 8) {
  const liveIds = new Set(tasks.map((t) => t.id));
  const live = tasks.slice(0, limit).map((t) => {
    const attention = taskAttention(t);
    const status = attentionGroup(attention);
    const item = { key: "live:" + t.id, kind: "live", source: "live", id: t.id, title: t.prompt || "task", project: folderLabel(t.cwd), status, mark: taskStatusMark(t, { attention }) };
    if (status === "needs-you") item.detail = attentionLabel(attention);
    return item;
  });
  const past = [];
  const seen = new Set();
  for (const e of entries) {
    if (live.length + past.length >= limit) break;
    if (liveIds.has(e.id) || seen.has(e.id)) continue;
    seen.add(e.id);
    const status = recordedGroup(e.status);
    past.push({
      key: e.key, kind: "history", source: e.source, id: e.id,
      title: String(e.title ?? "").trim() || "(untitled)",
      project: folderLabel(e.project),
      status,
      mark: groupStatusMark(status),
    });
  }
  return [...live, ...past];
}

/**
 * @param {object[]} tasks  the engine's live tasks
 * @param {object[] | null} history  the merged history, null while loading
 * @param {{hidden?: string[], remap?: object, limit?: number}} [options]
 */
export function recentItems(tasks, history, { hidden = [], remap = {}, limit = 8 } = {}) {
  return recentFrom(tasks, recentHistory(history, { hidden, remap }), limit);
}
