import { defaultRangeExtractor, observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { composerPlaceholder, taskAttention } from "../tasks/attention.js";
import { activityLine, elapsedLabel } from "../tasks/work.js";
import { ApprovalCard, usePreview } from "./ApprovalCard.jsx";
import { DecisionCard } from "./DecisionCard.jsx";
import { TranscriptEntry } from "./TranscriptEntry.jsx";
import { entryKey, groupTranscript, paragraphBlocks } from "./transcriptGroups.js";
import { ReplyComposer } from "./ReplyComposer.jsx";
import { ScreenshotStrip } from "./ScreenshotStrip.jsx";
import { BeatDot } from "../ui/beat.jsx";
import { useThrottled } from "./useThrottled.js";
import { useTurnEnds } from "./useTurnEnds.js";

const STICK_PX = 120;
// A scroll this soon after the reader's wheel, touch or key is theirs.
const READER_MS = 500;
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);
// Under a busy agent the log is drawn at most this often: each drawing scrolls it, and WebKit then
// paints the whole log again, which would otherwise take most of every frame. While the user types
// it is drawn less often still, and in the pause after a key (see useThrottled.js): a drawing that a
// key meets holds that key up.
const LOG_MS = 100;
const LOG_TYPING_MS = 500;
// The log draws the entries in view and a few either side, each measured as it is drawn; the rest
// stand in at the height they were last drawn at (or this guess, before they ever were).
const ENTRY_GUESS_PX = 64;
const OVERSCAN = 4;
const SCREEN_GUESS = { width: 600, height: 600 };
const neverCorrect = () => false;
// A log not laid out (hidden, or not yet in a page) has no height to fill: it draws a screenful, as
// it does before its first measure, rather than nothing.
const observeLogRect = (instance, report) =>
  observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width || SCREEN_GUESS.width, height: SCREEN_GUESS.height }));

