import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { councilContext, splitSynthesis } from "./council.js";
import { knowledgeApi } from "./knowledgeApi.js";
import "./knowledge.css";

const list = (value) => (Array.isArray(value) ? value : []);

function Answer({ answer }) {
  const [body, disagreed] = splitSynthesis(answer.synthesis);
  return (
    <div className="cn-answer">
      <p className="cn-question">❯ {answer.question}</p>
      <div className="cn-bench">
        {list(answer.members).map((m, i) => (
          <div key={i} className={"cn-member" + (m.error ? " err" : "")}>
            <p><strong>{m.role}</strong> <span className="muted small">{m.model}</span></p>
            <p className="row">{list(m.frameworks_used).map((f) => <span key={f} className="chip">{f}</span>)}</p>
            <p className="cn-body">{m.error ? "⚠ " + m.error : m.answer}</p>
          </div>
        ))}
      </div>
      {answer.red_team && (
        <div className="cn-red">
          <p><strong>⚔ Red Team</strong> <span className="muted small">{answer.red_team.model}</span></p>
          <p className="cn-body">{answer.red_team.answer}</p>
        </div>
      )}
      <div className="cn-synthesis">
        <p><strong>⚖ Synthesis</strong></p>
        {answer.synthesis_error ? <p className="error">{answer.synthesis_error}</p> : (
          <>
            <p className="cn-body">{body}</p>
            {disagreed && <p className="cn-body cn-disagreed">{disagreed}</p>}
          </>
        )}
      </div>
    </div>
  );
}

export function CouncilScreen() {
  const members = useRead("council-members", () => knowledgeApi.councilMembers());
  const [answers, setAnswers] = useState([]);
  const [text, setText] = useState("");
  const [redTeam, setRedTeam] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const send = async () => {
    if (!text.trim() || busy) return;
    setBusy(true);
    setError("");
    try {
      const answer = await knowledgeApi.deliberate(text, councilContext(answers), redTeam);
      setAnswers((was) => [...was, answer ?? {}]);
      setText("");
    } catch (failure) {
      setError(errorText(failure));
    }
    setBusy(false);
  };
  const first = answers.length === 0;
  return (
    <div className="surface council-page">
      <h1 className="sr-only">Council</h1>
      {members.error && <p className="error" role="alert">{members.error}</p>}
      <div className="cn-roster">
        {list(members.value?.members).map((m, i) => (
          <div key={i} className="cn-seat">
            <strong>{m.role}</strong> <span className="muted small">{m.model_alias}</span>
            <div className="row">{list(m.frameworks).map((f) => <span key={f.slug ?? f.name} className={"chip " + String(f.category ?? "")}>{f.name}</span>)}</div>
          </div>
        ))}
      </div>
      {first && !busy && (
        <p className="muted">Pose an architecture, design, or review question. Five framework-grounded seats deliberate; enable the Red Team to stress the consensus.</p>
      )}
      {answers.map((a, i) => <Answer key={i} answer={a} />)}
      {busy && <p className="muted">The council is deliberating…</p>}
      {error && <p className="error" role="alert">{error}</p>}
      <div className="cn-composer">
        <textarea rows={3} value={text} aria-label="Question for the council"
          placeholder={first ? "Pose a question for the council…  (⏎ to send, ⇧⏎ for a newline)" : "Ask a follow-up…  (⏎ to send, ⇧⏎ for a newline)"}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => { if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) { e.preventDefault(); send(); } }} />
        <div className="row">
          <label title="Red Team argues adversarially against the consensus (costs an extra call)">
            <input type="checkbox" checked={redTeam} onChange={(e) => setRedTeam(e.target.checked)} /> Red Team
          </label>
          <button type="button" className="primary" disabled={busy || !text.trim()} onClick={send}>{busy ? "Deliberating…" : first ? "Convene" : "Ask"}</button>
        </div>
      </div>
    </div>
  );
}
