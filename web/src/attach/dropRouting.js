// Files dropped onto the window arrive from the shell as paths with a point, not as DOM events on
// an element; one listener for the whole window hands them to the tray under that point.
import { onFilesDropped } from "../bridge/index.js";
import { pathBaseName } from "./attachments.js";

/** @type {Map<string, (paths: string[]) => void>} */
const trays = new Map();
let lastFocused = null;
/** @type {Promise<() => void> | null} */
let listening = null;
/** Names of files the shell handed over, with the time, so the same drop seen by the DOM is not taken twice. */
let recentNames = { names: new Set(), at: 0 };

export const SAME_DROP_MS = 1500;

/** The id of the tray under a drop point given in device pixels, or null. */
export function trayUnderPoint(position, doc = globalThis.document, ratio = globalThis.devicePixelRatio) {
  if (!position || position.x < 0 || position.y < 0 || typeof doc?.elementFromPoint !== "function") return null;
  const scale = ratio > 0 ? ratio : 1;
  const element = doc.elementFromPoint(position.x / scale, position.y / scale);
  const target = element?.closest?.("[data-attach-target]");
  return target ? target.getAttribute("data-attach-target") : null;
}

/** Hands dropped paths to the tray under the point, else to the tray whose field last had focus. */
export function routeDroppedPaths(paths, position) {
  const under = trayUnderPoint(position);
  const id = under && trays.has(under) ? under : lastFocused;
  const add = id ? trays.get(id) : undefined;
  if (!add) return;
  recentNames = { names: new Set(paths.map(pathBaseName)), at: Date.now() };
  add(paths);
}

/** Whether a file of this name just came in through the shell's drop (the DOM sees the same drop). */
export function droppedByShellJustNow(name) {
  return Date.now() - recentNames.at <= SAME_DROP_MS && recentNames.names.has(name);
}

/** Marks the tray whose field has the focus now. */
export function noteTrayFocus(id) {
  lastFocused = id;
}

/**
 * Puts a tray on the routing table; the window-wide listener exists while any tray does.
 * @returns {() => void} takes the tray off again
 */
export function registerTray(id, addPaths) {
  trays.set(id, addPaths);
  if (!listening) listening = onFilesDropped(routeDroppedPaths);
  return () => {
    if (trays.get(id) !== addPaths) return;
    trays.delete(id);
    if (lastFocused === id) lastFocused = null;
    if (trays.size > 0 || !listening) return;
    const stop = listening;
    listening = null;
    stop.then((unsubscribe) => unsubscribe());
  };
}