function LiveRow({ chat }) {
  const [now, setNow] = useState(Date.now());
  const firstSeen = useRef(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const line = activityLine(chat);
  const turnStart = line.turnSince ?? firstSeen.current;
  const stepStart = Math.max(line.since ?? turnStart, turnStart);
  return (
    <div className="live-row" aria-live="polite">
      <BeatDot className="dot run" aria-hidden="true" />
      <span className="live-label">{line.label}</span>
      {line.detail && <span className="muted live-detail" title={chat.streaming}> {line.detail}</span>}
      <span className="muted live-times" title="this step · this turn"> {elapsedLabel(now - stepStart)} · {elapsedLabel(now - turnStart)}</span>
    </div>
  );
}

// The reply as it streams, one block per paragraph: only the last block changes as text comes, so
// the page lays out the new text rather than the whole reply again at every frame.
function StreamedText({ text }) {
  return <p className="md" dir="auto">{paragraphBlocks(text).map((block, i) => <span key={i}>{block}</span>)}</p>;
}

function InlineApproval({ perm, onApprove }) {
  const preview = usePreview(perm.tool, perm.input);
  return <ApprovalCard preview={preview} onAnswer={onApprove} reason={perm.reason} grantable={perm.grantable} />;
}

/**
 * The chat column of a task: its entries, the cards that answer it, its screenshots and the reply
 * composer. `cwd` (the task's working folder) and `verdict` (its validation verdict) default to the
 * task's own; `liveCards` follow the cards at the end of the log, `aboveComposer` sits over the composer.
 */
export function Transcript({
  task, running, onSend, onApprove, onAnswer, onContinue, inlineCards = true, takeOver,
  cwd = task.workspace || task.cwd, verdict = task.verdict, liveCards = null, aboveComposer = null,
}) {
  // The log shows the conversation as of its last drawing; the strip and the composer follow it at once.
  const live = task.chat;
  const chat = useThrottled(live, LOG_MS, LOG_TYPING_MS);
  const turnEnds = useTurnEnds(Boolean(live.idle));
  const log = useRef(null);
  const stuck = useRef(true);
  const lastTop = useRef(0);
  // The page redraws the task at every frame a busy agent gives it, but the log only at its own
  // drawings: between them its entries, their keys and the virtualizer's measures stay as they were.
  const entries = useMemo(() => groupTranscript(chat.items), [chat.items]);
  const perm = chat.pendingPerm;
  const decisions = chat.decisions ?? [];
  const decision = decisions.find((d) => !d.sent) ?? decisions[0];

  // Whether the log follows the newest entry: it does while the reader is at (or near) its end, and
  // stops once they scroll up. Only the reader's own scrolling counts (a wheel, a touch, a key, the
  // scroll bar): under a busy agent the log's height changes many times a second, and the browser
  // moves a log whose content shrank, which must not read as the reader leaving its end. Read again
  // in each drawing too, as the virtualizer draws on a scroll before the log's own handler hears of it.
  const reader = useRef({ at: -Infinity, holding: false });
  const readerActs = () => {
    reader.current.at = performance.now();
  };
  // While a pointer is held in the log (its scroll bar dragged, text selected past its edge) the
  // log's moves are the reader's, wherever the pointer is let go.
  const holdPointer = () => {
    reader.current.holding = true;
    const release = () => {
      reader.current.holding = false;
      readerActs();
      document.removeEventListener("pointerup", release, true);
      document.removeEventListener("pointercancel", release, true);
    };
    document.addEventListener("pointerup", release, true);
    document.addEventListener("pointercancel", release, true);
  };
  // The keys that scroll count wherever the focus is (the page scrolls the box last clicked), but
  // not in a field, where they move the caret.
  useEffect(() => {
    const onKey = (event) => {
      if (SCROLL_KEYS.has(event.key) && !event.target.closest?.("input, textarea, select, [contenteditable]")) readerActs();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
  const onScroll = () => {
    const el = log.current;
    if (!el) return;
    const nearBottom = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
    const byReader = reader.current.holding || performance.now() - reader.current.at < READER_MS;
    stuck.current = nearBottom || (stuck.current && !(byReader && lastTop.current - el.scrollTop > 2));
    lastTop.current = el.scrollTop;
  };
  if (log.current && log.current.scrollTop !== lastTop.current) onScroll();
  // The gap between entries is the log's own, so the drawn entries stand as they did in its flow.
  const [gap, setGap] = useState(0);
  useLayoutEffect(() => {
    setGap(parseFloat(getComputedStyle(log.current).rowGap) || 0);
  }, []);
  // The entry that holds the focus stays drawn, so a button or link the keyboard is on is not taken
  // away from under it when the reader scrolls.
  const focused = useRef(null);
  const virtual = useRef(null);
  const keyAt = useCallback((i) => entryKey(entries[i]), [entries]);
  const rows = useVirtualizer({
    count: entries.length,
    getScrollElement: () => log.current,
    estimateSize: () => ENTRY_GUESS_PX,
    getItemKey: keyAt,
    gap,
    overscan: OVERSCAN,
    initialRect: SCREEN_GUESS,
    observeElementRect: observeLogRect,
    // Scrolled up, the entry the reader looks at keeps its place as new lines come and the oldest
    // entries drop off the front; pinned to the bottom, the newest entries are what is drawn.
    anchorTo: stuck.current ? "start" : "end",
    // Pinned, the entries drawn are the last screenful (and the few the reader can scroll within
    // and stay pinned), even in the drawing that comes before the log has scrolled to them.
    rangeExtractor: (range) => {
      const self = virtual.current;
      const last = range.count - 1;
      let indexes;
      if (stuck.current && self && last >= 0) {
        const height = log.current?.clientHeight || SCREEN_GUESS.height;
        const first = self.getVirtualItemForOffset(Math.max(0, self.getTotalSize() - height - STICK_PX))?.index ?? 0;
        indexes = [];
        for (let i = Math.max(0, first - OVERSCAN); i <= last; i++) indexes.push(i);
      } else indexes = defaultRangeExtractor(range);
      if (focused.current !== null) {
        const at = entries.findIndex((entry) => entryKey(entry) === focused.current);
        if (at >= 0) indexes.push(at);
      }
      return [...new Set(indexes)].sort((a, b) => a - b);
    },
  });
  virtual.current = rows;
  // Pinned, the log keeps to its end by itself (the effect below). The virtualizer's own correction
  // for an entry measured at other than its guessed height would move it up, away from its end, until
  // the next drawing. Scrolled up, the correction keeps the entry in view where it is, as it should.
  const corrected = useRef(null);
  if (corrected.current !== rows) {
    Object.defineProperty(rows, "shouldAdjustScrollPositionOnItemSizeChange", { get: () => (stuck.current ? neverCorrect : undefined), configurable: true });
    corrected.current = rows;
  }

  // Pinned to the newest entry, the log goes to its end after every drawing: new entries, the
  // streaming reply, a card, or an entry measured at other than its guessed height. A scroll of the
  // reader's whose event has not come yet counts first, so a drawing does not pull them back down.
  useLayoutEffect(() => {
    const el = log.current;
    if (el && el.scrollTop !== lastTop.current) onScroll();
    if (stuck.current && el && el.scrollHeight - el.clientHeight - el.scrollTop > 1) {
      el.scrollTop = el.scrollHeight;
      lastTop.current = el.scrollTop;
    }
  });
  // Entries hold on to the latest handlers through these, so a redraw of the page does not redraw
  // every entry for a new function.
  const handlers = useRef({});
  handlers.current = { onSend, onContinue };
  const send = useCallback((...args) => handlers.current.onSend?.(...args), []);
  const keepGoing = useCallback(() => handlers.current.onContinue?.(), []);

  const onFocus = (event) => {
    focused.current = event.target.closest?.("[data-entry]")?.getAttribute("data-entry") ?? null;
  };
  const onBlur = (event) => {
    if (!event.currentTarget.contains(event.relatedTarget)) focused.current = null;
  };

  const canSteer = running && chat.idle && !perm;
  const placeholder = running ? composerPlaceholder(taskAttention({ ...task, exitCode: null })) : "session ended";
  const closed = !running || Boolean(live.pendingPerm) || (live.decisions ?? []).length > 0;
  return (
    <div className="transcript">
      <div className="transcript-log" ref={log} onScroll={onScroll} onWheel={readerActs} onTouchMove={readerActs} onPointerDown={holdPointer}>
        {entries.length > 0 && (
          <div className="log-entries" style={{ height: rows.getTotalSize() }} onFocus={onFocus} onBlur={onBlur}>
            {rows.getVirtualItems().map((v) => {
              const entry = entries[v.index];
              const isLast = v.index === entries.length - 1;
              // Only the last entry offers the steering buttons and the take-over actions.
              return (
                <div key={v.key} className="log-entry" data-index={v.index} data-entry={v.key} ref={rows.measureElement}
                  style={{ transform: `translateY(${v.start}px)` }}>
                  <TranscriptEntry entry={entry} isLast={isLast} canSteer={isLast && canSteer}
                    onContinue={keepGoing} onSend={send} takeOver={isLast ? takeOver : undefined} />
                </div>
              );
            })}
          </div>
        )}
        {running && chat.streaming && (
          <div className="msg agent streaming"><span className="msg-who">agent</span><StreamedText text={chat.streaming} /></div>
        )}
        {inlineCards && perm && <InlineApproval perm={perm} onApprove={onApprove} />}
        {inlineCards && onAnswer && !perm && decision && <DecisionCard key={decision.id} decision={decision} onAnswer={onAnswer} />}
        {running && !perm && !chat.idle && <LiveRow chat={chat} />}
        {liveCards}
      </div>
      <ScreenshotStrip key={cwd} cwd={cwd} verdict={verdict} refresh={turnEnds} />
      {aboveComposer}
      <ReplyComposer placeholder={placeholder} disabled={closed} onSend={send} />
    </div>
  );
}
