import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { composerPlaceholder, taskAttention } from "../tasks/attention.js";
import { activityLine, elapsedLabel } from "../tasks/work.js";
import { ApprovalCard, usePreview } from "./ApprovalCard.jsx";
import { DecisionCard } from "./DecisionCard.jsx";
import { TranscriptEntry } from "./TranscriptEntry.jsx";
import { entryKey, groupTranscript, paragraphBlocks } from "./transcriptGroups.js";
import { ReplyComposer } from "./ReplyComposer.jsx";
import { ScreenshotStrip } from "./ScreenshotStrip.jsx";
import { useThrottled } from "./useThrottled.js";
import { useTurnEnds } from "./useTurnEnds.js";

const STICK_PX = 120;
// Under a busy agent the log is drawn at most this often: each drawing scrolls it, and WebKit then
// paints the whole log again, which would otherwise take most of every frame. While the user types
// it is drawn less often still: a drawing that a key meets holds that key up.
const LOG_MS = 100;
const LOG_TYPING_MS = 500;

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
      <span className="dot run" aria-hidden="true" />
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
  const entries = groupTranscript(chat.items);
  const perm = chat.pendingPerm;
  const decisions = chat.decisions ?? [];
  const decision = decisions.find((d) => !d.sent) ?? decisions[0];

  // The newest entry, not the count: a capped log keeps its length while lines keep coming.
  const newest = entries.length ? entryKey(entries[entries.length - 1]) : null;
  useLayoutEffect(() => {
    if (stuck.current && log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [newest, entries.length, chat.streaming, perm]);
  // Entries hold on to the latest handlers through these, so a redraw of the page does not redraw
  // every entry for a new function.
  const handlers = useRef({});
  handlers.current = { onSend, onContinue };
  const send = useCallback((...args) => handlers.current.onSend?.(...args), []);
  const keepGoing = useCallback(() => handlers.current.onContinue?.(), []);
  const onScroll = () => {
    const el = log.current;
    const nearBottom = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
    stuck.current = nearBottom || (stuck.current && lastTop.current - el.scrollTop <= 2);
    lastTop.current = el.scrollTop;
  };

  const canSteer = running && chat.idle && !perm;
  const placeholder = running ? composerPlaceholder(taskAttention({ ...task, exitCode: null })) : "session ended";
  const closed = !running || Boolean(live.pendingPerm) || (live.decisions ?? []).length > 0;
  return (
    <div className="transcript">
      <div className="transcript-log" ref={log} onScroll={onScroll}>
        {entries.map((entry, i) => {
          const isLast = i === entries.length - 1;
          // Only the last entry offers the steering buttons and the take-over actions.
          return (
            <TranscriptEntry key={entryKey(entry)} entry={entry} isLast={isLast} canSteer={isLast && canSteer}
              onContinue={keepGoing} onSend={send} takeOver={isLast ? takeOver : undefined} />
          );
        })}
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
