// Diagrams drawn with mermaid, which is loaded only when the first diagram is drawn.
import { sanitizeSvg } from "./sanitize.js";

const CACHE_LIMIT = 40;
const cache = new Map();
let counter = 0;
let loading = null;

const MEDIA = ["(prefers-color-scheme: light)", "(prefers-contrast: more)", "(forced-colors: active)"];

/** The theme a drawing was made for: data-theme and the three media queries. */
export function themeKey() {
  const theme = document.documentElement.getAttribute("data-theme") ?? "";
  const bits = MEDIA.map((q) => (globalThis.matchMedia?.(q).matches ? "1" : "0")).join("");
  return theme + ":" + bits;
}

const HEX = /^#[0-9a-f]{3,8}$/i;
const VARIABLES = {
  background: "surface-canvas",
  primaryColor: "surface-raised",
  primaryTextColor: "text-primary",
  primaryBorderColor: "border-strong",
  lineColor: "text-secondary",
  secondaryColor: "surface-overlay",
  tertiaryColor: "surface-sunken",
  textColor: "text-primary",
  noteBkgColor: "surface-overlay",
  noteTextColor: "text-primary",
  actorBkg: "surface-raised",
  actorTextColor: "text-primary",
};

export function themeVariables(readVar) {
  const out = {};
  for (const [name, token] of Object.entries(VARIABLES)) {
    const value = readVar("--vemra-color-" + token).trim();
    if (HEX.test(value)) out[name] = value;
  }
  out.fontFamily = readVar("--vemra-font-sans").trim() || "system-ui";
  out.fontSize = "13px";
  return out;
}

const DROPPED_STATEMENTS = /^\s*(click|href|callback|style|classdef|linkstyle)\b/i;

/** Removes what a diagram could use to run code, link out or restyle the page. */
export function cleanDiagramSource(source) {
  let text = String(source).replace(/%%\{[\s\S]*?\}%%/g, "").replace(/^\s+/, "");
  text = text.replace(/^---\n[\s\S]*?\n---(?:\n|$)/, "");
  return text
    .split("\n")
    .filter((line) => !line.trimStart().startsWith("%%{"))
    .map((line) => line.split(";").filter((statement) => !DROPPED_STATEMENTS.test(statement)).join(";"))
    .filter((line) => line.trim())
    .join("\n")
    .trim();
}

/** Sets the SVG's width to its viewBox width, rounded up. */
export function fitWidth(svg) {
  const root = /<svg\b[^>]*>/i.exec(svg);
  if (!root) return svg;
  const viewBox = /\bviewBox="\s*[-\d.]+[\s,]+[-\d.]+[\s,]+([\d.]+)/i.exec(root[0]);
  if (!viewBox) return svg;
  const width = String(Math.ceil(Number(viewBox[1])));
  const tag = /\swidth="[^"]*"/.test(root[0])
    ? root[0].replace(/\swidth="[^"]*"/, ` width="${width}"`)
    : root[0].replace(/^<svg/i, `<svg width="${width}"`);
  return svg.replace(root[0], tag);
}

function loadMermaid() {
  loading ??= import("mermaid").then((m) => m.default).catch((error) => {
    loading = null;
    throw error;
  });
  return loading;
}

const SECURE_KEYS = ["secure", "securityLevel", "startOnLoad", "maxTextSize", "maxEdges", "htmlLabels", "flowchart",
  "themeCSS", "theme", "themeVariables", "fontFamily", "dompurifyConfig", "suppressErrorRendering", "look", "layout"];

async function draw(source) {
  const mermaid = await loadMermaid();
  const style = getComputedStyle(document.documentElement);
  const variables = themeVariables((name) => style.getPropertyValue(name));
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: "strict",
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    theme: "base",
    themeVariables: variables,
    maxTextSize: 20000,
    maxEdges: 400,
    suppressErrorRendering: true,
    fontFamily: variables.fontFamily,
    secure: SECURE_KEYS,
  });
  counter += 1;
  const { svg } = await mermaid.render("ex-diagram-" + counter, cleanDiagramSource(source));
  return fitWidth(sanitizeSvg(svg));
}

/** A promise of the diagram's sanitised SVG; drawings are cached per theme and source. */
export function renderDiagram(source) {
  const key = themeKey() + "\n" + source;
  const cached = cache.get(key);
  if (cached) return cached;
  const drawing = draw(source).catch((error) => {
    if (cache.get(key) === drawing) cache.delete(key);
    throw error;
  });
  cache.set(key, drawing);
  if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value);
  return drawing;
}
