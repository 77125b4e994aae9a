// Provenance labels that an answer writes as text ("[OBSERVED] …", "Owner: [INFERRED] …",
// "Conflict: …") turned into the badges the architecture lenses show.
import { badgeHtml, PROVENANCE } from "./lenses.js";

const ORDER = ["DECLARED", "OBSERVED", "EVIDENCE", "HISTORICAL", "INFERRED", "UNKNOWN"];
const LABEL = `\\[(${ORDER.join("|")})\\]`;
const TRIGGER = new RegExp(`${LABEL}|Conflict:`);
const LEADING = new RegExp(`^(\\s*)(?:${LABEL} ?|(Conflict:) ?)`);
const KEY = new RegExp(`^(\\s*[A-Za-z][^:\\[\\]]{0,40}:\\s*)${LABEL} ?`);
const AFTER_BOLD = new RegExp(`^(\\s*)${LABEL} ?`);

const SHOW_TEXT = 4;
const insideQuoted = (node, block) => Boolean(node.parentElement?.closest("code, pre, a")) && block.contains(node.parentElement.closest("code, pre, a"));

function textNodes(block) {
  const walker = block.ownerDocument.createTreeWalker(block, SHOW_TEXT);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  return nodes;
}

function badge(doc, label, block) {
  const holder = doc.createElement("span");
  holder.innerHTML = badgeHtml(label);
  const el = holder.firstChild;
  if (label === "CONFLICT") {
    const text = block.textContent;
    const refs = [...new Set(text.match(/\bADR-\d{1,5}\b|[\w./-]+:\d+\b/g) ?? [])];
    if (refs.length) {
      el.setAttribute("data-drift-refs", refs.join(","));
      el.setAttribute("title", `${PROVENANCE.CONFLICT[1]} for ${refs.join(", ")}`);
    }
    const finding = /architecture_drift\.[\w-]+/.exec(text);
    if (finding) el.setAttribute("data-drift-finding", finding[0]);
  }
  return el;
}

/** Puts `el` and a blank into `node` at `offset`. */
function place(node, offset, el) {
  const rest = node.splitText(offset);
  rest.parentNode.insertBefore(el, rest);
  rest.parentNode.insertBefore(node.ownerDocument.createTextNode(" "), rest);
  if (rest.data.startsWith(" ")) rest.data = rest.data.slice(1);
}

const weaker = (a, b) => (ORDER.indexOf(a) >= ORDER.indexOf(b) ? a : b);

function badgeBlock(block) {
  const doc = block.ownerDocument;
  const nodes = textNodes(block);
  const first = nodes.find((n) => n.data.trim());
  if (!first || insideQuoted(first, block)) return;
  let leading = null;
  let leadAt = 0;
  const lead = LEADING.exec(first.data);
  if (lead) {
    leading = lead[2] ?? "CONFLICT";
    leadAt = lead[1].length;
    first.data = first.data.slice(0, leadAt) + first.data.slice(lead[0].length);
  }
  // The key pattern: in the first node (or the next one once the first is blank), or a label after a bold or emphasised key.
  let pattern = null;
  let target = first;
  if (!first.data.trim()) target = nodes[nodes.indexOf(first) + 1] ?? first;
  const key = target && !insideQuoted(target, block) ? KEY.exec(target.data) : null;
  if (key) {
    pattern = { label: key[2], node: target, at: key[1].length };
    target.data = target.data.slice(0, key[1].length) + target.data.slice(key[0].length);
  } else {
    const strong = first.parentElement?.closest("strong, em, b, i");
    if (strong && block.contains(strong) && strong.textContent.trim().endsWith(":")) {
      const next = nodes.slice(nodes.indexOf(first) + 1).find((n) => !strong.contains(n));
      const after = next && !insideQuoted(next, block) ? AFTER_BOLD.exec(next.data) : null;
      if (after) {
        pattern = { label: after[2], node: next, at: after[1].length };
        next.data = next.data.slice(0, after[1].length) + next.data.slice(after[0].length);
      }
    }
  }
  if (!leading && !pattern) return;
  let label;
  if (leading && pattern) label = leading === "CONFLICT" ? pattern.label : weaker(leading, pattern.label);
  else label = leading ?? pattern.label;
  if (leading || !pattern) place(first, leadAt, badge(doc, label, block));
  else place(pattern.node, pattern.at, badge(doc, label, block));
}

function badgeAfterBreaks(block) {
  for (const br of block.querySelectorAll("br")) {
    const next = br.nextSibling;
    if (!next || next.nodeType !== 3) continue;
    const lead = LEADING.exec(next.data);
    if (!lead) continue;
    next.data = next.data.slice(0, lead[1].length) + next.data.slice(lead[0].length);
    place(next, lead[1].length, badge(block.ownerDocument, lead[2] ?? "CONFLICT", block));
  }
}

/** The rendered answer with its provenance labels as badges; unchanged when it has none. */
export function provenanceBadges(html) {
  if (!TRIGGER.test(html)) return html;
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const block of template.content.querySelectorAll("p, li, td, th")) {
    badgeBlock(block);
    badgeAfterBreaks(block);
  }
  return template.innerHTML;
}
