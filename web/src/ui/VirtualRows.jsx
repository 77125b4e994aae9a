// A list of hundreds of rows drawn a screenful at a time inside its own scroll box: the rows in
// view and a few beyond, each measured as it is drawn. One row takes Tab into the list and the
// arrow keys, Home and End go on from there, scrolling the row they reach into view, so every row
// can be reached from the keyboard as well as by scrolling.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { afterPaint } from "../bridge/index.js";
import "./ui.css";

/**
 * @param {{items: object[], keyOf: (item: object, index: number) => string, rowHeight: number,
 *   label: string, className: string, children: (item: object, index: number) => import("react").ReactNode}} props
 */
export function VirtualRows({ items, keyOf, rowHeight, label, className, children }) {
  const scroller = useRef(null);
  const [current, setCurrent] = useState(0);
  // The virtualizer reads the box's scroll height (and writes its scroll offset) the moment it is
  // given the box. In the window that brings the page's layout and layers up to date in the middle
  // of the commit, and on a page of a thousand new elements it costs 50 to 90 ms on top of the
  // layout the frame needs anyway. So the first frame draws the first screenful of rows, each
  // measured, in a box of the estimated size, and the box is handed over once that frame is painted
  // (or at once, when the keyboard moves before then).
  const [box, setBox] = useState(null);
  useEffect(() => afterPaint(() => setBox(scroller.current)), []);
  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => box,
    estimateSize: () => rowHeight,
    getItemKey: (i) => keyOf(items[i], i),
    overscan: 8,
    initialRect: { width: 600, height: rowHeight * 10 },
  });
  const tabbable = Math.min(current, Math.max(0, items.length - 1));
  const focusRow = (index) => {
    if (!box) flushSync(() => setBox(scroller.current));
    setCurrent(index);
    virtual.scrollToIndex(index, { align: "auto" });
    const put = (tries) => {
      const row = scroller.current?.querySelector(`[data-row="${index}"]`);
      if (row) row.focus();
      else if (tries > 0) requestAnimationFrame(() => put(tries - 1));
    };
    put(3);
  };
  const onKeyDown = (event) => {
    const at = Number(event.target?.getAttribute?.("data-row"));
    if (!Number.isInteger(at) || !event.target.hasAttribute("data-row")) return;
    const last = items.length - 1;
    const to = { ArrowDown: Math.min(last, at + 1), ArrowUp: Math.max(0, at - 1), Home: 0, End: last,
      PageDown: Math.min(last, at + 10), PageUp: Math.max(0, at - 10) }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    focusRow(to);
  };
  return (
    <div className={"vrows " + className} ref={scroller} role="list" aria-label={label} onKeyDown={onKeyDown}>
      <div className="vrows-space" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((v) => (
          <div key={v.key} data-index={v.index} ref={virtual.measureElement} className="vrows-slot" role="listitem"
            style={{ transform: `translateY(${v.start}px)` }}>
            {children(items[v.index], v.index, { "data-row": v.index, tabIndex: v.index === tabbable ? 0 : -1, onFocus: () => setCurrent(v.index) })}
          </div>
        ))}
      </div>
    </div>
  );
}
