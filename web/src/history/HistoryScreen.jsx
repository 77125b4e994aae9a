import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { NextStepHint } from "../account/GettingStartedGuide.jsx";
import { platformWords } from "../account/platformWords.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { useHistoryPrefs } from "../shell/prefs.js";
import { HistoryRow } from "./HistoryRow.jsx";
import { historyRows, sourceLabel } from "./historyView.js";
import { keptRows, keptView } from "./rowCache.js";
import { TrashSessionsDialog } from "./TrashSessionsDialog.jsx";
import { useHistoryActions } from "./useHistoryActions.js";
import "./history.css";

// Every slot has the height its kind is drawn at (history.css holds each kind to it), so the list
// never measures a row: a measured row shifts every one after it and lays the page out again.
export const ROW_HEIGHT = 55;
export const MISSING_ROW_HEIGHT = 81;
export const GROUP_HEIGHT = 40;
const slotHeight = (entry) => (entry.kind === "group" ? GROUP_HEIGHT : entry.row.missing ? MISSING_ROW_HEIGHT : ROW_HEIGHT);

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
  // The rows are built again only when the entries or the two history preferences change, and kept
  // for the entries while the page is away.
  const historyPrefs = useHistoryPrefs(prefs);
  // Rows already made under the same preferences are taken over, so "Load older" makes the new
  // page's rows only.
  const earlier = useRef(null);
  const built = useMemo(() => {
    const was = earlier.current;
    const reuse = was && was.prefsText === historyPrefs.text ? was.built : null;
    return keptRows(feed.history, historyPrefs.text, () => historyRows(feed.history, historyPrefs.hidden, historyPrefs.remap, reuse));
  }, [feed.history, historyPrefs]);
  useEffect(() => {
    earlier.current = { prefsText: historyPrefs.text, built };
  }, [historyPrefs, built]);
  // The field shows each key at once; the list follows as soon as it has been filtered.
  const wanted = useDeferredValue(filter);
  const { view, flat } = useMemo(() => keptView(built, wanted, showHidden), [built, wanted, showHidden]);
  // The rows keep one action handler for the page's life, so a redraw of the page for another
  // reason (a preference, a task's news) does not draw every row again.
  const latest = useRef(null);
  latest.current = { actions, setTrashing, setFailure };
  const onAction = useCallback((action, item) => {
    const { actions: now, setTrashing: trashDialog, setFailure: fail } = latest.current;
    fail("");
    if (action === "trash") return trashDialog([item]);
    now.run(action, item).catch((e) => fail(String(e?.message ?? e)));
  }, []);
  const onOpen = useCallback((item) => latest.current.actions.open(item), []);
  const onLocate = useCallback((item) => latest.current.actions.locate(item), []);

  if (feed.history === null) return <div className="history-page"><p className="muted" role="status">Loading your history…</p></div>;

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
        <HistoryList flat={flat} device={device} onOpen={onOpen} onAction={onAction} onLocate={onLocate} />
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
function HistoryList({ flat, device, onOpen, onAction, onLocate }) {
  const scroller = useRef(null);
  // One time for every row's age, taken when the list changes, not at each frame of a scroll.
  const now = useMemo(() => Date.now(), [flat]);
  const estimateSize = useCallback((i) => slotHeight(flat[i]), [flat]);
  const getItemKey = useCallback((i) => flat[i].key, [flat]);
  const getScrollElement = useCallback(() => scroller.current, []);
  const virtual = useVirtualizer({ count: flat.length, getScrollElement, estimateSize, getItemKey, overscan: 6 });
  return (
    <div className="hist-list" ref={scroller}>
      <div className="hist-space" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((v) => (
          <HistorySlot key={v.key} index={v.index} start={v.start} size={v.size} entry={flat[v.index]} device={device} now={now}
            onOpen={onOpen} onAction={onAction} onLocate={onLocate} />
        ))}
      </div>
    </div>
  );
}

/** One heading or row in its place; a scroll that leaves it where it is does not draw it again. */
const HistorySlot = memo(function HistorySlot({ index, start, size, entry, device, now, onOpen, onAction, onLocate }) {
  return (
    <div data-index={index} className="hist-slot" style={{ height: size, transform: `translateY(${start}px)` }}>
      {entry.kind === "group" ? (
        <h2 className="hist-group" id={"hg-" + index}>
          {entry.group.label} <span className="muted">{entry.group.rows.length}</span>
        </h2>
      ) : (
        <section aria-label={entry.group.label}>
          <HistoryRow row={entry.row} labelOf={sourceLabel} device={device} now={now} onOpen={onOpen} onAction={onAction} onLocate={onLocate} />
        </section>
      )}
    </div>
  );
});
