// The architecture lenses: the service's snapshot of a project's architecture read level by level,
// each fact labelled with where it comes from and flagged when its evidence is older than HEAD.

export const LEVELS = {
  L0: { name: "Orientation / Why", question: "Why does this thing exist and what should I care about right now?" },
  L1: { name: "System Context", question: "What surrounds this system and where are boundaries?" },
  L2: { name: "Container / Domain", question: "How is responsibility divided at a high level?" },
  L3: { name: "Runtime / Component", question: "How does this feature/failure actually execute?" },
  L4: { name: "Code / Data", question: "Where exactly is behavior implemented and state stored?" },
  L5: { name: "Decision / Evidence", question: "Why is it this way and how sure are we?" },
};
const ORDER = ["L0", "L1", "L2", "L3", "L4", "L5"];

// From a level, an element of this type opens the next one.
const DRILL = { L0: "System", L1: "System", L2: "Container", L3: "Component", L4: "Component" };

export const ROOT = Object.freeze({ level: "L0", focus: null, name: "Landscape" });

/** The level an element opens from `level`, or null when the drill rules do not allow it. */
export function drillLevel(level, node) {
  if (!node || DRILL[level] !== node.node_type) return null;
  return ORDER[ORDER.indexOf(level) + 1] ?? null;
}

/** The stack after opening `node` from the last crumb. */
export function drill(stack, node) {
  const level = drillLevel(stack[stack.length - 1].level, node);
  if (!level) return stack;
  const crumb = { level, focus: node.id, name: node.name ?? node.id };
  return [...stack, level === "L4" || level === "L5" ? { ...crumb, node } : crumb];
}

/** Which view the stack asks for: its deepest crumb at L3 or above. */
export function viewRequest(stack) {
  const shown = [...stack].reverse().find((c) => ORDER.indexOf(c.level) <= 3) ?? ROOT;
  return { level: shown.level, focus: shown.focus ?? null };
}

export function viewPath(slug, request) {
  const enc = encodeURIComponent;
  return `/v1/tessik/architecture?project=${enc(slug)}&level=${enc(request.level)}` + (request.focus ? "&focus=" + enc(request.focus) : "");
}

export const driftPath = (slug) => "/v1/comprehension/drift?project=" + encodeURIComponent(slug);

/** Whether the answer is the view that was asked for. */
export const viewMatches = (view, request) => Boolean(view) && view.level === request.level && (view.focus ?? null) === (request.focus ?? null);

export const NOT_INDEXED_TEXT = "No architecture snapshot for this project yet. Indexing project architecture in the background…";

export function viewErrorText(text) {
  const t = String(text ?? "");
  if (t.includes("403")) return "Your org holds this project, but you have not indexed it for your session. Re-index to view its architecture.";
  if (t.includes("404") && t.includes("no_such_snapshot")) return "That snapshot no longer exists; go back to the landscape for the latest one.";
  if (t.includes("404") && t.includes("not_indexed")) return NOT_INDEXED_TEXT;
  if (t.includes("404")) return "This element is not in the current snapshot (it was re-indexed); go back to the landscape.";
  return t;
}

const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (value === null || value === undefined ? "" : String(value));

/** The service's view with every part it may leave out made present. */
export function normaliseView(raw) {
  const view = raw && typeof raw === "object" ? raw : {};
  return {
    view_id: text(view.view_id),
    level: text(view.level),
    focus: view.focus ?? null,
    nodes: list(view.nodes).filter((n) => n && typeof n === "object" && n.id !== undefined).map((n) => ({ ...n, id: String(n.id) })),
    groups: list(view.groups).filter((g) => g && typeof g === "object"),
    edges: list(view.edges).filter((e) => e && typeof e === "object"),
    freshness: view.freshness && typeof view.freshness === "object" ? view.freshness : {},
    evidence: view.evidence && typeof view.evidence === "object" ? view.evidence : {},
    coverage: view.coverage && typeof view.coverage === "object" ? view.coverage : null,
  };
}

export const snapshotCommit = (view) => text(view?.freshness?.repo_sha) || text(view?.evidence?.repo_sha);

// Provenance labels: shape and tooltip.
export const PROVENANCE = {
  DECLARED: ["■", "Declared: a current spec, policy or accepted ADR says so"],
  OBSERVED: ["●", "Observed: the code or config shows it"],
  EVIDENCE: ["▲", "Evidence: a test, review or incident shows it"],
  HISTORICAL: ["◆", "Historical: history says so (changelog, commits, superseded ADRs)"],
  INFERRED: ["○", "Inferred: Vemra’s inference, not recorded anywhere"],
  UNKNOWN: ["?", "Unknown: nothing in this workspace records it"],
  CONFLICT: ["⚠", "Conflict: two levels of evidence disagree; check architecture drift"],
  STALE: ["⧗", "Stale: its evidence changed since this snapshot, or is from another commit"],
};

