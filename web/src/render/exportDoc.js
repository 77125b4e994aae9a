// An answer saved as a document: the path proposed for it and its content, one self-contained HTML
// file (diagrams drawn in, nothing fetched) or one Markdown file.
import { answerSegments } from "./answer.js";
import { renderDiagram } from "./diagram.js";
import { diagramRules } from "./diagramStyle.js";
import { highlightCode } from "./highlight.js";
import { escapeHtml, renderAnswerMarkdown } from "./markdown.js";

const escapeAttr = (text) => escapeHtml(text).replace(/"/g, "&quot;");

/** The date as YYYY-MM-DD, in local time. */
export function isoDate(now = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** The question as a file-name slug, or "explore-answer". */
export function docSlug(question) {
  const slug = String(question ?? "").toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 60).replace(/^-+|-+$/g, "");
  return slug || "explore-answer";
}

export const docExtension = (format) => (format === "markdown" ? "md" : "html");

export const proposedDocPath = (question, format, date) => `docs/architecture/${docSlug(question)}-${date}.${docExtension(format)}`;

/** The answer without a closing "More detail?" line. */
export function withoutMoreDetail(answer) {
  const lines = String(answer ?? "").replace(/\s+$/, "").split("\n");
  if (lines.length && /^\s*(?:\*\*|__)?\s*More detail\?\s*(?:\*\*|__)?\s*$/i.test(lines[lines.length - 1])) lines.pop();
  return lines.join("\n").replace(/\s+$/, "");
}

/** The question as a title: white space collapsed, cut after 90 characters back to a whole word. */
export function docTitle(question) {
  const text = String(question ?? "").replace(/\s+/g, " ").trim();
  if (!text) return "Explore answer";
  if (text.length <= 90) return text;
  const cut = text.slice(0, 90);
  const space = cut.lastIndexOf(" ");
  return (space > 0 ? cut.slice(0, space) : cut).replace(/\s+$/, "") + "…";
}

export function markdownDocument({ question, answer, date }) {
  const quote = String(question ?? "").replace(/\s*\n\s*/g, " ").trim();
  return `# ${docTitle(question)}\n\n> ${quote}\n\n_Exported from Vemra Explore · ${date}_\n\n${withoutMoreDetail(answer).trim()}\n`;
}

const PALETTE = {
  canvas: ["--vemra-color-surface-canvas", "#0b0b0c"],
  raised: ["--vemra-color-surface-raised", "#141416"],
  text: ["--vemra-color-text-primary", "#f2f2f3"],
  muted: ["--vemra-color-text-muted", "#8e8e96"],
  border: ["--vemra-color-border-subtle", "#2a2a2e"],
  accent: ["--vemra-color-signal", "#00d4ff"],
};
const DIAGRAM = {
  canvas: ["--vemra-color-surface-canvas", "#0b0b0c"],
  fill: ["--vemra-color-surface-raised", "#141416"],
  sunken: ["--vemra-color-surface-sunken", "#060607"],
  border: ["--vemra-color-border-strong", "#76767e"],
  line: ["--vemra-color-text-secondary", "#c4c4ca"],
  text: ["--vemra-color-text-primary", "#f2f2f3"],
};
const HEX = /^#[0-9a-f]{3,8}$/i;
const SANS = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
const MONO = 'ui-monospace, "SF Mono", Menlo, Consolas, "DejaVu Sans Mono", monospace';

function resolved(table, readVar) {
  const out = {};
  for (const [key, [name, fallback]] of Object.entries(table)) {
    const value = String(readVar(name) ?? "").trim();
    out[key] = HEX.test(value) ? value : fallback;
  }
  return out;
}

/** The page's CSS variables as the document's colours read them. */
export function pageVariable(name) {
  const root = globalThis.document?.documentElement;
  return root ? globalThis.getComputedStyle?.(root)?.getPropertyValue(name) ?? "" : "";
}

/** A drawing's colours and font as the theme has them now, resolved to hex for a file. */
export function diagramColours(readVar = pageVariable) {
  const font = String(readVar("--vemra-font-sans") ?? "").trim();
  return { ...resolved(DIAGRAM, readVar), font: font && /^[A-Za-z0-9 ,'"-]+$/.test(font) ? font : "system-ui, sans-serif" };
}

export function documentStyle(readVar = pageVariable) {
  const c = resolved(PALETTE, readVar);
  const f = "figure.diagram";
  return [
    `body{margin:0;background:${c.canvas};color:${c.text};font:15px/1.6 ${SANS}}`,
    "main{max-width:860px;margin:0 auto;padding:40px 24px 64px}",
    "h1{font-size:26px}h2{font-size:19px}h3{font-size:16px}",
    `.meta{color:${c.muted};font-size:13px}`,
    `.q{border-left:3px solid ${c.accent};padding-left:12px;color:${c.muted}}`,
    `a{color:${c.accent}}`,
    `code{font:13px ${MONO};background:${c.raised};padding:1px 4px;border-radius:4px}`,
    `pre{background:${c.raised};border:1px solid ${c.border};border-radius:8px;padding:12px;overflow:auto}pre code{padding:0;background:none}`,
    `table{border-collapse:collapse}th,td{border:1px solid ${c.border};padding:4px 8px}`,
    `blockquote{border-left:3px solid ${c.border};margin-left:0;padding-left:12px;color:${c.muted}}`,
    `${f}{background:${c.raised};border:1px solid ${c.border};border-radius:10px;padding:12px;margin:16px 0}${f} svg{width:100%;height:auto}`,
    diagramRules(f, diagramColours(readVar)),
  ].join("\n");
}

/**
 * The whole HTML document. `draw` gives a diagram's SVG (the page's drawing by default); one that
 * fails is kept as its source. `meta` entries become `vemra:<key>` meta tags.
 */
export async function htmlDocument({ question, answer, date, source = "", meta = {}, draw = renderDiagram, readVar = pageVariable }) {
  const drawings = [];
  const parts = [];
  for (const segment of answerSegments(withoutMoreDetail(answer), false)) {
    if (segment.kind === "md") parts.push(renderAnswerMarkdown(segment.md));
    else if (segment.kind === "code") parts.push(`<pre><code>${highlightCode(segment.code, segment.lang)}</code></pre>`);
    else {
      let svg;
      try {
        svg = await draw(segment.source);
      } catch {
        svg = `<pre><code>${escapeHtml(segment.source)}</code></pre>`;
      }
      parts.push(`@@DIAGRAM_${drawings.length}@@`);
      drawings.push(svg);
    }
  }
  return htmlPage({ title: docTitle(question), question, date, source, meta, body: parts.join("\n"), drawings, readVar });
}

/**
 * A document around a body: `@@DIAGRAM_<i>@@` in the body stands for `drawings[i]`, and a drawing
 * the body does not name is put at its end.
 */
export function htmlPage({ title, question, date, source = "", meta = {}, body: text, drawings = [], readVar = pageVariable }) {
  const used = new Set();
  let body = text.replace(/@@DIAGRAM_(\d+)@@/g, (whole, i) => {
    const svg = drawings[Number(i)];
    if (svg === undefined) return whole;
    used.add(Number(i));
    return `<figure class="diagram">${svg}</figure>`;
  });
  drawings.forEach((svg, i) => {
    if (!used.has(i)) body += `\n<figure class="diagram">${svg}</figure>`;
  });
  const metaTags = Object.entries(meta).map(([key, value]) => `<meta name="vemra:${escapeAttr(key)}" content="${escapeAttr(String(value ?? ""))}">`);
  return [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">`,
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    ...metaTags,
    `<title>${escapeHtml(title)}</title>`,
    `<style>\n${documentStyle(readVar)}\n</style>`,
    "</head>",
    "<body>",
    "<main>",
    `<h1>${escapeHtml(title)}</h1>`,
    `<div class="meta">Exported from Vemra Explore · ${escapeHtml(date)}${source ? " · " + escapeHtml(source) : ""}</div>`,
    `<p class="q">${escapeHtml(String(question ?? ""))}</p>`,
    body,
    "</main>",
    "</body>",
    "</html>",
    "",
  ].join("\n");
}
