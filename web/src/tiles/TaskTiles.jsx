// Tasks side by side: one tile per task with its state, what needs the user and the last lines
// of its conversation, in an order the user can change and pin.
import { useRef, useState } from "react";
import { InlineCode } from "../render/InlineCode.jsx";
import { usePrefs } from "../shell/OstleyContext.jsx";
import { chatTail, costLabel, needsYouKind, needsYouLabel, taskStage } from "../tasks/attention.js";
import { taskStatusMark } from "../tasks/statusMark.js";
import { useQualityVersion } from "../tasks/checksStore.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { dropTile, moveTile, readTilesPrefs, tileGrid, tileOrder } from "./tiles.js";
import "./tiles.css";

const LAYOUT_BUTTONS = [["auto", "Auto"], ["1", "1"], ["2x2", "2×2"], ["3x2", "3×2"]];

/** A folder's tile settings and their writer, kept in the page's preferences. */
export function useTilesPrefs(folder) {
  const { prefs, setPrefs } = usePrefs();
  const tiles = readTilesPrefs(prefs?.tiles?.[folder]);
  const change = (partial) => {
    const all = prefs?.tiles && typeof prefs.tiles === "object" ? prefs.tiles : {};
    setPrefs({ tiles: { ...all, [folder]: { ...readTilesPrefs(all[folder]), ...partial } } });
  };
  return [tiles, change];
}

function Tile({ task, pinned, dragging, onOpen, onMove, onPin, onDrag, onDrop, tileRef }) {
  const needs = needsYouKind(task);
  const stage = taskStage(task);
  return (
    <div ref={tileRef} className={"tile" + (needs ? " needs" : "") + (pinned ? " pinned" : "") + (dragging ? " dragging" : "")} data-id={task.id}
      role="button" tabIndex={0} aria-label={`${task.prompt} — ${stage}`} draggable
      onClick={onOpen}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onOpen();
        } else if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowUp")) {
          e.preventDefault();
          onMove(-1);
        } else if (e.altKey && (e.key === "ArrowRight" || e.key === "ArrowDown")) {
          e.preventDefault();
          onMove(1);
        }
      }}
      onDragStart={onDrag} onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      <div className="tile-head">
        <TaskStatusMark mark={taskStatusMark(task)} compact />
        <span className="tile-title">{task.prompt}</span>
        <button type="button" className="tile-btn tile-move" title="Move earlier (Alt+←)" onClick={(e) => { e.stopPropagation(); onMove(-1); }}>‹</button>
        <button type="button" className="tile-btn tile-move" title="Move later (Alt+→)" onClick={(e) => { e.stopPropagation(); onMove(1); }}>›</button>
        <button type="button" className={"tile-btn tile-pin" + (pinned ? " on" : "")} title={pinned ? "Unpin" : "Pin first"} onClick={(e) => { e.stopPropagation(); onPin(); }}>{pinned ? "★" : "☆"}</button>
      </div>
      {needs && <p className="needs-you">● {needsYouLabel(needs)}</p>}
      <div className="tile-tail">{chatTail(task.chat, 8).map((line, i) => <p key={i} className="tail-line"><InlineCode text={line} /></p>)}</div>
      <div className="tile-foot"><span className="tile-stage">{stage}</span><span className="tile-cost" title="Spend so far (gateway-reported)">{costLabel(task.costUsd)}</span></div>
    </div>
  );
}

/**
 * @param {{tasks: object[], prefs: object, onPrefs: (partial: object) => void, onOpen: (task: object) => void}} props
 */
export function TaskTiles({ tasks, prefs, onPrefs, onOpen }) {
  useQualityVersion();
  const [dragging, setDragging] = useState(null);
  const refs = useRef({});
  const order = tileOrder(tasks.map((t) => t.id), prefs);
  const byId = new Map(tasks.map((t) => [t.id, t]));
  const grid = tileGrid(prefs.layout, order.length);
  const waiting = order.filter((id) => needsYouKind(byId.get(id)));
  const move = (id, step) => {
    onPrefs({ order: moveTile(order, id, step) });
    requestAnimationFrame(() => refs.current[id]?.focus());
  };
  const pin = (id) => onPrefs({ pinned: prefs.pinned.includes(id) ? prefs.pinned.filter((p) => p !== id) : [...prefs.pinned, id] });
  const jump = () => {
    const el = refs.current[waiting[0]];
    el?.scrollIntoView?.({ block: "nearest" });
    el?.focus();
  };
  return (
    <div className="tiles">
      <div className="tiles-bar row">
        <span className="tiles-count">{order.length} session{order.length === 1 ? "" : "s"}</span>
        {waiting.length > 0 && (
          <> · <button type="button" className="linkbtn tiles-waiting" title="Jump to the first session waiting on you" onClick={jump}>● {waiting.length} need{waiting.length === 1 ? "s" : ""} you</button></>
        )}
        <span className="tiles-hint muted">drag to reorder · Alt+←/→ · ★ pins first</span>
        <span className="tile-layouts" role="group" aria-label="Tile layout">
          {LAYOUT_BUTTONS.map(([key, label]) => (
            <button key={key} type="button" className={"mini" + (prefs.layout === key ? " on" : "")} aria-pressed={prefs.layout === key} onClick={() => onPrefs({ layout: key })}>{label}</button>
          ))}
        </span>
      </div>
      <div className="tiles-grid" data-cols={grid.cols} style={{ gridTemplateColumns: `repeat(${grid.cols}, minmax(0, 1fr))` }}>
        {order.map((id) => (
          <Tile key={id} task={byId.get(id)} pinned={prefs.pinned.includes(id)} dragging={dragging === id} tileRef={(el) => (refs.current[id] = el)}
            onOpen={() => onOpen(byId.get(id))} onMove={(step) => move(id, step)} onPin={() => pin(id)}
            onDrag={() => setDragging(id)} onDrop={() => { if (dragging) onPrefs({ order: dropTile(order, dragging, id) }); setDragging(null); }} />
        ))}
      </div>
    </div>
  );
}
