// Citations in a rendered answer: each `path:line` the agent cited becomes a link into the viewer
// (or struck-out text when it could not be verified), wherever it occurs outside a link.

/** The earliest citation text in `text` from `from` on (the longer one when two start together). */
export function nextCitation(text, citations, from = 0) {
  let best = null;
  citations.forEach((citation, index) => {
    const raw = citation?.raw;
    if (typeof raw !== "string" || !raw) return;
    const at = text.indexOf(raw, from);
    if (at < 0) return;
    if (!best || at < best.at || (at === best.at && raw.length > best.raw.length)) best = { at, raw, index };
  });
  return best;
}

function citationNode(doc, citation, index, raw) {
  if (citation.ok === true) {
    const link = doc.createElement("a");
    link.className = "ex-cite";
    link.setAttribute("href", "#cite-" + index);
    link.setAttribute("data-cite", String(index));
    link.setAttribute("title", "Open in the viewer");
    link.textContent = raw;
    return link;
  }
  const struck = doc.createElement("s");
  struck.className = "ex-cite bad";
  struck.setAttribute("title", typeof citation.reason === "string" && citation.reason ? citation.reason : "not verified");
  struck.textContent = raw;
  return struck;
}

/** The answer's sanitised HTML with its citations marked. */
export function linkCitations(html, citations) {
  if (!html || !citations?.some((c) => typeof c?.raw === "string" && c.raw)) return html;
  const template = document.createElement("template");
  template.innerHTML = html;
  const doc = template.content.ownerDocument;
  const walker = doc.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (!node.parentElement?.closest("a")) texts.push(node);
  for (const node of texts) {
    const text = node.nodeValue;
    let from = 0;
    let found = nextCitation(text, citations, from);
    if (!found) continue;
    const parts = doc.createDocumentFragment();
    while (found) {
      if (found.at > from) parts.append(text.slice(from, found.at));
      parts.append(citationNode(doc, citations[found.index], found.index, found.raw));
      from = found.at + found.raw.length;
      found = nextCitation(text, citations, from);
    }
    if (from < text.length) parts.append(text.slice(from));
    node.replaceWith(parts);
  }
  return template.innerHTML;
}

/** The number an ADR reference carries ("ADR-0007", "adr 7" and "7" give 7), or null. */
export function adrNumber(reference) {
  const match = /(\d+)/.exec(String(reference ?? ""));
  return match ? Number(match[1]) : null;
}

/** Where a citation leads: a file at a line, an ADR document, or nowhere. */
export function citationTarget(citation, docs) {
  if (typeof citation?.path === "string" && citation.path) {
    const line = Number(citation.line);
    return { kind: "file", rel: citation.path, line: Number.isInteger(line) && line > 0 ? line : null };
  }
  const number = adrNumber(citation?.adr);
  if (number === null) return null;
  const doc = (docs ?? []).find((d) => d.kind === "adr" && adrNumber(d.id) === number);
  return doc ? { kind: "file", rel: doc.path, line: null } : null;
}
