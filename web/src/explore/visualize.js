// Visualize: a dependency diagram of a file, a folder or a symbol, from the service's code graph
// when the project is indexed there, else from the imports written in the files themselves.

const CODE_FILE = /\.(?:ts|tsx|js|jsx|mjs|py)$/;
const JS_ENDING = /\.(?:js|jsx|mjs|ts|tsx)$/;
const SHOWN_NODES = 30;
const MODULE_FILES = 25;

export const EMPTY_SUBJECT_TEXT = "Open a file, or type a file, a folder/ or a symbol, then press Visualize.";

/** "module" for a folder ("src/"), "file" for a path or a code file's name, else "symbol". */
export function subjectKind(subject) {
  if (subject.endsWith("/")) return "module";
  if (subject.includes("/") || CODE_FILE.test(subject)) return "file";
  return "symbol";
}

const strings = (list) => (Array.isArray(list) ? list.filter((s) => typeof s === "string" && s) : []);

/** The code map's neighbours by file path, or null when the map is missing or not indexed. */
export function mapNeighbours(answer) {
  if (!answer || typeof answer !== "object" || !Array.isArray(answer.areas) || answer.indexed !== true) return null;
  const map = new Map();
  for (const area of answer.areas) {
    for (const file of Array.isArray(area?.files) ? area.files : []) {
      if (typeof file?.path === "string" && file.path) map.set(file.path, strings(file.neighbours));
    }
  }
  return map;
}

/** The import specifiers written in a file (Python modules for a .py file). */
export function importSpecifiers(rel, text) {
  const found = [];
  if (rel.endsWith(".py")) {
    for (const line of String(text).split("\n")) {
      const match = /^(?:from\s+([\w.]+)\s+import\b|import\s+([\w.]+))/.exec(line);
      if (match) found.push(match[1] ?? match[2]);
    }
    return found;
  }
  const patterns = [
    /\b(?:import|export)\s[^'";]*?\bfrom\s*['"]([^'"\n]+)['"]/g,
    /\bimport\s*['"]([^'"\n]+)['"]/g,
    /\brequire\(\s*['"]([^'"\n]+)['"]\s*\)/g,
  ];
  const hits = [];
  for (const pattern of patterns) for (const match of String(text).matchAll(pattern)) hits.push([match.index, match[1]]);
  hits.sort((a, b) => a[0] - b[0]);
  for (const [, spec] of hits) found.push(spec);
  return found;
}

const folderOf = (rel) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");

