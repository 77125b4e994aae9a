// The ask panel: the read-only session's conversation, its answers with their citations, and the
// composer that asks or draws a diagram.
import { memo, useEffect, useRef, useState } from "react";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { ExportRootContext } from "../render/exportRoot.js";
import { ExportDocButton } from "../ui/ExportDocButton.jsx";
import { questionBefore } from "./askChat.js";
import { AnswerView } from "./AnswerView.jsx";

export const ASK_EMPTY_TEXT = "Ask how something works or why it was built this way. Answers cite path:line and can draw diagrams; nothing is changed.";

const ENDED = {
  idle: "Closed after 10 minutes idle — ask again to start a new session.",
  capped: "This session reached its limit — your next question starts a new session.",
  exit: "The ask session ended — ask again to start a new one.",
};

const Message = memo(function Message({ msg, index, question, root, board, onCite, onChallenge, onBoard, onMakeChange, handlers }) {
  if (msg.role === "user") return <li className="ex-msg you"><p className="ex-q">{msg.text}</p></li>;
  if (!msg.text && !msg.done) return null;
  return (
    <li className="ex-msg them">
      <AnswerView text={msg.text} streaming={!msg.done} citations={msg.citations} onCite={(cite) => onCite(index, cite)} handlers={handlers} />
      {msg.done && msg.summary && <p className="ex-summary">✓ {msg.summary}</p>}
      {msg.done && (
        <div className="ex-msg-actions">
          {!msg.local && <button type="button" onClick={() => onChallenge(index)}>Challenge this</button>}
          {!msg.local && <button type="button" disabled={board?.busy} onClick={() => onBoard(index)}>Ask the tech board</button>}
          <ExportDocButton root={root} question={question} answer={msg.text} />
          {msg.proposed?.task && <button type="button" className="primary" onClick={() => onMakeChange(msg.proposed)}>Make this change</button>}
        </div>
      )}
      {board?.text && <p className="ex-board" role="status">{board.text}</p>}
    </li>
  );
});

/**
 * @param {{chat: object, root: string, boards: Record<number, {busy: boolean, text: string}>,
 *   onAsk: (text: string) => void, onVisualize: (text: string) => void, onCite: (msg: number, cite: number) => void,
 *   onChallenge: (msg: number) => void, onBoard: (msg: number) => void, onMakeChange: (proposed: object) => void,
 *   handlers?: object, draft: {text: string, set: (text: string) => void}}} props
 */
export function AskPanel({ chat, root, boards, onAsk, onVisualize, onCite, onChallenge, onBoard, onMakeChange, handlers, draft }) {
  const log = useRef(null);
  const [stuck, setStuck] = useState(true);
  const model = chat.served || chat.model;
  const notice = chat.ended ? ENDED[chat.ended] : chat.error;
  // The log follows a streaming answer while the user has not scrolled up to read.
  useEffect(() => {
    const el = log.current;
    if (el && stuck) el.scrollTop = el.scrollHeight;
  }, [chat.msgs, chat.busy, stuck]);
  const blank = !draft.text.trim();
  const ask = () => {
    if (chat.busy || blank) return;
    onAsk(draft.text.trim());
    draft.set("");
  };
  return (
    <ExportRootContext.Provider value={root}>
      <section className="ex-ask" aria-label="Ask">
        <header className="ex-ask-head">
          <h2>Ask <span className="ex-readonly">read-only</span></h2>
          {model && <span className="ex-model muted" title={chat.source || undefined}>model {model}</span>}
          {notice && <p className={chat.ended ? "ex-ended muted" : "error ex-error"} role={chat.ended ? "status" : "alert"}>{notice}</p>}
        </header>
        <ol className="ex-log" ref={log} aria-live="polite"
          onScroll={(event) => {
            const el = event.currentTarget;
            setStuck(el.scrollHeight - el.scrollTop - el.clientHeight < 40);
          }}>
          {chat.msgs.length === 0 && <li className="ex-empty muted">{ASK_EMPTY_TEXT}</li>}
          {chat.msgs.map((msg, i) => (
            <Message key={i} msg={msg} index={i} question={questionBefore(chat.msgs, i)} root={root} board={boards[i]} onCite={onCite}
              onChallenge={onChallenge} onBoard={onBoard} onMakeChange={onMakeChange} handlers={handlers} />
          ))}
          {chat.busy && <li className="ex-busy muted" role="status">reading the code…</li>}
        </ol>
        <div className="ex-composer">
          <textarea rows={2} placeholder="Ask about this code…" value={draft.text} aria-label="Ask about this code"
            onChange={(event) => draft.set(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
                event.preventDefault();
                ask();
              }
            }} />
          <div className="ex-composer-actions">
            <button type="button" className="primary" disabled={chat.busy || blank} onClick={ask}>Ask</button>
            <Tooltip text="Draw a dependency diagram from the code graph: type a file, a folder/ or a symbol (empty: the open file)">
              <button type="button" onClick={() => {
                onVisualize(draft.text.trim());
                draft.set("");
              }}>Visualize</button>
            </Tooltip>
          </div>
        </div>
      </section>
    </ExportRootContext.Provider>
  );
}
