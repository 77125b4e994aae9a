// What the History page makes of the merged session list: a row per entry with the folder it is
// filed under, whether it is hidden or its folder is missing, and the rows grouped by folder.
import { remappedFolder } from "../sidebar/recentItems.js";
import { isScratchFolder } from "../tasks/projects.js";

export const SOURCE_LABELS = { nestrel: "Vemra", claude: "Claude Code", codex: "Codex" };

export const HISTORY_ACTIONS = {
  continue: "Continue",
  "continue-in-nestrel": "Continue in Vemra",
  fork: "Fork",
  hide: "Hide",
  unhide: "Unhide",
  trash: "Move to Trash",
};

export const OTHER_GROUP = "Other";

export const sourceLabel = (source) => SOURCE_LABELS[source] ?? String(source ?? "");

const lastSegment = (path) => String(path ?? "").split(/[\\/]/).filter(Boolean).pop() ?? "";

/**
 * A maker of rows under the user's hidden list and folder remaps: what it needs of them is read once,
 * so that the rows of a long history cost little each.
 */
function rowMaker(hiddenHistory, historyRemap) {
  const hiddenKeys = new Set(Array.isArray(hiddenHistory) ? hiddenHistory : []);
  const remap = historyRemap && typeof historyRemap === "object" && Object.keys(historyRemap).length ? historyRemap : null;
  return (item) => {
    const remapped = remap ? remappedFolder(item.real_project, remap) : null;
    const folder = remapped ?? (item.real_project || "");
    const display = remapped ?? (item.project || "");
    const missing = Boolean(item.real_project) && remapped === null && item.folder_exists === false;
    const scratch = isScratchFolder(item.real_project);
    const hidden = scratch || hiddenKeys.has(item.key);
    // Filed under its folder's group, else under "Other".
    const filed = Boolean(folder) && !missing && !(remapped === null ? scratch : isScratchFolder(folder));
    return { item, folder, display, missing, hidden, remapped: remapped !== null, filed };
  };
}

/** The row of one entry under the user's hidden list and folder remaps. */
export function historyRow(item, prefs) {
  return rowMaker(prefs?.hiddenHistory, prefs?.historyRemap)(item);
}

const newestFirst = (a, b) => (Number(b.item.updated_ms) || 0) - (Number(a.item.updated_ms) || 0);

/**
 * Every entry's row, newest first, with the hidden rows' count and those of them that are the
 * program's own (which can go to the trash): built once for a change of the entries or of the two
 * preferences, not for each key typed into the filter. `earlier` is an answer of this function
 * under the same two preferences: the rows of entries it already holds are taken from it, so an
 * older page laid into a long history makes rows for the new entries only.
 */
export function historyRows(items, hiddenHistory, historyRemap, earlier = null) {
  const make = rowMaker(hiddenHistory, historyRemap);
  const known = earlier?.rows?.length ? new Map(earlier.rows.map((row) => [row.item, row])) : null;
  const rows = (items ?? []).map((item) => known?.get(item) ?? make(item)).sort(newestFirst);
  const hiddenRows = rows.filter((r) => r.hidden);
  return { rows, hiddenCount: hiddenRows.length, clearable: hiddenRows.filter((r) => r.item.source === "nestrel").map((r) => r.item) };
}

// What the filter matches in a row, lower-cased the first time a filter asks for it.
const matchText = (row) => (row.match ??= `${row.item.title ?? ""} ${row.display} ${sourceLabel(row.item.source)}`.toLowerCase());

/**
 * The groups to show of the rows (as `historyRows` answers them) for a filter: newest group first
 * and "Other" last.
 */
