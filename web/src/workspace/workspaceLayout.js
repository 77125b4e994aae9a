// The workspace map's arithmetic: the layered layout of the repositories and their links, the
// texts of its head, list and cards. Pure functions of the scan's answer and the measured width.
import { answerValue } from "../bridge/answers.js";

export const KINDS = ["package", "compose", "api"];
export const LONG_KIND = { package: "npm / package", compose: "docker-compose", api: "shared API" };
export const SHORT_KIND = { package: "package", compose: "compose", api: "API" };

const LANGUAGE_COLOURS = {
  TypeScript: "#3178c6",
  JavaScript: "#e8c33a",
  Python: "#4b8bbe",
  Rust: "#dea584",
  Go: "#00add8",
  Ruby: "#cc342d",
  PHP: "#8892bf",
  Java: "#b07219",
  Swift: "#f05138",
};
const OTHER_COLOUR = "#6b7280";
const NO_LANGUAGE_COLOUR = "#52525b";

export const MARGIN = 12;
export const NODE_HEIGHT = 40;
export const ROW_GAP = 18;
const WIDEST_NODE = 180;
const COLUMN_GAP = 36;
const PORT_SPACING = 10;
const LEAST_WIDTH = 260;
export const FIRST_WIDTH = 560;

// One collator for every comparison: a locale comparison of two texts without one makes a new
// collator each time in some engines, and a sort of a few hundred links then takes most of a second.
const collator = new Intl.Collator();
export const localeOrder = collator.compare;

export const languageColour = (name) => LANGUAGE_COLOURS[name] ?? OTHER_COLOUR;

/** The colour of a repository's node: its first language's, or the no-language grey. */
export function nodeColour(repo) {
  const first = repo?.languages?.[0]?.name;
  return first ? languageColour(first) : NO_LANGUAGE_COLOUR;
}

const plural = (count, one, many) => (count === 1 ? one : many);
const kindRank = (kind) => {
  const at = KINDS.indexOf(kind);
  return at < 0 ? KINDS.length : at;
};

/** The scan's JSON text (or value) as a map with lists where lists belong; anything else is none. */
export function parseWorkspaceMap(answer) {
  const value = answerValue(answer);
  if (!value || typeof value !== "object" || !Array.isArray(value.repos)) return null;
  const repos = value.repos.filter((r) => r && typeof r.id === "string");
  const links = Array.isArray(value.links) ? value.links.filter((l) => l && typeof l.from === "string" && typeof l.to === "string") : [];
  return { root: value.root ?? "", repos, links };
}

/** The links whose two ends are repositories of the map. */
export function repoLinks(map) {
  const ids = new Set(map.repos.map((r) => r.id));
  return map.links.filter((l) => ids.has(l.from) && ids.has(l.to));
}

/** "no links detected", or the count followed by each kind's count in kind order. */
export function linkSummary(links) {
  if (!links.length) return "no links detected";
  const parts = [`${links.length} ${plural(links.length, "link", "links")}`];
  for (const kind of KINDS) {
    const count = links.filter((l) => l.kind === kind).length;
    if (count > 0) parts.push(`${count} ${SHORT_KIND[kind]}`);
  }
  return parts.join(" · ");
}

/** Each repository's layer: raised along the directed links, capped at one less than the count. */
export function layerOf(repos, links) {
  const layer = new Map(repos.map((r) => [r.id, 0]));
  const cap = Math.max(0, repos.length - 1);
  const directed = links.filter((l) => l.directed && l.from !== l.to && layer.has(l.from) && layer.has(l.to));
  for (let pass = 0; pass < repos.length; pass += 1) {
    let changed = false;
    for (const link of directed) {
      const candidate = Math.min(layer.get(link.from) + 1, cap);
      if (layer.get(link.to) < candidate) {
        layer.set(link.to, candidate);
        changed = true;
      }
    }
    if (!changed) break;
  }
  return layer;
}

