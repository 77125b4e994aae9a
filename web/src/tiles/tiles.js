// The tiles view's order, grid and per-folder settings.

const LAYOUTS = ["auto", "1", "2x2", "3x2"];
const texts = (list) => (Array.isArray(list) ? list.filter((v) => typeof v === "string") : []);

/** A folder's tile settings as stored, with every unreadable part at its default. */
export function readTilesPrefs(value) {
  const v = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  return {
    view: v.view === "tiles" ? "tiles" : "list",
    layout: LAYOUTS.includes(v.layout) ? v.layout : "auto",
    order: texts(v.order),
    pinned: texts(v.pinned),
  };
}

/** Pinned first (in pin order), then the tasks in neither list, then the saved order. */
export function tileOrder(ids, prefs) {
  const present = new Set(ids);
  const pinned = prefs.pinned.filter((id) => present.has(id));
  const ordered = prefs.order.filter((id) => present.has(id) && !pinned.includes(id));
  const rest = ids.filter((id) => !pinned.includes(id) && !ordered.includes(id));
  return [...pinned, ...rest, ...ordered];
}

/** Columns and rows of the grid for a layout and a number of tiles. */
export function tileGrid(layout, count) {
  if (layout === "1") return { cols: 1, rows: 1 };
  if (layout === "2x2") return { cols: 2, rows: 2 };
  if (layout === "3x2") return { cols: 3, rows: 2 };
  if (count <= 1) return { cols: 1, rows: 1 };
  if (count === 2) return { cols: 2, rows: 1 };
  if (count <= 4) return { cols: 2, rows: 2 };
  return { cols: 3, rows: 2 };
}

/** The order after swapping the id with its neighbour (`step` −1 or 1); unchanged at the ends. */
export function moveTile(order, id, step) {
  const at = order.indexOf(id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= order.length) return order;
  const next = order.slice();
  [next[at], next[to]] = [next[to], next[at]];
  return next;
}

/** The order after dropping the dragged id onto the target's place. */
export function dropTile(order, dragged, target) {
  if (dragged === target || !order.includes(dragged) || !order.includes(target)) return order;
  const without = order.filter((id) => id !== dragged);
  without.splice(order.indexOf(target), 0, dragged);
  return without;
}
