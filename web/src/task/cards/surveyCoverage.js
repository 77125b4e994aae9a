// The arithmetic of the survey coverage card: each area's bar of cells and which areas to show first.

export const CELL = { read: "■", search: "▒", none: "□" };
const ORDER = ["read", "search", "none"];
const BAR_CELLS = 12;

const stateOf = (file) => (file?.state === "read" || file?.state === "search" ? file.state : "none");

/**
 * The bar of an area: one cell per file for small areas; else twelve cells shared out by largest
 * remainder, so that every kind of file present keeps at least one cell where it can.
 * @returns {string[]} cells, each one of CELL's marks
 */
export function areaCells(files) {
  const states = (files ?? []).map(stateOf);
  if (states.length <= BAR_CELLS) return states.map((s) => CELL[s]);
  const counts = ORDER.map((kind) => states.filter((s) => s === kind).length);
  // Whole-number shares and remainders, so that equal remainders really tie.
  const cells = counts.map((c) => Math.floor((c * BAR_CELLS) / states.length));
  const remainder = counts.map((c) => (c * BAR_CELLS) % states.length);
  const left = BAR_CELLS - cells.reduce((a, b) => a + b, 0);
  const byRemainder = [0, 1, 2].sort((a, b) => remainder[b] - remainder[a] || a - b);
  for (const k of byRemainder.slice(0, left)) cells[k]++;
  for (let k = 0; k < ORDER.length; k++) {
    if (counts[k] === 0 || cells[k] > 0) continue;
    const most = cells.indexOf(Math.max(...cells));
    if (cells[most] > 1) {
      cells[most]--;
      cells[k]++;
    }
  }
  return ORDER.flatMap((kind, k) => Array(cells[k]).fill(CELL[kind]));
}

const STATUS_RANK = { gap: 0, partial: 1, covered: 2 };

/** The areas shown while the list is folded: the `limit` most in need, in their own order. */
export function pickAreas(areas, limit) {
  const ranked = areas.map((area, i) => ({ area, i })).sort((a, b) => (STATUS_RANK[a.area.status] ?? 3) - (STATUS_RANK[b.area.status] ?? 3) || a.i - b.i);
  return ranked.slice(0, limit).sort((a, b) => a.i - b.i).map((r) => r.area);
}

const fileName = (path) => String(path ?? "").split("/").filter(Boolean).pop() ?? "";

/** "not opened: a.js, b.js +3" for an area with unread files, else "". */
export function unopenedLine(files) {
  const unread = (files ?? []).filter((f) => stateOf(f) !== "read").map((f) => fileName(f.path));
  if (!unread.length) return "";
  return "not opened: " + unread.slice(0, 2).join(", ") + (unread.length > 2 ? " +" + (unread.length - 2) : "");
}

/** The card's warnings: unread hotspots, unvisited related files and the survey's own note. */
export function surveyNotes(report, info) {
  const notes = (report.hotspots ?? []).filter((h) => !h.read).map((h) => "hotspot not read: " + h.path);
  if (report.related?.length) notes.push("related, unvisited: " + report.related.join(", "));
  if (info?.note) notes.push(info.note);
  return notes;
}