/** A provenance as one of the labels; anything unrecognised is UNKNOWN. */
export function provenanceLabel(value) {
  const label = text(value).toUpperCase();
  return label in PROVENANCE && label !== "STALE" ? label : "UNKNOWN";
}

const escapeHtml = (s) => text(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** A badge as HTML, for rendered answers and exported documents. */
export function badgeHtml(label) {
  const [shape, tip] = PROVENANCE[label];
  return `<span class="prov prov-${label.toLowerCase()}" data-prov="${label}" title="${escapeHtml(tip)}"><span class="prov-shape" aria-hidden="true">${shape}</span>${label}</span>`;
}

// Perspectives: emphasis only.
const word = (w) => (w.endsWith("(s)") ? w.slice(0, -3) + "s?" : w);
const PERSPECTIVE_TABLE = [
  ["PP01", "Builder / Feature Engineer", "changed components, APIs, data, tests, decisions", ["Component"], "api lib core service(s) handler(s) route(s) test(s) src"],
  ["PP02", "Reviewer", "before/after, protected contracts, risks, unknowns", [], "api contract(s) schema(s) auth policy policies test(s)"],
  ["PP03", "Architect / Staff+", "ADRs, options, crosscutting concepts, dependencies, evolutionary cost", ["System", "Container"], "core shared common platform adr decision(s)"],
  ["PP04", "SRE / On-call", "deploy topology, dependencies, timeouts, retries, telemetry, runbooks", [], "worker(s) queue(s) job(s) cron deploy infra ops health monitor monitoring telemetry server gateway retry"],
  ["PP05", "Security", "identity, privilege, data flow, controls, external APIs", [], "auth authz authn login session(s) token(s) secret(s) crypto permission(s) policy policies rbac acl tenant(s) identity"],
  ["PP06", "Data / Platform Engineer", "read/write paths, constraints, events, migrations, infrastructure", [], "db data database model(s) schema(s) migration(s) store(s) storage sql event(s) etl lineage warehouse"],
  ["PP07", "Product / Domain", "capabilities, domain boundaries, user impact, meaningful failures", [], "web ui page(s) screen(s) view(s) app frontend checkout billing shop cart journey(s)"],
  ["PP08", "New Engineer", "glossary, system/context/container, 2-3 representative scenarios, ownership", ["System", "Container"], "doc(s) readme main index"],
  ["PP09", "Engineering Leader", "system health, critical decisions/unknowns, bus factor/ownership coverage, drift", ["System"], "billing payment(s) auth core platform"],
];
export const PERSPECTIVES = PERSPECTIVE_TABLE.map(([id, name, emphasis, types, words]) => ({
  id, name, emphasis, types,
  // Letters on either side break a match: "payments-api" holds api, "rapid" does not.
  pattern: new RegExp(`(?<!\\p{L})(?:${words.split(" ").map(word).join("|")})(?!\\p{L})`, "iu"),
}));

export const perspectiveOf = (id) => PERSPECTIVES.find((p) => p.id === id) ?? PERSPECTIVES[0];

export const emphasised = (perspective, node) => perspective.types.includes(node.node_type) || perspective.pattern.test(text(node.name));

/** The elements with the emphasised ones first, each otherwise in the service's order. */
export function orderedNodes(nodes, perspective) {
  const marked = nodes.map((node) => ({ node, star: emphasised(perspective, node) }));
  return [...marked.filter((m) => m.star), ...marked.filter((m) => !m.star)];
}

/** The confirmed drift as marks: rule names per relationship ("src>dst") and per element. */
export function driftMarks(answer) {
  const edges = new Map();
  const nodes = new Map();
  const add = (map, key, rule) => map.set(key, [...new Set([...(map.get(key) ?? []), rule])].sort());
  const drifts = list(answer?.drifts);
  for (const drift of drifts) {
    const rule = text(drift?.rule);
    for (const edge of list(drift?.edges)) add(edges, `${edge?.src}>${edge?.dst}`, rule);
    for (const id of list(drift?.scope)) add(nodes, String(id), rule);
  }
  return { count: drifts.length, edges, nodes };
}
export const NO_MARKS = { count: 0, edges: new Map(), nodes: new Map() };

export function driftNote(marks) {
  if (!marks.count) return "No confirmed drift.";
  return `${marks.count} confirmed ${marks.count === 1 ? "drift" : "drifts"}: marked DRIFT, ownership needs review.`;
}

/** The file references of an element: path and commit ("" when none). */
export function fileRefs(node) {
  return list(node?.source_refs).flatMap((ref) => {
    const match = /^file:(.+?)(?:@([0-9a-f]{7,40}))?$/i.exec(text(ref));
    return match ? [{ path: match[1], commit: match[2] ?? "" }] : [];
  });
}

const samePrefix = (a, b) => a.startsWith(b) || b.startsWith(a);
// A reference covers the changed files at or beneath its path; "." covers every file.
const covers = (path, changed) => path === "." || changed === path || changed.startsWith(path + "/");

/** Whether an element's evidence is from another commit or lies in files changed since the snapshot. */
export function elementStale(node, view, changed) {
  const sha = text(view?.evidence?.repo_sha);
  const otherCommit = list(node?.source_refs).some((ref) => {
    const match = /@([0-9a-f]{7,40})$/i.exec(text(ref));
    return match && sha && !samePrefix(match[1].toLowerCase(), sha.toLowerCase());
  });
  if (otherCommit) return true;
  const paths = list(changed);
  return fileRefs(node).some((ref) => paths.some((p) => covers(ref.path, String(p))));
}

export const elementBadges = (node, view, changed) =>
  [provenanceLabel(node.provenance), ...(elementStale(node, view, changed) ? ["STALE"] : [])];

const DAY_MS = 86_400_000;

export function ageText(builtAt, now = Date.now()) {
  const at = Date.parse(text(builtAt));
  if (!builtAt || Number.isNaN(at)) return "age unknown";
  const days = Math.max(0, Math.floor((now - at) / DAY_MS));
  return `${days} ${days === 1 ? "day" : "days"} old`;
}

export const HEAD_UNKNOWN = "project HEAD unknown: cannot confirm this snapshot is current";

/** The snapshot's freshness against HEAD (`head` null when it could not be read). */
export function freshness(view, head, now = Date.now()) {
  const commit = snapshotCommit(view);
  const reasons = list(view?.freshness?.degraded_reasons).map(text);
  const headSha = text(head?.head);
  if (headSha && !samePrefix(headSha, commit)) {
    const changed = Array.isArray(head.changed) ? head.changed.length : null;
    reasons.push(`snapshot is older than HEAD ${headSha.slice(0, 12)}` + (changed === null ? "" : ` (${changed} ${changed === 1 ? "file" : "files"} changed since)`));
  }
  const coverage = view?.coverage;
  return {
    commit,
    age: ageText(view?.freshness?.built_at, now),
    reasons,
    stale: view?.freshness?.degraded === true || reasons.length > 0,
    note: headSha ? "" : HEAD_UNKNOWN,
    coverage: coverage && Number(coverage.unplaced_count) > 0
      ? `${coverage.unplaced_count} of ${coverage.files_total} files are not placed in any component` : "",
  };
}

// Inside a diagram label, these would end it or start mermaid's markup.
const LABEL_CHARS = /[#"<>|`[\]{};%]/g;
export const labelText = (s) => text(s).replace(/\r?\n/g, " ").replace(LABEL_CHARS, (c) => `#${c.charCodeAt(0)};`);

const SHAPES = { OBSERVED: ["[", "]"], DECLARED: ["([", "])"], HISTORICAL: ["[(", ")]"], INFERRED: ["{{", "}}"] };
const drawnLabel = (value) => {
  const label = provenanceLabel(value);
  return label in SHAPES ? label : "UNKNOWN";
};

/** The view as a mermaid flowchart; null when there is nothing to draw. */
export function viewDiagram(view, perspective, marks = NO_MARKS) {
  if (!view.nodes.length || ORDER.indexOf(view.level) > 3 || ORDER.indexOf(view.level) < 0) return null;
  const lines = ["flowchart TB", `  accTitle: ${labelText(view.view_id)} ${view.level}`, `  accDescr: ${view.nodes.length} nodes; the outline below states the same facts`];
  const ids = new Map();
  orderedNodes(view.nodes, perspective).forEach(({ node, star }, i) => {
    ids.set(node.id, "n" + i);
    const prov = provenanceLabel(node.provenance);
    const [open, close] = SHAPES[prov] ?? ["[/", "/]"];
    const rules = marks.nodes.get(node.id);
    const head = (star ? "★ " : "") + (rules ? `DRIFT ${rules.join(", ")} · ` : "");
    // Quoted, so that a name's own brackets or parentheses never end the shape.
    lines.push(`  n${i}${open}"${labelText(head + text(node.name))}<br/>${labelText(`${text(node.node_type)} · ${drawnLabel(node.provenance)}`)}"${close}`);
  });
  view.groups.forEach((group, i) => {
    ids.set(String(group.id), "g" + i);
    lines.push(`  g${i}[["${labelText(`${group.count} ${text(group.node_type)} (grouped)`)}"]]`);
  });
  for (const edge of view.edges) {
    const from = ids.get(String(edge.src));
    const to = ids.get(String(edge.dst));
    if (!from || !to) continue;
    const rules = marks.edges.get(`${edge.src}>${edge.dst}`);
    const arrow = rules ? "==>" : provenanceLabel(edge.provenance) === "OBSERVED" ? "-->" : "-.->";
    const label = (rules ? `DRIFT ${rules.join(", ")} · ` : "") + `${text(edge.type)} · ${drawnLabel(edge.provenance)}`;
    lines.push(`  ${from} ${arrow}|"${labelText(label)}"| ${to}`);
  }
  return lines.join("\n");
}

/** The L5 facts of an element: [key, value] rows. */
export function evidenceRows(node, view, changed) {
  const decisions = list(node?.attrs?.decisions).map(text);
  const confidence = Number(node?.confidence);
  return [
    ["Provenance", elementBadges(node, view, changed).join(" · ")],
    ["Confidence", Number.isFinite(confidence) ? confidence.toFixed(2) : "unknown"],
    ["Extractor", `${text(node?.extractor)} ${text(node?.extractor_version)}`.trim()],
    ["Sources", list(node?.source_refs).length ? list(node.source_refs).map(text).join(", ") : "none"],
    ["Snapshot", `${text(view?.evidence?.snapshot_id).slice(0, 12)} @ ${text(view?.evidence?.repo_sha).slice(0, 12)}`],
    ["Decision", decisions.length ? decisions.join(", ") : "UNKNOWN: no ADR or decision entry in this snapshot links to it"],
  ];
}

export const builtFromRows = (node) => fileRefs(node).map((ref) => ["Built from", `${ref.path} @ ${ref.commit.slice(0, 12)}`]);

export const ASK_ARCHITECTURE = "Explain the architecture of this project: its main parts, what each does, and how they connect.";

/** What "Visualize instead" draws: the first file reference's folder of the crumb's element, or "". */
export function visualizeSubject(crumb) {
  const ref = fileRefs(crumb?.node)[0];
  return !ref || ref.path === "." ? "" : ref.path + "/";
}

/** "How is it split up?": the stack that shows L2, or null when there is no way there. */
export function splitUpStack(stack, view) {
  const at = stack.findIndex((c) => c.level === "L1");
  if (at >= 0) return [...stack.slice(0, at + 1), { ...stack[at], level: "L2" }];
  const systems = list(view?.nodes).filter((n) => n.node_type === "System");
  const system = systems.find((n) => n?.attrs?.path === ".") ?? systems[0];
  if (!system) return null;
  const crumb = { focus: system.id, name: system.name ?? system.id };
  return [ROOT, { level: "L1", ...crumb }, { level: "L2", ...crumb }];
}

export function askAboutView(stack, question) {
  const names = stack.slice(1).map((c) => c.name);
  const level = stack[stack.length - 1].level;
  return `About the architecture (${names.length ? names.join(" › ") : "the landscape"}, ${level} ${LEVELS[level].name}): ${question}`;
}

/** The debug path the tool answered, every part made present. */
export function parseDebugPath(answer) {
  let value = answer;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      throw new Error("the debug view answered something that is not JSON");
    }
  }
  const v = value && typeof value === "object" ? value : {};
  const owner = v.owner && typeof v.owner === "object" ? v.owner : null;
  return {
    symptom: text(v.symptom),
    signals: list(v.signals).map((s) => ({ id: text(s?.id), provenance: provenanceLabel(s?.provenance), check: text(s?.check), source: text(s?.source), points_to: list(s?.points_to).map(text), next: text(s?.next) })),
    owner: owner && { name: text(owner.name), provenance: provenanceLabel(owner.provenance), reason: text(owner.reason) },
    code: list(v.code).map((c) => ({ ref: text(c?.ref), provenance: provenanceLabel(c?.provenance), text: text(c?.text) })),
    actions: list(v.actions).map((a) => ({ text: text(a?.text), source: text(a?.source) })),
    unknowns: list(v.unknowns).map(text),
  };
}
