// Small project helpers the start paths and many views share: ids, names, paths and the project list.
import { refreshGuide } from "../account/guideStore.js";
import { callCommand } from "../bridge/index.js";

export function folderName(folder) {
  const parts = String(folder ?? "").replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || "default";
}

export function folderLabel(folder) {
  const text = String(folder ?? "");
  const parts = text.replace(/[\\/]+$/, "").split(/[\\/]/);
  return parts[parts.length - 1] || text || "unknown";
}

/** A stable id of a project folder: its cleaned name and a hash of the whole path. */
export function projectIdFor(folder) {
  const text = String(folder ?? "");
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  const name = folderName(text).replace(/[^A-Za-z0-9_-]/g, "").slice(0, 24) || "proj";
  return name + "-" + (h >>> 0).toString(36);
}

export function normalizePath(path) {
  let text = String(path ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  if (/^[A-Za-z]:(?:\/|$)/.test(text) || /^\/\/[^/]/.test(text)) {
    text = text.toLowerCase();
    if (/^[a-z]:$/.test(text)) text += "/";
  }
  return text;
}

export function isInsideFolder(path, folder) {
  const base = normalizePath(folder);
  if (!base) return true;
  const own = normalizePath(path);
  return own === base || own.startsWith(base + "/");
}

/** The folder name as a lower-case slug: safe in file names and keys. */
export function projectSlug(folder) {
  const slug = folderName(folder).trim().replace(/[^A-Za-z0-9._-]+/g, "-").replace(/^[-._]+|[-._]+$/g, "").slice(0, 64);
  return (slug || "default").toLowerCase();
}

export function isRepoUrl(text) {
  const value = String(text ?? "").trim();
  return value.startsWith("git@") || /^(?:https?|ssh|git):\/\//.test(value);
}

/** The projects with the most recently updated first. */
export function projectsByUpdated(projects) {
  return [...(projects ?? [])].sort((a, b) => (Number(b?.updated) || 0) - (Number(a?.updated) || 0));
}

/** The project folder a history entry belongs to. */
export const sessionFolder = (entry) => entry?.project || entry?.cwd || "";

const SCRATCH_STARTS = ["/tmp/", "/private/tmp/", "/private/var/folders/", "/var/folders/"];
const SCRATCH_PARTS = ["/.nestrel/", "-benchmark/builds/", "/benchmarks/", "/node_modules/"];

/** Throwaway folders (temporary, benchmark and package folders) stay out of history and recents. */
export function isScratchFolder(path) {
  if (!path) return false;
  const text = String(path).replace(/\/+$/, "") + "/";
  return SCRATCH_STARTS.some((s) => text.startsWith(s)) || SCRATCH_PARTS.some((s) => text.includes(s));
}

const CONTINUABLE_MS = 12 * 3600 * 1000;

/** Another tool's most recent session, while it is recent enough to pick up again; else null. */
export function recentContinuable(sessions, now = Date.now()) {
  const dated = (Array.isArray(sessions) ? sessions : []).filter((s) => s && Number.isFinite(s.updated_ms));
  if (!dated.length) return null;
  const latest = dated.reduce((a, b) => (b.updated_ms > a.updated_ms ? b : a));
  return now - latest.updated_ms <= CONTINUABLE_MS ? latest : null;
}

/** An answer sent as a value or as JSON text, read as a value; unreadable text is undefined. */
function answerValue(value) {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value);
  } catch {
    return undefined;
  }
}

/** An object answer, sent as a value or as JSON text; anything else is null. */
export function parseRecord(value) {
  const parsed = answerValue(value);
  return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : null;
}

/** A list answer, sent as a value or as JSON text; anything else is no list. */
export function parseList(value) {
  const parsed = answerValue(value);
  return Array.isArray(parsed) ? parsed : [];
}

/**
 * The registered projects, the one read of the list: each stored record as it is, its name the one
 * stored (the setup's Name), else its folder's name. A failure reads as none.
 */
const readProjectList = () => callCommand("list_projects", {}).then(parseList);

export async function loadProjects() {
  try {
    return (await readProjectList())
      .filter((p) => p && typeof p === "object")
      .map((p) => ({ ...p, name: typeof p.name === "string" && p.name.trim() ? p.name : folderName(p.local_path) }));
  } catch {
    return [];
  }
}

/**
 * Stores a project record; answers the record as stored, else the one sent. With `base`, the record
 * as the caller read it, the back end changes only the fields that differ from it, so a newer value
 * another save stored meanwhile stays.
 */
export async function saveProject(record, base = undefined) {
  const args = base ? { project: record, base } : { project: record };
  return parseRecord(await callCommand("save_project", args)) ?? record;
}

export function newProjectRecord(folder, repoUrl = null) {
  return {
    id: projectIdFor(folder), name: folderName(folder), repo_url: repoUrl ?? null, local_path: folder,
    deploy_target: null, setup_commands: [], secret_names: [], created: 0, updated: 0,
  };
}

/** The folder's project record, stored first when it is not registered yet. */
export async function ensureProject(folder, repoUrl = null, known = null) {
  const id = projectIdFor(folder);
  const list = known ?? (await loadProjects());
  const found = list.find((p) => p.id === id);
  if (found) {
    refreshGuide();
    return found;
  }
  const record = newProjectRecord(folder, repoUrl);
  let stored = record;
  try {
    stored = await saveProject(record);
  } catch {
    stored = record;
  }
  refreshGuide();
  return stored;
}