/** The ids of each non-empty layer in drawing order. */
export function orderLayers(repos, links, layer) {
  const ids = repos.map((r) => r.id).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const byLayer = new Map();
  for (const id of ids) {
    const at = layer.get(id);
    if (!byLayer.has(at)) byLayer.set(at, []);
    byLayer.get(at).push(id);
  }
  const layers = [...byLayer.keys()].sort((a, b) => a - b).map((at) => byLayer.get(at));
  const neighbours = new Map(ids.map((id) => [id, []]));
  for (const link of links) {
    if (link.from === link.to || !neighbours.has(link.from) || !neighbours.has(link.to)) continue;
    neighbours.get(link.from).push(link.to);
    neighbours.get(link.to).push(link.from);
  }
  const position = new Map();
  layers.forEach((members, index) => {
    if (index > 0) {
      const mean = new Map();
      for (const id of members) {
        const placed = neighbours.get(id).filter((n) => position.has(n)).map((n) => position.get(n));
        mean.set(id, placed.length ? placed.reduce((a, b) => a + b, 0) / placed.length : null);
      }
      members.sort((a, b) => {
        const ma = mean.get(a);
        const mb = mean.get(b);
        if (ma === null && mb !== null) return 1;
        if (mb === null && ma !== null) return -1;
        if (ma !== null && mb !== null && ma !== mb) return ma - mb;
        return localeOrder(a, b);
      });
    }
    members.forEach((id, row) => position.set(id, row));
  });
  return layers;
}

const round1 = (value) => Math.round(value * 10) / 10;

/** The longest name a node of this width shows whole, and the name as the node shows it. */
export function nodeName(name, nodeWidth) {
  const fits = Math.floor((nodeWidth - 36) / 7.4);
  if (name.length <= fits) return name;
  return name.slice(0, Math.max(3, Math.floor((nodeWidth - 40) / 7.4))) + "…";
}

function edgePath(from, to, sy, ey, nodeWidth) {
  let sx;
  let ex;
  let c1;
  let c2;
  if (Math.abs(from.x - to.x) <= 1) {
    sx = from.x + nodeWidth;
    ex = to.x + nodeWidth;
    c1 = [sx + 44, sy];
    c2 = [ex + 44, ey];
  } else if (to.x >= from.x) {
    sx = from.x + nodeWidth;
    ex = to.x;
    const handle = Math.max(24, (ex - sx) / 2);
    c1 = [sx + handle, sy];
    c2 = [ex - handle, ey];
  } else {
    sx = from.x;
    ex = to.x + nodeWidth;
    const handle = Math.max(24, (sx - ex) / 2);
    c1 = [sx - handle, sy];
    c2 = [ex + handle, ey];
  }
  const p = (x, y) => `${round1(x)} ${round1(y)}`;
  return `M ${p(sx, sy)} C ${p(c1[0], c1[1])}, ${p(c2[0], c2[1])}, ${p(ex, ey)}`;
}

/** Port offsets of one end of the edges: grouped by that end's node, in the order of the other end's y. */
function portOffsets(edges, own, other, nodes) {
  const offsets = new Map();
  const groups = new Map();
  for (const edge of edges) {
    if (!groups.has(edge[own])) groups.set(edge[own], []);
    groups.get(edge[own]).push(edge);
  }
  for (const group of groups.values()) {
    group.sort((a, b) => nodes.get(a[other]).y - nodes.get(b[other]).y);
    const size = group.length;
    const spacing = size > 1 ? Math.min(PORT_SPACING, (NODE_HEIGHT - 12) / (size - 1)) : 0;
    group.forEach((edge, index) => offsets.set(edge, (index - (size - 1) / 2) * spacing));
  }
  return offsets;
}

/**
 * The whole drawing for a width: `nodes` (id, repo, x, y, layer, label), `edges` (link, path) and
 * the drawing's `width`, `height` and `nodeWidth`.
 */
