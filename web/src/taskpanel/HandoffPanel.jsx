// The Plan tab's Handoff section: the agent's account of the change, in the detail the user's
// explanation plan asks for, with the change overlay, a field to ask about it, and the mark that
// the user has read it.
import { useRef, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { DETAILS, changeMark, effectivePlan, handoffMarkdown, keepCommand, reasonLine, shownSections } from "./handoff.js";
import { taskPanelApi } from "./taskPanelApi.js";
import { ExportDocButton } from "../ui/ExportDocButton.jsx";

const EMPTY = { session: null, handoff: null, reviewed: false, plan: null };
// A link's change of a kind the legend does not name is drawn as impacted.
const edgeMark = (change) => (["added", "changed", "removed", "impacted"].includes(change) ? changeMark(change) : "·");

const useHandoff = (workspace, session) => useRead([workspace, session ?? ""], () => taskPanelApi.handoff(workspace, session), { fallback: EMPTY }).value;

function Overlay({ overlay }) {
  const nodes = Array.isArray(overlay?.nodes) ? overlay.nodes : [];
  if (!nodes.length) return null;
  const edges = Array.isArray(overlay.edges) ? overlay.edges : [];
  const nameOf = (id) => nodes.find((n) => n.id === id)?.name ?? id;
  return (
    <div className="ho-overlay" role="group" aria-label="Change overlay (AV10)">
      <p className="muted ho-legend">{"+ added  ~ changed  − removed  · impacted"}</p>
      <ul className="ho-nodes">
        {nodes.map((n) => (
          <li key={n.id}><span className="ho-mark" aria-hidden="true">{changeMark(n.change)}</span> {n.change} <b>{n.name}</b> <span className="muted">{n.node_type}</span></li>
        ))}
      </ul>
      {edges.length > 0 && (
        <>
          <p className="ho-sub">Changed links</p>
          <ul className="ho-edges">
            {edges.map((e, i) => (
              <li key={i}>{edgeMark(e.change)} {nameOf(e.src)} → {nameOf(e.dst)} <span className="muted">{e.type} · {e.change}</span></li>
            ))}
          </ul>
        </>
      )}
      {overlay.truncated && <p className="muted">More nodes changed than shown here.</p>}
    </div>
  );
}

function Explanation({ plan, basePlan, onPick }) {
  const [keep, setKeep] = useState(false);
  const key = basePlan.why?.key;
  return (
    <div className="ho-explain">
      <p className="ho-reason">{reasonLine(plan)}</p>
      <div className="ho-slider row" role="radiogroup" aria-label="Detail">
        {DETAILS.map((d) => (
          <label key={d} className={"ho-detail" + (plan.detail === d ? " on" : "")}>
            <input type="radio" name="ho-detail" checked={plan.detail === d} readOnly onClick={() => { setKeep(false); onPick(d); }} /> {d}
          </label>
        ))}
        {key && <button type="button" className="linkbtn ho-keep" onClick={() => setKeep(true)}>Keep this detail</button>}
      </div>
      {keep && key && <p className="ho-keep-hint">To keep it, run: <code>{keepCommand(key, plan.detail)}</code></p>}
      {basePlan.ask_preference && <p className="muted">Which detail suits you? Pick one; Vemra remembers it only if you ask.</p>}
    </div>
  );
}

function Section({ section, onOpen }) {
  const claims = Array.isArray(section.claims) ? section.claims : [];
  return (
    <details className="ho-section" onToggle={(e) => e.currentTarget.open && onOpen()}>
      <summary>{section.id} {section.name}</summary>
      {section.prose && <p className="ho-prose">{section.prose} <span className="pill ho-tag">INFERRED</span></p>}
      {claims.length > 0 && (
        <ul className="ho-claims">
          {claims.map((c, i) => (
            <li key={i}>{c.text} <span className="muted">{c.label === "EVIDENCE" ? c.ref : c.label}</span></li>
          ))}
        </ul>
      )}
      {Number(section.more) > 0 && <p className="muted">+{section.more} more</p>}
    </details>
  );
}

/**
 * @param {{workspace: string, session: string | null, onAsk?: (text: string) => void}} props
 */
export function HandoffPanel({ workspace, session, onAsk }) {
  const answer = useHandoff(workspace, session);
  const [reviewedHere, setReviewedHere] = useState(false);
  const [question, setQuestion] = useState("");
  const [picked, setPicked] = useState(null);
  const marking = useRef(false);
  const { handoff, plan: basePlan } = answer;
  const sessionId = answer.session ?? session;
  if (!handoff || !sessionId) return null;
  const reviewed = answer.reviewed || reviewedHere;
  const plan = effectivePlan(basePlan, picked);
  const shown = shownSections(handoff, plan);

  const mark = (via) => {
    if (reviewed || marking.current) return;
    marking.current = true;
    taskPanelApi.markHandoffRead(sessionId, handoff.handoff_id, via).then(
      () => setReviewedHere(true),
      () => {
        marking.current = false;
      },
    );
  };
  const ask = (event) => {
    event.preventDefault();
    const text = question.trim();
    if (!text || !onAsk) return;
    onAsk(`About the change handoff ${handoff.change_id}: ${text}`);
    setQuestion("");
    mark("question_asked");
  };
  return (
    <section className="plan-section ho-panel" role="region" aria-label="Handoff">
      <div className="row ho-head">
        <h3 className="plan-head">Handoff <span className="muted ho-meta">depth {handoff.depth} · risk {handoff.risk_tier}{reviewed ? " · Reviewed" : ""}</span></h3>
        <ExportDocButton root={workspace} question={`Change handoff ${handoff.change_id}`} answer={handoffMarkdown(handoff)} noun="handoff" />
      </div>
      <p className="muted small ho-id">handoff {handoff.handoff_id}</p>
      {handoff.explainer?.alias && <p className="muted small">Prose: {handoff.explainer.alias} = {handoff.explainer.model_id} (INFERRED)</p>}
      <Overlay overlay={handoff.overlay} />
      {plan && <Explanation plan={plan} basePlan={basePlan} onPick={setPicked} />}
      <div className="ho-sections">
        {shown.sections.map((s) => <Section key={s.id} section={s} onOpen={() => mark("section_opened")} />)}
      </div>
      {shown.folded > 0 && (
        <p className="muted ho-folded">+{shown.folded} more sections {shown.planFolded > 0 ? "(move the slider to see them)" : "(open the full handoff from the command line)"}</p>
      )}
      {onAsk && (
        <form className="row ho-ask" onSubmit={ask}>
          <input type="text" className="ho-ask-input" placeholder="Ask about this change…" aria-label="Ask about this handoff" value={question} onChange={(e) => setQuestion(e.target.value)} />
          <button type="submit" disabled={!question.trim()}>Ask</button>
        </form>
      )}
    </section>
  );
}
