// The tree pane: the project's decision documents, then its files, drawn a screenful at a time.
// Arrow keys move between rows, Right and Left open and close a folder, Enter opens a row.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useMemo, useRef } from "react";
import { nextFocusable, treeRows } from "./treeRows.js";

const ROW_HEIGHT = 26;

const TreeRow = memo(function TreeRow({ row, index, tabbable, current, onOpenFile, onToggle }) {
  const focus = { "data-row": index, tabIndex: tabbable ? 0 : -1 };
  if (row.type === "heading") return <h3 className="ex-tree-head">{row.text}</h3>;
  if (row.type === "group") return <h4 className="ex-tree-group">{row.text}</h4>;
  if (row.type === "doc") {
    const { doc } = row;
    const status = typeof doc.status === "string" ? doc.status.toLowerCase() : "";
    return (
      <button type="button" {...focus} className={"ex-doc" + (current === doc.path ? " on" : "")} title={doc.path}
        aria-current={current === doc.path ? "true" : undefined} onClick={() => onOpenFile(doc.path)}>
        {doc.id && <span className="ex-doc-id">{doc.id}</span>}
        <span className="ex-doc-title">{doc.title || doc.path}</span>
        {status && <span className={"ex-doc-status " + status}>{status}</span>}
      </button>
    );
  }
  const { entry, depth } = row;
  const indent = { paddingLeft: 8 + depth * 14 };
  if (entry.kind === "symlink") {
    return (
      <button type="button" className="ex-entry link" style={indent} disabled title={`${entry.rel} is a symlink — not followed`}>
        <span className="ex-mark" aria-hidden="true">↪</span>{entry.name}
      </button>
    );
  }
  if (entry.kind === "dir") {
    return (
      <button type="button" {...focus} className="ex-entry dir" style={indent} aria-expanded={row.open} onClick={() => onToggle(entry.rel)}>
        <span className="ex-mark" aria-hidden="true">{row.open ? "▾" : "▸"}</span>{entry.name}/
      </button>
    );
  }
  return (
    <button type="button" {...focus} className={"ex-entry file" + (current === entry.rel ? " on" : "")} style={indent}
      aria-current={current === entry.rel ? "true" : undefined} onClick={() => onOpenFile(entry.rel)}>
      {entry.name}
    </button>
  );
});

/**
 * @param {{docs: object[], listings: Map<string, object[]>, open: Set<string>, current: string,
 *   onOpenFile: (rel: string) => void, onToggle: (rel: string, open?: boolean) => void}} props
 */
export function FileTree({ docs, listings, open, current, onOpenFile, onToggle }) {
  const scroller = useRef(null);
  const rows = useMemo(() => treeRows(docs, listings, open), [docs, listings, open]);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (i) => rows[i].key,
    overscan: 12,
  });
  // The row that has the focus may be out of view and not drawn: it is scrolled in first.
  const focusRow = (index) => {
    virtual.scrollToIndex(index, { align: "auto" });
    const put = (tries) => {
      const el = scroller.current?.querySelector(`[data-row="${index}"]`);
      if (el) el.focus();
      else if (tries > 0) requestAnimationFrame(() => put(tries - 1));
    };
    put(3);
  };
  const onKeyDown = (event) => {
    const at = Number(event.target?.getAttribute?.("data-row"));
    if (!Number.isInteger(at) || !event.target.hasAttribute("data-row")) return;
    const row = rows[at];
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      focusRow(nextFocusable(rows, at, event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      focusRow(event.key === "Home" ? nextFocusable(rows, -1, 1) : nextFocusable(rows, rows.length, -1));
    } else if ((event.key === "ArrowRight" || event.key === "ArrowLeft") && row?.type === "entry" && row.entry.kind === "dir") {
      event.preventDefault();
      if (row.open !== (event.key === "ArrowRight")) onToggle(row.entry.rel);
    }
  };
  // One row takes Tab into the list; the arrows go on from there.
  const first = nextFocusable(rows, -1, 1);
  return (
    <nav className="ex-tree" aria-label="Project files" ref={scroller} onKeyDown={onKeyDown}>
      <div className="ex-tree-space" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((v) => (
          <div key={v.key} data-index={v.index} ref={virtual.measureElement} className="ex-tree-slot" style={{ transform: `translateY(${v.start}px)` }}>
            <TreeRow row={rows[v.index]} index={v.index} tabbable={v.index === first} current={current} onOpenFile={onOpenFile} onToggle={onToggle} />
          </div>
        ))}
      </div>
    </nav>
  );
}