/** `path` taken from `folder`, with "." and ".." resolved; null when it climbs above the root. */
export function joinPath(folder, path) {
  const parts = folder ? folder.split("/") : [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (!parts.length) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.join("/");
}

/** The files a relative specifier may name, in the order they are tried. */
export function importCandidates(rel, spec) {
  const folder = folderOf(rel);
  if (rel.endsWith(".py")) {
    const dots = /^\.+/.exec(spec)[0].length;
    const rest = spec.slice(dots).replace(/\./g, "/");
    if (!rest) return [];
    const base = joinPath(folder, "../".repeat(dots - 1) + rest);
    return base === null ? [] : [base + ".py", base + "/__init__.py"];
  }
  const base = joinPath(folder, spec);
  if (base === null || !base) return [];
  if (JS_ENDING.test(base)) {
    const stem = base.replace(JS_ENDING, "");
    // The specifier as written comes last, so "./x.mjs" finds x.mjs when no x.ts stands beside it.
    return [...new Set([stem + ".ts", stem + ".tsx", stem + ".js", base])];
  }
  return [base + ".ts", base + ".tsx", base + ".js", base + "/index.ts", base + "/index.js"];
}

/** Reads each folder's listing once per visualization: whether a file exists, and a folder's files. */
function folderReader(root, api) {
  const listings = new Map();
  const list = (folder) => {
    if (!listings.has(folder)) listings.set(folder, Promise.resolve().then(() => api.tree(root, folder)).catch(() => []));
    return listings.get(folder);
  };
  return {
    list,
    exists: async (path) => (await list(folderOf(path))).some((e) => e.kind === "file" && e.rel === path),
  };
}

/** The directed import edges of one file. */
async function importEdges(root, rel, api, folders) {
  let text = "";
  try {
    text = (await api.file(root, rel)).text;
  } catch {
    text = "";
  }
  const edges = [];
  for (const spec of importSpecifiers(rel, text)) {
    if (!spec.startsWith(".")) {
      edges.push({ from: rel, to: spec, directed: true });
      continue;
    }
    for (const candidate of importCandidates(rel, spec)) {
      if (await folders.exists(candidate)) {
        edges.push({ from: rel, to: candidate, directed: true });
        break;
      }
    }
  }
  return edges;
}

const distinct = (list) => [...new Set(list)];

function withMapEdges(nodes, edges, map) {
  if (!map) return edges;
  const seen = new Set();
  const out = edges.slice();
  for (const a of nodes) {
    for (const b of map.get(a) ?? []) {
      if (a === b || !nodes.includes(b)) continue;
      const pair = a < b ? a + "\n" + b : b + "\n" + a;
      if (seen.has(pair)) continue;
      seen.add(pair);
      out.push({ from: a, to: b, directed: false });
    }
  }
  return out;
}

async function fileGraph(root, file, map, api, folders) {
  if (map?.has(file)) {
    const nodes = distinct([file, ...map.get(file).filter((n) => n !== file)]);
    return { focus: file, source: "tessik", nodes, edges: withMapEdges(nodes, [], map), more: 0 };
  }
  const edges = await importEdges(root, file, api, folders);
  const nodes = distinct([file, ...edges.map((e) => e.to)]);
  return { focus: file, source: "imports", nodes, edges: withMapEdges(nodes, edges, map), more: 0 };
}

async function moduleGraph(root, folder, map, api, folders) {
  const inside = map ? [...map.keys()].filter((p) => p.startsWith(folder + "/")).sort() : [];
  if (inside.length) {
    const outside = distinct(inside.flatMap((p) => map.get(p)).filter((n) => !n.startsWith(folder + "/"))).sort();
    const nodes = distinct([...inside, ...outside]);
    return { focus: folder, source: "tessik", nodes, edges: withMapEdges(nodes, [], map), more: 0 };
  }
  const files = (await folders.list(folder)).filter((e) => e.kind === "file" && CODE_FILE.test(e.rel)).map((e) => e.rel).slice(0, MODULE_FILES);
  if (!files.length) return null;
  const edges = [];
  for (const file of files) {
    for (const edge of await importEdges(root, file, api, folders)) if (files.includes(edge.to) || !edge.to.includes("/")) edges.push(edge);
  }
  const nodes = distinct([...files, ...edges.flatMap((e) => [e.from, e.to])]);
  return { focus: folder, source: "imports", nodes, edges: withMapEdges(nodes, edges, map), more: 0 };
}

/** A node's label: its last path segment, kept to characters a diagram label cannot misread. */
export function nodeLabel(node) {
  const last = node.replace(/\/+$/, "").split("/").pop() ?? "";
  return last.replace(/[^\p{L}\p{N}_ .@/:+-]/gu, "").slice(0, 60) || "file";
}

/** The graph as a mermaid flowchart: the first 30 nodes, the focus rounded, the rest counted. */
export function graphDiagram(graph) {
  const shown = graph.nodes.slice(0, SHOWN_NODES);
  const ids = new Map(shown.map((n, i) => [n, "n" + i]));
  const lines = ["flowchart LR"];
  shown.forEach((node, i) => {
    const label = nodeLabel(node);
    lines.push(node === graph.focus ? `  n${i}(["${label}"])` : `  n${i}["${label}"]`);
  });
  for (const edge of graph.edges) {
    if (!ids.has(edge.from) || !ids.has(edge.to)) continue;
    lines.push(`  ${ids.get(edge.from)} ${edge.directed ? "-->" : "---"} ${ids.get(edge.to)}`);
  }
  const left = graph.nodes.length - shown.length;
  if (left > 0) lines.push(`  more["${left} more not shown"]`);
  return lines.join("\n");
}

/** The answer that shows a graph, with each path among its nodes cited. */
export function graphAnswer(subject, graph) {
  const paths = graph.nodes.filter((n) => n.includes("/"));
  const tessik = graph.source === "tessik";
  const text = [
    `How ${subject} connects to the rest of the code (${graph.nodes.length} nodes).`,
    "",
    "```mermaid",
    graphDiagram(graph),
    "```",
    "",
    tessik
      ? "Built from the tessik code graph (real symbol dependencies between files)."
      : "Built from the imports written in the file (the project is not indexed in tessik yet).",
    "",
    "Sources: " + paths.join(", "),
  ].join("\n");
  return {
    text,
    summary: tessik ? "drawn from the tessik code graph" : "drawn from the imports in the code",
    citations: paths.map((path) => ({ raw: path, ok: true, path, line: null })),
  };
}

/**
 * The answer for a subject: `{text, summary, citations}`, or `{text}` alone for what could not be
 * drawn. `api` reads the code map and search of the service and the project's folders and files.
 */
export async function visualize(subject, { root, slug, api }) {
  let map = null;
  try {
    map = mapNeighbours(await api.codeMap(slug));
  } catch {
    map = null;
  }
  const folders = folderReader(root, api);
  const kind = subjectKind(subject);
  let graph = null;
  let shownSubject = subject;
  if (kind === "symbol") {
    let hits = [];
    try {
      const answer = await api.codeSearch(subject, slug);
      hits = Array.isArray(answer?.hits) ? answer.hits : [];
    } catch {
      hits = [];
    }
    const file = hits.find((h) => h?.kind === "code")?.meta?.file;
    if (typeof file !== "string" || !file) {
      return { text: `Could not find ${subject} in the code graph. Visualize its file instead (type its path), or index the project with tessik.` };
    }
    shownSubject = `${subject} (${file})`;
    graph = await fileGraph(root, file.replace(/\/+$/, ""), map, api, folders);
  } else if (kind === "file") {
    graph = await fileGraph(root, subject.replace(/\/+$/, ""), map, api, folders);
  } else {
    const folder = subject.replace(/\/+$/, "");
    graph = await moduleGraph(root, folder, map, api, folders);
    if (!graph) return { text: `Found no code files in ${folder}.` };
  }
  if (!graph?.nodes.length) return { text: "Nothing to draw." };
  return graphAnswer(shownSubject, graph);
}
