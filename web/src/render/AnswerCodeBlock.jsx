// A code block of a rich answer: its language, a Copy button, and the code highlighted.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { highlightCode } from "./highlight.js";
import "./answerBlocks.css";

const NOTE_MS = 1800;

/** A note that says for a moment how a copy went. */
export function useNote() {
  const [note, setNote] = useState("");
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const say = (text) => {
    setNote(text);
    clearTimeout(timer.current);
    if (text) timer.current = setTimeout(() => setNote(""), NOTE_MS);
  };
  return [note, say];
}

export const AnswerCodeBlock = memo(function AnswerCodeBlock({ lang, code }) {
  const html = useMemo(() => highlightCode(code, lang), [code, lang]);
  const [note, say] = useNote();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      say("Copied");
    } catch {
      say("Copy failed");
    }
  };
  return (
    <div className="ans-code">
      <div className="ans-code-bar">
        <span className="ans-code-lang">{lang || "text"}</span>
        <button type="button" className="linkbtn" aria-label="Copy code" onClick={copy}>{note || "Copy"}</button>
      </div>
      <pre tabIndex={0} role="group" aria-label={lang ? "Code block, " + lang : "Code block"}>
        <code dangerouslySetInnerHTML={{ __html: html }} />
      </pre>
    </div>
  );
});
