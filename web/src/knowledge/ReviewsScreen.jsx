import { useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { conclusionWords, findingQuestion, sortFindings } from "./council.js";
import { knowledgeApi } from "./knowledgeApi.js";
import "./knowledge.css";

function Discussion({ finding }) {
  const [open, setOpen] = useState(false);
  const [pairs, setPairs] = useState([]);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const send = async () => {
    if (!text.trim() || busy) return;
    setBusy(true);
    try {
      const answer = await knowledgeApi.deliberate(findingQuestion(finding, text), null, false);
      setPairs((was) => [...was, { q: text, a: answer?.synthesis ?? "" }]);
      setText("");
    } catch {
      // A failed question adds nothing; the field keeps it for another try.
    }
    setBusy(false);
  };
  return (
    <div className="rv-discuss">
      <button type="button" className="linkbtn" onClick={() => setOpen((o) => !o)}>{open ? "Hide discussion" : "Discuss with council"}</button>
      {open && (
        <>
          {pairs.map((p, i) => (
            <div key={i} className="rv-pair"><p><strong>You:</strong> {p.q}</p><p><strong>Council:</strong> {p.a}</p></div>
          ))}
          {busy && <p className="muted">The council is reconsidering…</p>}
          <div className="row">
            <input type="text" value={text} placeholder="Challenge or ask about this finding…" aria-label="Challenge or ask about this finding"
              onChange={(e) => setText(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter" && !e.nativeEvent.isComposing) send(); }} />
            <button type="button" disabled={busy} onClick={send}>Ask</button>
          </div>
        </>
      )}
    </div>
  );
}

function Verdict({ verdict }) {
  const findings = sortFindings(verdict.findings);
  const conclusion = String(verdict.conclusion ?? "");
  return (
    <div className="rv-verdict">
      <p className="row">
        <span className={"rv-conclusion " + conclusion}>{conclusionWords(conclusion)}</span>
        {verdict.hard_block === true && <span className="rv-block">hard block</span>}
        <span className="muted small">{(Array.isArray(verdict.models_used) ? verdict.models_used : []).join(" · ")}</span>
      </p>
      {verdict.summary && <p>{verdict.summary}</p>}
      {findings.length === 0 ? <p className="muted">No findings — clean.</p> : findings.map((f, i) => (
        <article key={i} className={"rv-finding " + String(f.severity ?? "")}>
          <p><span className="rv-severity">{f.severity}</span> <span className="mono">{f.file}:{f.line}</span> <span className="muted">{f.rule_or_adr}</span></p>
          <p>{f.rationale}</p>
          <Discussion finding={f} />
        </article>
      ))}
    </div>
  );
}

export function ReviewsScreen() {
  const [link, setLink] = useState("");
  const [folder, setFolder] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [verdict, setVerdict] = useState(null);
  // One review at a time, also when two presses come before the page draws again.
  const running = useRef(false);
  const start = async (work) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    setVerdict(null);
    try {
      setVerdict(await work());
    } catch (failure) {
      setError(errorText(failure));
    }
    running.current = false;
    setBusy(false);
  };
  const reviewLink = () => link.trim() && start(() => knowledgeApi.reviewUrl(link.trim()));
  return (
    <div className="surface reviews-page">
      <h1>Reviews</h1>
      <p className="muted">Paste any GitHub pull request link — the council reviews it for security, correctness, and architecture, and you can challenge any finding. No checkout needed.</p>
      <div className="row">
        <input type="url" value={link} placeholder="https://github.com/owner/repo/pull/123" aria-label="Pull request link"
          onChange={(e) => setLink(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter" && !e.nativeEvent.isComposing) reviewLink(); }} />
        <button type="button" className="primary" disabled={busy || !link.trim()} onClick={reviewLink}>{busy ? "Reviewing…" : "Review PR"}</button>
      </div>
      <details className="rv-local">
        <summary>or review uncommitted work in a local folder</summary>
        <div className="row">
          <input type="text" value={folder} placeholder="/path/to/repo" aria-label="Folder to review" onChange={(e) => setFolder(e.target.value)} />
          <button type="button" disabled={busy || !folder.trim()} onClick={() => start(() => knowledgeApi.reviewDiff(folder.trim()))}>Review working diff</button>
        </div>
      </details>
      {busy && <p className="muted">The review council is reading the diff…</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {verdict && <Verdict verdict={verdict} />}
    </div>
  );
}
