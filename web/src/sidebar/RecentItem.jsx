import { useState } from "react";
import { isOffScreen } from "../bridge/index.js";
import { useMenuController } from "../primitives/useMenuController.js";
import { groupStatusMark } from "../tasks/statusMark.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";

const STATUS_WORDS = { running: "running", "needs-you": "needs you", done: "done", failed: "failed", paused: "paused", stopped: "stopped" };
const SOURCE_NAMES = { claude: "Claude Code", codex: "Codex" };

/** The tooltip of a recent item: title, project, then where it came from or how it stands. */
export function recentTooltip(item) {
  const third = SOURCE_NAMES[item.source] ?? item.mark?.label ?? item.detail ?? STATUS_WORDS[item.status] ?? item.status;
  return `${item.title} · ${item.project} · ${third}`;
}

/** Dropped outside the window, a dragged task opens in a window of its own. */
function dropOpensWindow(event) {
  return isOffScreen({ x: event.clientX, y: event.clientY }, { w: window.innerWidth, h: window.innerHeight });
}

/**
 * One row of the sidebar's recent list. Live tasks also offer their own window, by the context
 * menu or by dragging them out of this one.
 */
export function RecentItem({ item, on, onOpen, openWindow }) {
  const menu = useMenuController();
  const [at, setAt] = useState({ x: 0, y: 0 });
  const live = item.kind === "live";
  const liveOnly = live
    ? {
        draggable: true,
        onDragStart: (e) => {
          e.dataTransfer?.setData("text/plain", item.id);
          if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
        },
        onDragEnd: (e) => dropOpensWindow(e) && openWindow(item.id),
        onContextMenu: (e) => {
          e.preventDefault();
          setAt({ x: e.clientX, y: e.clientY });
          if (!menu.open) menu.toggle();
        },
      }
    : {};
  return (
    <span className="side-recent-wrap" ref={menu.containerRef}>
      <button type="button" className={"side-recent" + (on ? " on" : "")} title={recentTooltip(item)} ref={menu.triggerRef} onClick={() => onOpen(item)} {...liveOnly}>
        <TaskStatusMark mark={item.mark ?? groupStatusMark(item.status)} compact />
        <span className="side-recent-title">{item.title}</span>
        {SOURCE_NAMES[item.source] && <span className={"hist-src " + item.source}>{SOURCE_NAMES[item.source]}</span>}
      </button>
      {live && menu.open && (
        <div className="menu recent-menu" role="menu" aria-label="Task" style={{ position: "fixed", left: at.x, top: at.y }} ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          <button type="button" role="menuitem" onClick={() => { menu.close(false); openWindow(item.id); }}>Open in new window</button>
        </div>
      )}
    </span>
  );
}
