import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState } from "react";
import { NextStepHint } from "../account/GettingStartedGuide.jsx";
import { platformWords } from "../account/platformWords.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { HistoryRow } from "./HistoryRow.jsx";
import { buildHistoryView, flattenGroups, sourceLabel } from "./historyView.js";
import { TrashSessionsDialog } from "./TrashSessionsDialog.jsx";
import { useHistoryActions } from "./useHistoryActions.js";
import "./history.css";

const ROW_HEIGHT = 58;
const GROUP_HEIGHT = 40;

/** The History page: every past session on this computer, by project folder. */
export function HistoryScreen() {
  const { prefs } = usePrefs();
  const { historyFeed } = useProjects();
  const feed = historyFeed ?? { history: null, hasMore: false, loadingOlder: false, loadOlder: () => {} };
  const actions = useHistoryActions();
  const [filter, setFilter] = useState("");
  const [showHidden, setShowHidden] = useState(false);
  const [trashing, setTrashing] = useState(null);
  const [failure, setFailure] = useState("");
  const device = platformWords().device;
  const view = useMemo(() => buildHistoryView(feed.history, prefs, filter, showHidden), [feed.history, prefs, filter, showHidden]);
  const flat = useMemo(() => flattenGroups(view.groups), [view.groups]);

  if (feed.history === null) return <div className="history-page"><p className="muted" role="status">Loading your history…</p></div>;

  const onAction = (action, item) => {
    setFailure("");
    if (action === "trash") return setTrashing([item]);
    actions.run(action, item).catch((e) => setFailure(String(e?.message ?? e)));
  };
  const n = view.clearable.length;
  return (
    <div className="history-page">
      <header className="hist-head">
        <h1>History</h1>
        <p className="muted">Vemra, Claude Code and Codex sessions on {device}, by project.</p>
      </header>
      <div className="hist-toolbar">
        <input type="search" value={filter} onChange={(e) => setFilter(e.target.value)}
          placeholder="Filter by summary, folder or tool…" aria-label="Filter history" />
        {view.hiddenCount > 0 && (
          <Tooltip text="Throwaway runs (temp folders, benchmarks) and items you hid">
            <button type="button" aria-pressed={showHidden} onClick={() => setShowHidden(!showHidden)}>
              {showHidden ? "Hide hidden" : `Show ${view.hiddenCount} hidden`}
            </button>
          </Tooltip>
        )}
        {showHidden && n > 0 && (
          <Tooltip text="Only Vemra's own sessions; Claude Code and Codex are never deleted">
            <button type="button" className="danger" onClick={() => setTrashing(view.clearable)}>
              {`Move ${n} hidden Vemra session${n === 1 ? "" : "s"} to Trash…`}
            </button>
          </Tooltip>
        )}
      </div>
      {failure && <p className="error" role="alert">{failure}</p>}
      {view.total === 0 ? (
        <div className="hist-empty">
          <p>No sessions yet — run a task and it shows up here.</p>
          <NextStepHint />
        </div>
      ) : flat.length === 0 ? (
        <p className="hist-empty">Nothing to show here.</p>
      ) : (
        <HistoryList flat={flat} device={device} actions={actions} onAction={onAction} />
      )}
      {feed.hasMore && (
        <button type="button" className="hist-older" disabled={feed.loadingOlder} onClick={() => feed.loadOlder()}>
          {feed.loadingOlder ? "Loading…" : "Load older"}
        </button>
      )}
      {trashing && (
        <TrashSessionsDialog items={trashing} trash={actions.trash} onCancel={() => setTrashing(null)} onDone={() => setTrashing(null)} />
      )}
    </div>
  );
}

/** The groups and rows, drawn a screenful at a time. */
function HistoryList({ flat, device, actions, onAction }) {
  const scroller = useRef(null);
  const now = useMemo(() => Date.now(), [flat]);
  const virtual = useVirtualizer({
    count: flat.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (flat[i].kind === "group" ? GROUP_HEIGHT : ROW_HEIGHT),
    getItemKey: (i) => flat[i].key,
    overscan: 8,
  });
  return (
    <div className="hist-list" ref={scroller}>
      <div className="hist-space" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((v) => {
          const entry = flat[v.index];
          return (
            <div key={v.key} data-index={v.index} ref={virtual.measureElement} className="hist-slot" style={{ transform: `translateY(${v.start}px)` }}>
              {entry.kind === "group" ? (
                <h2 className="hist-group" id={"hg-" + v.index}>
                  {entry.group.label} <span className="muted">{entry.group.rows.length}</span>
                </h2>
              ) : (
                <section aria-label={entry.group.label}>
                  <HistoryRow row={entry.row} labelOf={sourceLabel} device={device} now={now}
                    onOpen={actions.open} onAction={onAction} onLocate={actions.locate} />
                </section>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
