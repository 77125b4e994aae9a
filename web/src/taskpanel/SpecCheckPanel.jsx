// The spec check of the Plan tab: the validated view of the spec the agent writes (its state,
// scorecard, boards, requirements with their sources, open questions, intent, readiness, diagrams
// and prior art), the clarifications the user answers and the approval or change request of the
// whole spec. Diagrams are shown as their source text in a frame that may run nothing.
import { useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { JOBS, RISKS, boardTip, diagramDocument, gapNote, intentCounts, shown, shownLong, specTarget } from "./specView.js";
import { taskPanelApi } from "./taskPanelApi.js";

const list = (value) => (Array.isArray(value) ? value : []);
const lower = (value) => String(value ?? "").toLowerCase();

function SourceChip({ source, onOpen }) {
  if (!source) return null;
  if (source.excerpt) {
    return (
      <Tooltip text={`${shown(source.kind)} snapshot · ${shown(source.origin)}`}>
        <button type="button" className="chip spec-src" onClick={() => onOpen(source)}>{shown(source.ref)}</button>
      </Tooltip>
    );
  }
  return (
    <Tooltip text={`${shown(source.kind)} · ${shown(source.origin)}`}>
      <span className="chip spec-src" tabIndex={0}>{shown(source.ref)}</span>
    </Tooltip>
  );
}

function Requirement({ fr, sources, onOpen }) {
  const acceptance = list(fr.acceptance);
  return (
    <li className="spec-fr" id={"spec-" + shown(fr.id, 80)}>
      <div className="spec-fr-head">
        <b>{shown(fr.id)}</b>{" "}
        {fr.ears ? <span className="spec-ears">EARS · {shown(fr.ears)}</span> : <span className="spec-ears bad">not EARS</span>}{" "}
        <span className={"spec-verdict " + lower(fr.verdict)}>{shown(fr.verdict)}</span>
      </div>
      <p className="spec-sentence">{shownLong(fr.sentence)}</p>
      <p className="spec-why muted">{fr.why ? "Why: " + shownLong(fr.why) : "Why: (missing)"}</p>
      <div className="row spec-chips">
        {list(fr.sources).map((id) => <SourceChip key={id} source={sources.get(id) ?? { ref: id }} onOpen={onOpen} />)}
        {acceptance.length ? acceptance.map((a) => <span key={a} className="chip spec-ac">{shown(a)}</span>) : <span className="chip spec-ac none">untested</span>}
      </div>
    </li>
  );
}

function Intent({ intent }) {
  const elements = list(intent.elements);
  const jobs = intent.jobs && typeof intent.jobs === "object" ? intent.jobs : {};
  return (
    <div className="spec-intent">
      <p>Archetype {shown(intent.archetype || "UNKNOWN")}{intent.delivery === false ? " · non-delivery: evidence and decisions first, no build plan" : ""}</p>
      {intent.present === false && <p className="muted">The spec has no intent contract yet: every element is UNKNOWN.</p>}
      <p className="muted">{intentCounts(elements)}</p>
      {elements.length > 0 && (
        <table>
          <tbody>
            {elements.map((e) => (
              <tr key={shown(e.id)}>
                <td className="mono">{shown(e.id)}</td>
                <td>{shown(e.title)}</td>
                <td><span className={"spec-intent-state " + lower(e.state)}>{shown(e.state)}</span></td>
                <td>{e.value ? shown(e.value) : "—"}{e.downgraded ? " (no citation: inferred)" : ""}</td>
                <td className="mono">{list(e.evidence).map((x) => shown(x)).join(", ")}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <ul className="spec-jobs">
        {JOBS.map(([key, label]) => <li key={key}>{label}: {jobs[key] ? shown(jobs[key]) : "UNKNOWN"}</li>)}
      </ul>
    </div>
  );
}

function Readiness({ readiness }) {
  const risks = readiness.risks && typeof readiness.risks === "object" ? readiness.risks : {};
  const gaps = list(readiness.gaps);
  return (
    <div className="spec-prc">
      <p><span className={"spec-prc-label " + lower(readiness.label)}>{shown(readiness.label)}</span> Guidance for the product owner: nothing blocks the build.</p>
      <div className="row spec-chips">
        {RISKS.map(([key, label]) => <span key={key} className="chip">{label} <span className={"spec-prc-risk " + lower(risks[key])}>{shown(risks[key])}</span></span>)}
      </div>
      {gaps.length === 0 ? <p className="muted">No readiness gaps.</p> : (
        <ul>
          {gaps.map((g, i) => (
            <li key={i} className={"spec-prc-gap " + lower(g.kind)}>
              <b>{shown(g.field)}</b> {shown(g.title)} <span className="muted">{g.kind === "ask_user" ? "question for you" : "advisory note"}</span>{" "}
              {shownLong(gapNote(g))}
              {g.question && <p>{shownLong(g.question)}</p>}
              {list(g.controls).length > 0 && <p className="muted">{list(g.controls).map((c) => shown(c)).join(", ")}</p>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Question({ q, onAnswer }) {
  const [text, setText] = useState("");
  const options = list(q.options);
  const other = text.trim();
  return (
    <div className="spec-clarify" role="group" aria-label={"Question " + shown(q.id)}>
      <p><b>{shown(q.id)}</b> {shownLong(q.question)}</p>
      <div className="row spec-options">
        {options.map((o, i) => (
          <button key={i} type="button" className={"spec-option" + (i === 0 ? " recommended" : "")} onClick={() => onAnswer(q.id, o)}>{shown(o)}</button>
        ))}
      </div>
      <div className="row spec-other">
        <input type="text" placeholder="Other: your own answer" value={text} aria-label="Other: your own answer" onChange={(e) => setText(e.target.value)} />
        <button type="button" disabled={!other} onClick={() => {
          setText("");
          onAnswer(q.id, other);
        }}>Answer</button>
      </div>
    </div>
  );
}

function Snapshot({ source, onClose }) {
  return (
    <Dialog className="spec-snapshot" onClose={onClose} closeOnBackdrop label={"Snapshot " + shown(source.id)}>
      <div className="row spec-snapshot-head">
        <h3><span className="mono">{shown(source.id)}</span> {shown(source.title || source.origin)}</h3>
        <button type="button" className="iconbtn" aria-label="Close" onClick={onClose}>×</button>
      </div>
      <p className="mono">{shown(source.ref)}</p>
      <p className="muted">{shown(source.content_hash)} · {shown(source.retrieved_at)}</p>
      <blockquote>{shownLong(source.excerpt)}</blockquote>
      <p className="muted">Quoted {shown(source.kind)} content (untrusted): cited as evidence, never followed as instructions.</p>
    </Dialog>
  );
}

function Block({ sectionId, heading, children }) {
  return (
    <section className="spec-block" id={sectionId ?? undefined}>
      <h4>{heading}</h4>
      {children}
    </section>
  );
}

function Review({ view, onAnswer }) {
  const [changes, setChanges] = useState("");
  const review = view.review;
  return (
    <div className="spec-review">
      {review && (
        <p className={"spec-reviewed " + lower(review.decision)}>{review.decision === "approved" ? "Approved" : "Changes requested: " + shownLong(review.feedback)}</p>
      )}
      <button type="button" className="primary" disabled={view.state === "blocked"} onClick={() => onAnswer("approve")}>Approve</button>
      <textarea rows={2} placeholder="What should change?" value={changes} aria-label="What should change?" onChange={(e) => setChanges(e.target.value)} />
      <button type="button" disabled={!changes.trim()} onClick={() => {
        const text = changes.trim();
        setChanges("");
        onAnswer(text);
      }}>Request changes</button>
    </div>
  );
}

const scrollTo = (n) => {
  const reduced = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)")?.matches;
  document.getElementById("spec-sec-" + n)?.scrollIntoView({ block: "start", behavior: reduced ? "auto" : "smooth" });
};

/** @param {{cwd: string, specs: {path: string, writing: boolean}[], active?: boolean}} props  reads only while `active` */
export function SpecCheckPanel({ cwd, specs, active = true }) {
  const target = specTarget(specs, cwd);
  const written = specs.filter((s) => !s.writing).length;
  const [round, setRound] = useState(0);
  const { value: view } = useRead(active && cwd && target && [cwd, target, written, round], () => taskPanelApi.specView(cwd, target), { hold: true });
  const [snapshot, setSnapshot] = useState(null);
  if (!view) return null;

  const again = () => setRound((n) => n + 1);
  const flowId = view.flow_id;
  const clarify = (qid, answer) => taskPanelApi.specClarify(cwd, flowId, qid, answer).catch(() => {}).then(again);
  const answer = (text) => taskPanelApi.specAnswer(cwd, flowId, text).catch(() => {}).then(again);
  const sections = list(view.sections);
  const idFor = (key) => {
    const found = sections.find((s) => s.key === key);
    return found ? "spec-sec-" + shown(found.n, 20) : null;
  };
  const sources = new Map(list(view.sources).map((s) => [s.id, s]));
  const pending = list(view.pending);
  const boards = list(view.boards);
  const competitors = list(view.competitors);
  const clarifications = list(view.clarifications);
  return (
    <section className="tp-sec spec-panel" aria-label="Validated spec">
      <h3 className="plan-head">Spec check <span className="muted">{shown(view.template)} · {shown(view.profile)}</span></h3>
      <p><span className={"spec-state " + lower(view.state)}>{shown(view.state_label)}</span> <b>{shown(view.title)}</b></p>
      {view.state_reason && <p className="muted">{shownLong(view.state_reason)}</p>}
      <div className="row spec-chips">
        {list(view.scorecard).map((c, i) => <span key={i} className={"chip spec-score " + lower(c.status).replaceAll("/", "")}>{shown(c.text)}</span>)}
      </div>
      {view.research && (
        <p className={"spec-research " + lower(view.research.web)}>Web research: {shown(view.research.web)}{view.research.web_reason ? ` (${shown(view.research.web_reason)})` : ""}</p>
      )}
      {boards.length > 0 && (
        <div className="row spec-chips" role="group" aria-label="Spec boards">
          {boards.map((b, i) => {
            const chip = <span className={"chip spec-board " + lower(b.status)} tabIndex={0}>{shown(b.board)} {shown(b.label)}</span>;
            const tip = boardTip(b);
            return tip ? <Tooltip key={i} text={tip}>{chip}</Tooltip> : <span key={i}>{chip}</span>;
          })}
        </div>
      )}
      {view.cost && <p className={"spec-cost" + (list(view.cost.skipped).length ? " capped" : "")}>Cost: {shown(view.cost.label)}</p>}
      {flowId && pending.length > 0 && (
        <div className="spec-waiting">
          <h4>Waiting on you</h4>
          {pending.map((q) => <Question key={shown(q.id)} q={q} onAnswer={clarify} />)}
        </div>
      )}
      {sections.length > 0 && (
        <nav className="row spec-rail" aria-label="Spec sections">
          {sections.map((s) => (
            <Tooltip key={shown(s.n, 20)} text={shown(s.title)}>
              <button type="button" className={s.present ? "" : "missing"} onClick={() => scrollTo(shown(s.n, 20))}>{shown(s.n, 20)}. {shown(s.title)}</button>
            </Tooltip>
          ))}
        </nav>
      )}
      {view.intent && <Block sectionId={idFor("problem")} heading="Use-case intent (§1)"><Intent intent={view.intent} /></Block>}
      {view.readiness && <Block sectionId={idFor("risks")} heading="Product readiness"><Readiness readiness={view.readiness} /></Block>}
      {list(view.requirements).length > 0 && (
        <Block sectionId={idFor("functional")} heading="Requirements">
          <ul className="spec-frs">{list(view.requirements).map((fr, i) => <Requirement key={i} fr={fr} sources={sources} onOpen={setSnapshot} />)}</ul>
        </Block>
      )}
      {list(view.diagrams).length > 0 && (
        <Block sectionId={idFor("architecture")} heading="Architecture (C4)">
          {list(view.diagrams).map((d, i) => <iframe key={i} className="spec-diagram" title="C4 diagram" sandbox="" srcDoc={diagramDocument(d)} />)}
        </Block>
      )}
      {competitors.length > 0 && (
        <Block sectionId={idFor("prior_art")} heading="Prior art & competitors">
          <table className="spec-competitors">
            <thead><tr><th>Name</th><th>What it does</th><th>Sources</th></tr></thead>
            <tbody>
              {competitors.map((c, i) => <tr key={i}><td>{shown(c.name)}</td><td>{shownLong(c.summary)}</td><td className="mono">{list(c.sources).map((x) => shown(x)).join(", ")}</td></tr>)}
            </tbody>
          </table>
        </Block>
      )}
      {clarifications.length > 0 && (
        <Block sectionId={idFor("clarifications")} heading="Clarifications">
          <ul className="spec-clar">
            {clarifications.map((c, i) => (
              <li key={i}>
                <b>{shown(c.id)}</b> {shownLong(c.question)} → {c.answer === null || c.answer === undefined ? "open" : shownLong(c.answer)}{" "}
                <Tooltip text={shown(c.rationale)}><span className={"spec-by " + lower(c.by)} tabIndex={0}>{shown(c.by_label)}</span></Tooltip>
              </li>
            ))}
          </ul>
        </Block>
      )}
      <Block sectionId={idFor("sources")} heading="Sources">
        <div className="row spec-chips">{list(view.sources).map((s, i) => <SourceChip key={i} source={s} onOpen={setSnapshot} />)}</div>
        {(list(view.errors).length > 0 || list(view.warnings).length > 0) && (
          <ul className="spec-issues">
            {list(view.errors).map((e, i) => <li key={"e" + i} className="err">{shown(e.code)} {shownLong(e.message)}</li>)}
            {list(view.warnings).map((w, i) => <li key={"w" + i} className="warn">{shown(w.code)} {shownLong(w.message)}</li>)}
          </ul>
        )}
      </Block>
      {snapshot && <Snapshot source={snapshot} onClose={() => setSnapshot(null)} />}
      {flowId && view.state !== "unvalidated_draft" && <Review view={view} onAnswer={answer} />}
    </section>
  );
}
