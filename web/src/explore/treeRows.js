// The rows of the tree pane, in drawing order: the decision documents by group, then the files of
// the root and, depth first, of every open folder.

const DOC_GROUPS = [["adr", "ADRs"], ["changelog", "Changelog"], ["spec", "Specs"], ["decisions", "Decision log"]];

/**
 * @param {Array<{kind: string, path: string}>} docs
 * @param {Map<string, Array<{name: string, rel: string, kind: string}>>} listings entries by folder ("" the root)
 * @param {Set<string>} open the open folders
 */
export function treeRows(docs, listings, open) {
  const rows = [];
  const groups = DOC_GROUPS.map(([kind, title]) => [title, docs.filter((d) => d.kind === kind)]).filter(([, list]) => list.length);
  if (groups.length) {
    rows.push({ type: "heading", key: "h:docs", text: "Docs" });
    for (const [title, list] of groups) {
      rows.push({ type: "group", key: "g:" + title, text: title });
      for (const doc of list) rows.push({ type: "doc", key: "d:" + doc.path, doc });
    }
  }
  rows.push({ type: "heading", key: "h:files", text: "Files" });
  const walk = (folder, depth) => {
    for (const entry of listings.get(folder) ?? []) {
      const isOpen = entry.kind === "dir" && open.has(entry.rel);
      rows.push({ type: "entry", key: "e:" + entry.rel, entry, depth, open: isOpen });
      if (isOpen) walk(entry.rel, depth + 1);
    }
  };
  walk("", 0);
  return rows;
}

/** The index of the next row that can take the focus, `step` rows on (headings are passed over). */
export function nextFocusable(rows, from, step) {
  for (let at = from + step; at >= 0 && at < rows.length; at += step) {
    const row = rows[at];
    if (row.type === "doc" || (row.type === "entry" && row.entry.kind !== "symlink")) return at;
  }
  return from;
}
