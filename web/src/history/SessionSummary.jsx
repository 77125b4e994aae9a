import { useState } from "react";
import { historyApi } from "./historyApi.js";
import { checkLabelOf } from "./sessionSummary.js";

function Section({ title, count, children }) {
  return (
    <section className="cs-section" aria-label={title}>
      <h2 className="cs-title">{title}{count !== undefined && <span className="cs-count muted"> {count}</span>}</h2>
      {children}
    </section>
  );
}

const NOT_RECORDED = "Not recorded for this kind of session.";

/** The read-only summary of a past session; `log` is the message log behind "Show log". */
export function SessionSummary({ summary, folder, log }) {
  const [showLog, setShowLog] = useState(false);
  const open = (path) => {
    historyApi.openFile(folder, path).catch(() => {});
  };
  return (
    <div className="cs-summary">
      <Section title="What was asked"><p className="cs-asked" dir="auto">{summary.asked}</p></Section>
      <Section title="Outcome">
        <p><span className={"cs-badge " + summary.outcome.kind}>{summary.outcome.label}</span> {summary.outcome.reason}</p>
        {summary.reply && <p className="cs-reply muted" dir="auto">{summary.reply}</p>}
      </Section>
      <div className="cs-grid">
        <Section title="Files changed" count={summary.files?.total}>
          {!summary.hasOverview ? <p className="muted">{NOT_RECORDED}</p> : summary.files.total === 0 ? <p className="muted">No files were changed.</p> : (
            summary.files.groups.map((g) => (
              <div key={g.dir} className="cs-dir">
                <h3>{g.dir || "Project root"}</h3>
                <ul>
                  {g.files.map((f) => (
                    <li key={f.path} title={f.path}>{f.name} <span className={"cs-op " + f.op}>{f.op === "create" ? "new" : "edited"}</span></li>
                  ))}
                </ul>
              </div>
            ))
          )}
        </Section>
        <Section title="Checks" count={summary.hasOverview ? summary.checks.length : undefined}>
          {!summary.hasOverview ? <p className="muted">{NOT_RECORDED}</p> : summary.checks.length === 0 ? (
            <p className="muted">No tests, lint, type check or build were run.</p>
          ) : (
            <ul className="cs-checks">
              {summary.checks.map((c, i) => (
                <li key={i} className={c.ok ? "ok" : "failed"}>
                  {c.ok ? "✓" : "✗"} {checkLabelOf(c.kind)} {c.ok ? "passed" : "failed"}
                  {Number(c.runs) > 1 && ` · ${c.runs} runs`} <code>{c.command}</code>
                </li>
              ))}
            </ul>
          )}
        </Section>
        <Section title="Validation proof" count={summary.proof.length || undefined}>
          {summary.proof.length === 0 ? <p className="muted">No proof files were saved.</p> : (
            <ul>
              {summary.proof.map((path) => (
                <li key={path}>{folder ? <button type="button" className="linkbtn" onClick={() => open(path)}>{path}</button> : path}</li>
              ))}
            </ul>
          )}
        </Section>
        <Section title="Time and tokens">
          <dl className="cs-facts">
            <dt>Time</dt><dd>{summary.time ?? "Not recorded"}</dd>
            <dt>Tokens</dt><dd>{summary.tokens ?? "Not recorded"}</dd>
            <dt>Cost</dt><dd>{summary.cost ?? "Not recorded"}</dd>
          </dl>
        </Section>
      </div>
      <Section title="What's left" count={summary.left.length || undefined}>
        {summary.left.length === 0 ? <p className="muted">Nothing left.</p> : <ul>{summary.left.map((l, i) => <li key={i} dir="auto">{l}</li>)}</ul>}
      </Section>
      <button type="button" className="linkbtn cs-log-toggle" aria-expanded={showLog} onClick={() => setShowLog(!showLog)}>
        {showLog ? "Hide log" : "Show log"}
      </button>
      {showLog && log}
    </div>
  );
}
