// The file viewer: a file of the folder read through the guarded command, its lines numbered (and
// highlighted), Markdown rendered or as source, and each line offered to the ask panel. The task
// page's file peek shows the same viewer without the badge and without asking.
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { renderAgentMarkdown } from "../render/markdown.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { exploreApi } from "./exploreApi.js";
import { lineHighlighter, MARKDOWN_FILE, viewerLines } from "./viewerLines.js";

const LINE_HEIGHT = 20;

export const NOTHING_OPEN_TEXT = "Pick a file or a doc to read it here. Click “Ask about this” on a line to ask about it.";

const folderOf = (rel) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");

// A row shows its HTML once it has some and its text till then; it draws again only when one of
// these changes, not at every slice of highlighting or every step of a scroll.
const SourceLine = memo(function SourceLine({ n, text, html, focused, rel, onAsk }) {
  return (
    <div className={"ex-line" + (focused ? " focus" : "")} aria-current={focused ? "true" : undefined} data-line={n}>
      <span className="ex-ln" aria-hidden="true">{n}</span>
      {html == null ? <code className="ex-code">{text}</code> : <code className="ex-code" dangerouslySetInnerHTML={{ __html: html }} />}
      {onAsk && (
        <button type="button" className="ex-ask-line" title={`Ask about ${rel}:${n}`} onClick={() => onAsk(rel, n)}>Ask about this</button>
      )}
    </div>
  );
});

// The rows of a big file in a known language are highlighted between frames, those in view first;
// each slice that highlights some draws the view again.
function useLineHighlighter(rows, language) {
  const [, setSlices] = useState(0);
  const highlighter = useMemo(() => (language ? lineHighlighter(rows, language, () => setSlices((n) => n + 1)) : null), [rows, language]);
  useEffect(() => () => highlighter?.stop(), [highlighter]);
  return highlighter;
}

// A line's "Ask about this" button is drawn only where it can be seen or reached: on the line under
// the pointer, on the focused line, and on every line while the reader moves with Tab. A button is
// the dearest part of a row to lay out (about half of a fast scroll's frame for a screenful of
// rows), and the rest of the time every button would be drawn invisible. Tab is caught before the
// browser moves the focus, so the buttons are in the page by the time it looks for the next one;
// a press of the pointer puts them away again.
function useTabbing() {
  const [tabbing, setTabbing] = useState(false);
  useEffect(() => {
    const onKey = (event) => {
      if (event.key === "Tab") flushSync(() => setTabbing(true));
    };
    const onPointer = () => setTabbing(false);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, []);
  return tabbing;
}

function SourceView({ file, line, stamp, onAsk }) {
  const scroller = useRef(null);
  const tabbing = useTabbing();
  const [hovered, setHovered] = useState(0);
  const onMouseOver = onAsk ? (event) => setHovered(Number(event.target.closest?.("[data-line]")?.dataset.line) || 0) : undefined;
  const { rows, html, lineLanguage } = useMemo(() => viewerLines(file.rel, file.text), [file.rel, file.text]);
  const highlighter = useLineHighlighter(rows, lineLanguage);
  // The line asked for stays in the page wherever the view is, with its mark and its button.
  const asked = line && line <= rows.length ? line - 1 : -1;
  const rangeExtractor = useCallback((range) => {
    const indexes = defaultRangeExtractor(range);
    return asked < 0 || indexes.includes(asked) ? indexes : [...indexes, asked].sort((a, b) => a - b);
  }, [asked]);
  // Every row is LINE_HEIGHT high (the stylesheet fixes it), so nothing is measured. A few rows
  // past each edge are enough: each row drawn costs the frame of a fast scroll.
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => LINE_HEIGHT,
    overscan: 4,
    rangeExtractor,
  });
  const items = virtual.getVirtualItems();
  // The rows in view follow each other in one block placed once, not each row placed on its own:
  // a row placed on its own is a layer of its own to the engine, and a fast scroll brings a
  // screenful of new ones each frame. Only the asked line, kept while it is out of view, is apart.
  const apart = asked >= 0 && items.length > 1 && (items[0].index === asked && items[1].index !== asked + 1
    || items[items.length - 1].index === asked && items[items.length - 2].index !== asked - 1)
    ? items.filter((v) => v.index === asked) : [];
  const run = apart.length ? items.filter((v) => v.index !== asked) : items;
  const drawn = (v) => (
    <SourceLine key={v.key} n={v.index + 1} text={rows[v.index]} html={html ? html[v.index] : highlighter?.html(v.index)} focused={line === v.index + 1}
      rel={file.rel} onAsk={tabbing || hovered === v.index + 1 || line === v.index + 1 ? onAsk : null} />
  );
  const first = virtual.range?.startIndex ?? 0;
  const last = virtual.range?.endIndex ?? -1;
  useEffect(() => {
    highlighter?.want(first, last);
  }, [highlighter, first, last]);
  // The focused line is brought to the middle each time it is asked for, the same line again too.
  useEffect(() => {
    if (line && line <= rows.length) virtual.scrollToIndex(line - 1, { align: "center" });
  }, [line, stamp, rows.length, virtual]);
  return (
    <div className="ex-source" ref={scroller} tabIndex={0} role="region" aria-label={"Source of " + file.rel}
      onMouseOver={onMouseOver} onMouseLeave={onAsk ? () => setHovered(0) : undefined}>
      <div className="ex-source-space" style={{ height: virtual.getTotalSize() }}>
        {run.length > 0 && (
          <div className="ex-lines" style={{ transform: `translateY(${run[0].start}px)` }}>
            {run.map(drawn)}
          </div>
        )}
        {apart.map((v) => (
          <div key={v.key} className="ex-lines" style={{ transform: `translateY(${v.start}px)` }}>{drawn(v)}</div>
        ))}
      </div>
      {file.truncated && <p className="ex-truncated muted">… file truncated in the viewer</p>}
    </div>
  );
}

