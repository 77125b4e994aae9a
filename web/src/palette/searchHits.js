// What the search palette offers for a query: the sidebar's projects, the live tasks and the fixed
// pages, those whose label holds the query, at most twelve.
import { recentItems } from "../sidebar/recentItems.js";

export const SEARCH_PAGES = [
  { key: "p:settings", label: "Settings", kind: "page", to: { name: "settings" } },
  { key: "p:help", label: "Help", kind: "page", to: { name: "help" } },
  { key: "p:history", label: "History", kind: "page", to: { name: "history" } },
  { key: "p:knowledge", label: "Knowledge", kind: "tool", to: { name: "knowledge" } },
  { key: "p:reviews", label: "Reviews", kind: "tool", to: { name: "reviews" } },
  { key: "p:council", label: "Council", kind: "tool", to: { name: "council" } },
];

const LIMIT = 12;

/** Every hit before filtering: `projects` as the sidebar lists them ({path, name}), the live tasks. */
export function allHits(projects, tasks) {
  const projectHits = projects.map((p) => ({ key: "proj:" + p.path, label: p.name, kind: "project", to: { name: "project", path: p.path } }));
  const taskHits = recentItems(tasks, [], { limit: 8 }).map((item) => ({ key: item.key, label: item.title, kind: "task", to: { name: "task", id: item.id } }));
  return [...projectHits, ...taskHits, ...SEARCH_PAGES];
}

/** The hits whose label holds the query (all for an empty one), at most twelve. */
export function searchHits(hits, query) {
  const want = String(query ?? "").trim().toLowerCase();
  const out = [];
  for (const hit of hits) {
    if (want && !String(hit.label ?? "").toLowerCase().includes(want)) continue;
    out.push(hit);
    if (out.length === LIMIT) break;
  }
  return out;
}
