import { memo } from "react";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { useMenuController } from "../primitives/useMenuController.js";
import { sessionLabel } from "../tasks/taskStream.js";
import { groupStatusMark, recordedGroup } from "../tasks/statusMark.js";
import { TaskStatusLabel } from "../ui/TaskStatusMark.jsx";
import { actionsOf, formatCost, HISTORY_ACTIONS, isUuid, needsFolder, timeAgo } from "./historyView.js";

export function SourceBadge({ source, label }) {
  return <span className={"hist-src " + source}>{label}</span>;
}

/** The "⋯" menu of a row's other actions. `trash` opens the dialog and keeps the focus there. */
function RowMenu({ title, actions, disabledTip, onAction }) {
  const menu = useMenuController();
  const choose = (action) => {
    menu.close(action !== "trash");
    onAction(action);
  };
  return (
    <div className="menu-wrap" ref={menu.containerRef}>
      <button type="button" className="iconbtn" aria-label={"More actions for " + title} aria-haspopup="menu" aria-expanded={menu.open}
        ref={menu.triggerRef} onClick={menu.toggle} onKeyDown={menu.onTriggerKeyDown}>⋯</button>
      {menu.open && (
        <div className={"menu" + (menu.up ? " up" : "")} role="menu" aria-label="Session actions" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          {actions.map((action) => (
            <button key={action} type="button" role="menuitem" className={action === "trash" ? "danger" : undefined}
              disabled={Boolean(disabledTip) && needsFolder(action)} title={disabledTip && needsFolder(action) ? disabledTip : undefined}
              onClick={() => choose(action)}>{HISTORY_ACTIONS[action]}</button>
          ))}
        </div>
      )}
    </div>
  );
}

/** One past session: opens its transcript; its first action beside it, the others in a menu. */
export const HistoryRow = memo(function HistoryRow({ row, labelOf, device, onOpen, onAction, onLocate, now }) {
  const { item } = row;
  const title = String(item.title ?? "").trim() || "(untitled)";
  const actions = actionsOf(item, row.hidden);
  const [first, ...rest] = actions;
  const noFolder = !row.folder || row.missing;
  const disabledTip = noFolder ? "Its folder is not on " + device : "";
  const progress = item.progress && Number(item.progress.total) > 0 ? item.progress : null;
  const pct = progress ? Math.max(0, Math.min(100, Math.round(Number(progress.pct) || 0))) : 0;
  const own = item.source === "nestrel";
  return (
    <div className="hist-row">
      <Tooltip text={title + "\n" + row.display}>
        <button type="button" className="hist-main" onClick={() => onOpen(item)}>
          <SourceBadge source={item.source} label={labelOf(item.source)} />
          <span className="hist-title">{title}</span>
          <span className="hist-meta muted">
            {own && item.status && <TaskStatusLabel mark={groupStatusMark(recordedGroup(item.status))} className="hist-status" />}
            {progress && (
              <span className="hist-progress">
                <span className="mini-bar" aria-hidden="true"><span style={{ width: pct + "%" }} /></span> {pct}%
              </span>
            )}
            {typeof item.msgs === "number" && <span>{item.msgs} msgs</span>}
            {item.cost !== null && item.cost !== undefined && <span title="Gateway-reported spend">{formatCost(item.cost)}</span>}
            {own && isUuid(item.id) && <span title={"Session id for support: " + item.id}>{sessionLabel(item.id)}</span>}
            <span>{timeAgo(Number(item.updated_ms), now)}</span>
          </span>
        </button>
      </Tooltip>
      <div className="hist-actions">
        {noFolder && needsFolder(first) ? (
          <Tooltip text={disabledTip} focusable>
            <button type="button" className="small" disabled>{HISTORY_ACTIONS[first]}</button>
          </Tooltip>
        ) : (
          <button type="button" className="small" onClick={() => onAction(first, item)}>{HISTORY_ACTIONS[first]}</button>
        )}
        <RowMenu title={title} actions={rest} disabledTip={disabledTip} onAction={(action) => onAction(action, item)} />
      </div>
      {row.missing && (
        <p className="hist-missing">
          Folder not found{" "}
          <button type="button" className="linkbtn" onClick={() => onLocate(item)}>Locate…</button>{" "}
          <button type="button" className="linkbtn" onClick={() => onAction("hide", item)}>Remove from list</button>
        </p>
      )}
    </div>
  );
});
