// The architecture view shown as a document: its provenance, the element in focus, the diagram and
// the outline, in Markdown or as one self-contained HTML file.
import { renderDiagram } from "../render/diagram.js";
import { htmlPage } from "../render/exportDoc.js";
import { escapeHtml } from "../render/markdown.js";
import { badgeHtml, builtFromRows, elementBadges, evidenceRows, LEVELS, NO_MARKS, orderedNodes, PROVENANCE, viewDiagram } from "./lenses.js";

export const LEGEND = "Provenance labels: OBSERVED (code or config shows it), DECLARED (a spec or ADR says so), HISTORICAL (history says so), INFERRED (Vemra inference), UNKNOWN (nothing records it), STALE (its evidence changed since the snapshot).";

/** The current date in UTC as YYYY-MM-DD. */
export const utcDate = (now = new Date()) => now.toISOString().slice(0, 10);

export function exportTitle({ level, crumb, commit }) {
  return `Architecture ${level} ${LEVELS[level].name} — ${crumb.name} @ ${commit ? commit.slice(0, 7) : "unknown"}`;
}

/** Text for Markdown: one line, its markup characters escaped. */
export const mdText = (s) =>
  String(s ?? "").replace(/\r?\n/g, " ").replace(/[\\`*_[\]|#!~]/g, (c) => "\\" + c).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function provenanceRows({ view, fresh, perspective }) {
  const rows = [
    ["Snapshot", view.evidence.snapshot_id || "unknown"],
    ["Repo SHA", fresh.commit || "unknown"],
    ["Built", `${view.freshness.built_at || "unknown"} (${fresh.age})`],
    ["Freshness", fresh.stale ? "STALE: " + fresh.reasons.join("; ") : "current (snapshot is HEAD)"],
    ["Perspective", `${perspective.name} (emphasis only; facts unchanged)`],
  ];
  if (fresh.note) rows.push(["Note", fresh.note]);
  if (fresh.coverage) rows.push(["Coverage", fresh.coverage]);
  if (view.evidence.config_hash) rows.push(["Config hash", String(view.evidence.config_hash)]);
  return rows;
}

function elementRows({ crumb, view, changed }) {
  if (crumb.level === "L5" && crumb.node) return evidenceRows(crumb.node, view, changed);
  if (crumb.level === "L4" && crumb.node) return builtFromRows(crumb.node);
  return [];
}

const confidence = (node) => (Number.isFinite(Number(node.confidence)) ? Number(node.confidence).toFixed(2) : "unknown");

/**
 * @param {{view: object, crumb: object, perspective: object, fresh: object, changed: string[] | null, nodeName: (id: string) => string}} facts
 */
export function lensMarkdown(facts, date) {
  const { view, crumb, perspective, fresh, changed, nodeName } = facts;
  const level = crumb.level;
  const title = exportTitle({ level, crumb, commit: fresh.commit });
  const out = [
    `# ${mdText(title)}`, "", `> ${mdText(LEVELS[level].question)}`, "",
    `_Exported from Vemra Explore · ${date} · ${level} · ${LEVELS[level].name} · snapshot ${fresh.commit || "unknown"}_`, "",
    "## Provenance", "",
    ...provenanceRows(facts).map(([key, value]) => `- **${key}:** ${mdText(value)}`), "",
    `_${LEGEND}_`, "",
  ];
  const rows = elementRows(facts);
  if (rows.length) out.push(`## ${mdText(crumb.name)}`, "", ...rows.map(([key, value]) => `- **${key}:** ${mdText(value)}`), "");
  const diagram = viewDiagram(view, perspective, NO_MARKS);
  if (diagram) out.push("## Diagram", "", "```mermaid", diagram, "```", "");
  const ordered = orderedNodes(view.nodes, perspective);
  if (ordered.length || view.groups.length) {
    out.push("## Elements", "");
    for (const { node, star } of ordered) {
      const badges = elementBadges(node, view, changed).map((b) => `[${b}]`).join(" ");
      out.push(`- ${badges} ${star ? "★ " : ""}**${mdText(node.name)}** (${mdText(node.node_type)}, confidence ${confidence(node)})`);
    }
    for (const group of view.groups) out.push(`- + ${group.count} more ${mdText(group.node_type)} (grouped)`);
    out.push("");
  }
  if (view.edges.length) {
    out.push("## Relationships", "");
    for (const edge of view.edges) out.push(`- [${provenanceLabelOf(edge)}] ${mdText(nodeName(edge.src))} → ${mdText(nodeName(edge.dst))} (${mdText(edge.type)})`);
  }
  return out.join("\n").trim() + "\n";
}

function provenanceLabelOf(edge) {
  const label = String(edge.provenance ?? "").toUpperCase();
  return label in PROVENANCE && label !== "STALE" ? label : "UNKNOWN";
}

const badgesHtml = (labels) => labels.map(badgeHtml).join(" ");
const listHtml = (items) => `<ul>\n${items.map((i) => `<li>${i}</li>`).join("\n")}\n</ul>`;
const rowHtml = ([key, value]) => `<strong>${escapeHtml(key)}:</strong> ${escapeHtml(value)}`;

export async function lensHtml(facts, date, { draw = renderDiagram, readVar } = {}) {
  const { view, crumb, perspective, fresh, changed, nodeName } = facts;
  const level = crumb.level;
  const parts = ["<h2>Provenance</h2>", listHtml(provenanceRows(facts).map(rowHtml)), `<p><em>${escapeHtml(LEGEND)}</em></p>`];
  const rows = elementRows(facts);
  if (rows.length) parts.push(`<h2>${escapeHtml(crumb.name)}</h2>`, listHtml(rows.map(rowHtml)));
  const drawings = [];
  const diagram = viewDiagram(view, perspective, NO_MARKS);
  if (diagram) {
    let svg;
    try {
      svg = await draw(diagram);
    } catch {
      svg = `<pre><code>${escapeHtml(diagram)}</code></pre>`;
    }
    drawings.push(svg);
    parts.push("<h2>Diagram</h2>", "@@DIAGRAM_0@@");
  }
  const ordered = orderedNodes(view.nodes, perspective);
  if (ordered.length || view.groups.length) {
    parts.push("<h2>Elements</h2>", listHtml([
      ...ordered.map(({ node, star }) =>
        `${badgesHtml(elementBadges(node, view, changed))} ${star ? "★ " : ""}<strong>${escapeHtml(node.name)}</strong> (${escapeHtml(node.node_type)}, confidence ${confidence(node)})`),
      ...view.groups.map((g) => `+ ${escapeHtml(g.count)} more ${escapeHtml(g.node_type)} (grouped)`),
    ]));
  }
  if (view.edges.length) {
    parts.push("<h2>Relationships</h2>", listHtml(view.edges.map((e) =>
      `${badgesHtml([provenanceLabelOf(e)])} ${escapeHtml(nodeName(e.src))} → ${escapeHtml(nodeName(e.dst))} (${escapeHtml(e.type)})`)));
  }
  const meta = { "snapshot-sha": fresh.commit, "snapshot-id": view.evidence.snapshot_id ?? "", level };
  if (crumb.focus) meta.focus = crumb.focus;
  return htmlPage({
    title: exportTitle({ level, crumb, commit: fresh.commit }),
    question: LEVELS[level].question,
    date,
    source: `${level} · ${LEVELS[level].name} · snapshot ${fresh.commit || "unknown"}`,
    meta,
    body: parts.join("\n"),
    drawings,
    ...(readVar ? { readVar } : {}),
  });
}