export function layoutGraph(map, measured) {
  const width = Math.max(LEAST_WIDTH, measured ?? FIRST_WIDTH);
  const repos = map.repos;
  const links = map.links;
  const layers = orderLayers(repos, links, layerOf(repos, links));
  const columns = layers.length;
  const rows = Math.max(0, ...layers.map((l) => l.length));
  const nodeWidth = Math.min(WIDEST_NODE, (width - 2 * MARGIN - COLUMN_GAP * (columns - 1)) / columns);
  const step = columns > 1 ? (width - 2 * MARGIN - nodeWidth) / (columns - 1) : 0;
  const byId = new Map(repos.map((r) => [r.id, r]));
  const nodes = new Map();
  layers.forEach((members, column) => {
    members.forEach((id, row) => {
      const x = columns > 1 ? MARGIN + column * step : (width - nodeWidth) / 2;
      const y = MARGIN + ((rows - members.length) * (NODE_HEIGHT + ROW_GAP)) / 2 + row * (NODE_HEIGHT + ROW_GAP);
      const repo = byId.get(id);
      nodes.set(id, { id, repo, x, y, layer: column, label: nodeName(repo.name ?? id, nodeWidth) });
    });
  });
  const drawn = links.filter((l) => l.from !== l.to && nodes.has(l.from) && nodes.has(l.to));
  const out = portOffsets(drawn, "from", "to", nodes);
  const into = portOffsets(drawn, "to", "from", nodes);
  const edges = drawn.map((link) => {
    const from = nodes.get(link.from);
    const to = nodes.get(link.to);
    const sy = from.y + NODE_HEIGHT / 2 + out.get(link);
    const ey = to.y + NODE_HEIGHT / 2 + into.get(link);
    return { link, path: edgePath(from, to, sy, ey, nodeWidth) };
  });
  const height = rows > 0 ? 2 * MARGIN + rows * NODE_HEIGHT + (rows - 1) * ROW_GAP : 2 * MARGIN;
  return { width, height, nodeWidth, nodes: [...nodes.values()], edges };
}

/** The links of the list: kind order, then the source's name. */
export function sortedLinks(links, nameOf) {
  return [...links].sort((a, b) => kindRank(a.kind) - kindRank(b.kind) || localeOrder(String(nameOf(a.from)), String(nameOf(b.from))));
}

/** The top three languages and "Other", as whole percentages that add up to 100; empty without files. */
export function languageShares(languages) {
  const list = (languages ?? []).filter((l) => l && Number(l.files) > 0);
  const total = list.reduce((sum, l) => sum + Number(l.files), 0);
  if (total <= 0) return [];
  const entries = list.slice(0, 3).map((l) => ({ name: l.name, files: Number(l.files), colour: languageColour(l.name) }));
  const rest = list.slice(3).reduce((sum, l) => sum + Number(l.files), 0);
  if (rest > 0) entries.push({ name: "Other", files: rest, colour: OTHER_COLOUR });
  const exact = entries.map((e) => (e.files * 100) / total);
  const shares = exact.map(Math.floor);
  let missing = 100 - shares.reduce((a, b) => a + b, 0);
  const byFraction = exact.map((value, index) => ({ index, fraction: value - Math.floor(value) }))
    .sort((a, b) => b.fraction - a.fraction || a.index - b.index);
  for (const { index } of byFraction) {
    if (missing <= 0) break;
    shares[index] += 1;
    missing -= 1;
  }
  return entries.map((entry, index) => ({ ...entry, percent: shares[index] }));
}

/** 1.2k, 123k, 2.5M: a line count in a few characters. */
export function shortCount(value) {
  const n = Number(value) || 0;
  const scaled = (v, unit) => (v >= 100 ? `${Math.round(v)}${unit}` : `${String(Math.round(v * 10) / 10)}${unit}`);
  if (n >= 1_000_000) return scaled(n / 1_000_000, "M");
  if (n >= 1_000) return scaled(n / 1_000, "k");
  return String(n);
}

/** How many links leave and reach each repository. */
export function linkCounts(links) {
  const counts = new Map();
  const at = (id) => {
    if (!counts.has(id)) counts.set(id, { out: 0, in: 0 });
    return counts.get(id);
  };
  for (const link of links) {
    at(link.from).out += 1;
    at(link.to).in += 1;
  }
  return counts;
}

/** The class word of an element by the focus: " on" (or " focus") when it is the focused one, " dim" when another is. */
export function focusClass(touches, focus, own = " on") {
  if (!focus) return "";
  return touches ? own : " dim";
}