function RenderedView({ file, handlers }) {
  const html = useMemo(() => renderAgentMarkdown(file.text), [file.text]);
  const onClick = useLinkRouting(handlers, folderOf(file.rel));
  return (
    <div className="ex-rendered">
      <div className="md" dir="auto" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />
      {file.truncated && <p className="ex-truncated muted">… file truncated in the viewer</p>}
    </div>
  );
}

/**
 * @param {{root: string, open: {rel: string, line?: number | null, n: number} | null, touched?: string[],
 *   onAsk?: (rel: string, line: number) => void, onVisualize?: (subject: string) => void, handlers?: object,
 *   peek?: boolean}} props
 *   `open` is the latest request; `n` grows with each, so asking for the same line again scrolls to it again.
 */
export function FileViewer({ root, open, touched = [], onAsk, onVisualize, handlers, peek = false }) {
  const rel = open?.rel ?? "";
  const read = useRead(rel && { root, rel }, () => exploreApi.file(root, rel));
  if (!rel) return <div className="ex-viewer empty"><p className="muted ex-nothing">{NOTHING_OPEN_TEXT}</p></div>;
  if (read.error) return <div className="ex-viewer"><p className="error ex-viewer-error" role="alert">{read.error}</p></div>;
  if (read.loading || !read.value) return <div className="ex-viewer"><p className="muted" role="status">Reading {rel}…</p></div>;
  return (
    <OpenFile key={rel} file={read.value} line={open.line ?? null} stamp={open.n} written={!peek && touched.includes(rel)}
      onAsk={peek ? null : onAsk} onVisualize={peek ? null : onVisualize} handlers={handlers} />
  );
}

function OpenFile({ file, line, stamp, written, onAsk, onVisualize, handlers }) {
  const markdown = MARKDOWN_FILE.test(file.rel);
  // Markdown opens rendered, except when a line is to be shown; a later line request shows the source.
  const [mode, setMode] = useState({ rendered: markdown && !line, stamp });
  let rendered = mode.rendered;
  if (mode.stamp !== stamp) {
    rendered = markdown && !line ? mode.rendered : false;
    setMode({ rendered, stamp });
  }
  const folder = folderOf(file.rel);
  return (
    <div className="ex-viewer">
      <div className="ex-viewer-head">
        <span className="ex-path">{file.rel}</span>
        {written && <span className="ex-badge" title="A Vemra task wrote or edited this file">written by Vemra</span>}
        {markdown && (
          <span className="ex-toggle" role="group" aria-label="Show as">
            <button type="button" aria-pressed={!rendered} onClick={() => setMode({ rendered: false, stamp })}>Source</button>
            <button type="button" aria-pressed={rendered} onClick={() => setMode({ rendered: true, stamp })}>Rendered</button>
          </span>
        )}
        {onVisualize && (
          <Tooltip text="A dependency diagram of this file, from the code graph">
            <button type="button" onClick={() => onVisualize(file.rel)}>Visualize</button>
          </Tooltip>
        )}
        {onVisualize && folder && (
          <Tooltip text="A dependency diagram of this folder (module)">
            <button type="button" onClick={() => onVisualize(folder + "/")}>Visualize folder</button>
          </Tooltip>
        )}
        <span className="ex-commit muted">{file.last_commit ? "last commit " + file.last_commit : "not committed"}</span>
      </div>
      {rendered ? <RenderedView file={file} handlers={handlers} /> : <SourceView file={file} line={line} stamp={stamp} onAsk={onAsk} />}
    </div>
  );
}
