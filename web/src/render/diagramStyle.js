// The colours of a drawn diagram. The drawing's own style sheet is taken out by the sanitiser, so
// its shapes, lines and labels are coloured by these rules, written for a scope: the page's answer
// figures read the theme's variables, an exported document its resolved colours.

/** @param {string} f the scope; @param {{canvas, fill, sunken, border, line, text, font}} c the colours and font */
export function diagramRules(f, c) {
  return [
    // A standalone drawing is its own scope: the root itself takes the font.
    `${f === "svg" ? f : f + " svg"} { font-family: ${c.font}; font-size: 13px; }`,
    `${f} text, ${f} .label, ${f} .nodeLabel, ${f} .edgeLabel { fill: ${c.text}; color: ${c.text}; stroke: none; }`,
    // Centred as the drawing's own style sheet centres them; an edge label is laid out from its
    // start and moved by half its width, so centring it too would put it half off its background.
    `${f} .node .label text, ${f} .label-container + .label text { text-anchor: middle; }`,
    `${f} rect, ${f} polygon, ${f} circle, ${f} ellipse, ${f} .node path, ${f} .label-container, ${f} .actor, ${f} .classGroup rect, ${f} .er.entityBox, ${f} .stateGroup rect, ${f} .note, ${f} .cluster rect { fill: ${c.fill}; stroke: ${c.border}; stroke-width: 1px; }`,
    `${f} .cluster rect, ${f} .attributeBoxEven { fill: ${c.sunken}; }`,
    `${f} .edgePath .path, ${f} .flowchart-link, ${f} .relation, ${f} .messageLine0, ${f} .messageLine1, ${f} .transition, ${f} .divider { stroke: ${c.line}; stroke-width: 1.5px; fill: none; }`,
    `${f} marker path, ${f} .arrowheadPath, ${f} .arrowMarkerPath { fill: ${c.line}; stroke: ${c.line}; }`,
    `${f} .edgeLabel rect, ${f} .labelBkg { fill: ${c.canvas}; opacity: 1; }`,
    `${f} .start-state, ${f} .end-state { fill: ${c.text}; stroke: ${c.text}; }`,
  ].join("\n");
}

const THEMED = {
  canvas: "var(--vemra-color-surface-canvas)",
  fill: "var(--vemra-color-surface-raised)",
  sunken: "var(--vemra-color-surface-sunken)",
  border: "var(--vemra-color-border-strong)",
  line: "var(--vemra-color-text-secondary)",
  text: "var(--vemra-color-text-primary)",
  font: "var(--vemra-font-sans, system-ui)",
};

/** Puts the page's rules for `.ans-svg` figures in the document, once. */
export function ensureDiagramStyle(doc = globalThis.document) {
  if (!doc || doc.getElementById("vemra-diagram-css")) return;
  const style = doc.createElement("style");
  style.id = "vemra-diagram-css";
  style.textContent = diagramRules(".ans-svg", THEMED);
  doc.head.append(style);
}