export function groupHistory(built, filter = "", showHidden = false) {
  const want = String(filter ?? "").trim().toLowerCase();
  const groups = new Map();
  let other = null;
  for (const row of built.rows) {
    if (row.hidden && !showHidden) continue;
    if (want && !matchText(row).includes(want)) continue;
    if (!row.filed) {
      other ??= { key: OTHER_GROUP, label: OTHER_GROUP, rows: [] };
      other.rows.push(row);
      continue;
    }
    let group = groups.get(row.folder);
    if (!group) groups.set(row.folder, (group = { key: row.folder, label: lastSegment(row.display) || OTHER_GROUP, rows: [] }));
    group.rows.push(row);
  }
  const list = [...groups.values()];
  if (other) list.push(other);
  return { groups: list, hiddenCount: built.hiddenCount, clearable: built.clearable, total: built.rows.length };
}

/**
 * The page's view of the list: the groups to show, newest group first and "Other" last, and the
 * hidden rows' count and those of them that are the program's own (which can go to the trash).
 */
export function buildHistoryView(items, prefs, filter = "", showHidden = false) {
  return groupHistory(historyRows(items, prefs?.hiddenHistory, prefs?.historyRemap), filter, showHidden);
}

/** The groups as one flat list of headings and rows, for a virtualised list. */
export function flattenGroups(groups) {
  const out = [];
  for (const group of groups) {
    out.push({ kind: "group", key: "g:" + group.key, group });
    for (const row of group.rows) out.push({ kind: "row", key: "r:" + row.item.key, row, group });
  }
  return out;
}

/** The actions of an entry, in the order they are offered. External histories are never deleted. */
export function actionsOf(item, hidden) {
  const hide = hidden ? "unhide" : "hide";
  return item.source === "nestrel" ? ["continue", "fork", hide, "trash"] : ["continue-in-nestrel", "fork", hide];
}

/** Whether an action needs the entry's folder to be on this computer. */
export const needsFolder = (action) => action === "continue" || action === "continue-in-nestrel" || action === "fork";

/**
 * An older page laid into the loaded entries: one entry per key, the newer copy kept, newest first.
 */
export function mergeOlder(loaded, older) {
  const byKey = new Map();
  for (const item of [...(loaded ?? []), ...(older ?? [])]) {
    const was = byKey.get(item.key);
    if (!was || (Number(item.updated_ms) || 0) > (Number(was.updated_ms) || 0)) byKey.set(item.key, item);
  }
  return [...byKey.values()].sort((a, b) => (Number(b.updated_ms) || 0) - (Number(a.updated_ms) || 0));
}

/** Spend in US dollars: "—" when unknown, "<$0.01" for a sliver, else two decimals. */
export function formatCost(cost) {
  if (cost === null || cost === undefined || !Number.isFinite(Number(cost))) return "—";
  const n = Number(cost);
  if (n > 0 && n < 0.01) return "<$0.01";
  return "$" + n.toFixed(2);
}

const EARLIEST = Date.UTC(2000, 0, 1);
const DAY = 86_400_000;

/** "just now", "5m ago", "3h ago", "2d ago"; nothing for a time that cannot be right. */
export function timeAgo(ms, now = Date.now()) {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < EARLIEST || ms > now + DAY) return "";
  const seconds = Math.max(0, (now - ms) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return Math.floor(seconds / 60) + "m ago";
  if (seconds < 86_400) return Math.floor(seconds / 3600) + "h ago";
  return Math.floor(seconds / 86_400) + "d ago";
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const isUuid = (id) => UUID.test(String(id ?? ""));

/** The trash dialog's words for n own sessions, with the bin words of this platform. */
export function trashWords(n, words) {
  const many = n !== 1;
  const bin = words?.bin ?? "the Trash";
  const binAgain = words?.binAgain ?? bin;
  const them = many ? "them" : "it";
  return {
    title: `Move ${n} Vemra session${many ? "s" : ""} to the Trash?`,
    body: `${many ? "Their files move" : "Its file moves"} to ${bin}. Undo brings ${them} straight back for 10 seconds; after that, put ${them} back from ${binAgain}.`,
    note: "Claude Code and Codex history is never deleted by Vemra.",
  };
}

/** The undo offer's label after n sessions moved. */
export const trashedLabel = (n) => (n === 1 ? "Moved to Trash" : `Moved ${n} sessions to Trash`);
