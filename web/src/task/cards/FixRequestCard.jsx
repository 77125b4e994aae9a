import { useState } from "react";
import { capGroups, groupFindings } from "./fixRequest.js";
import { plural } from "./plural.js";
import "./cards.css";

const SHOWN_FINDINGS = 8;

/** A text in which `quoted` spans are code. */
function WithCode({ text }) {
  return String(text).split(/`([^`\n]+)`/).map((part, i) => (i % 2 ? <code key={i}>{part}</code> : part));
}

function Finding({ finding }) {
  const where = finding.range ?? (finding.line !== undefined ? "line " + finding.line : "");
  return (
    <li className={"fr-finding sev-" + finding.severity}>
      <span className="fr-sev">{finding.severity.toUpperCase()}</span>{" "}
      <span className="fr-subject">{finding.subject}</span>
      {where && <span className="muted"> {where}</span>}
      <span className="fr-finding-title"> {finding.title}</span>
    </li>
  );
}

function Findings({ findings }) {
  const [all, setAll] = useState(false);
  const groups = groupFindings(findings);
  const shown = all ? groups : capGroups(groups, SHOWN_FINDINGS);
  const more = findings.length - SHOWN_FINDINGS;
  return (
    <div className="fr-findings">
      {shown.map((group) => (
        <div key={group.source} className="fr-group">
          <p className="fr-source">{group.source}</p>
          <ul>{group.findings.map((f, i) => <Finding key={i} finding={f} />)}</ul>
        </div>
      ))}
      {more > 0 && (
        <button type="button" className="linkbtn" onClick={() => setAll(!all)}>{all ? "Show fewer" : `+${more} more`}</button>
      )}
    </div>
  );
}

/** A message the checks sent the agent to fix something, drawn as what it asks for. */
export function FixRequestCard({ request }) {
  const { title, checks, gates, findings, install } = request;
  const count = [
    gates.length ? plural(gates.length, "failing check") : "",
    findings.length ? plural(findings.length, "finding") : "",
  ].filter(Boolean).join(" · ");
  return (
    <div className="msg you fix-request" role="group" aria-label={title + ", sent to the agent"}>
      <span className="msg-who">Vemra → agent</span>
      <p className="fr-title">{title}</p>
      <div className="chips">
        {checks.map((check) => <span key={check} className="pill">{check}</span>)}
        {count && <span className="muted fr-count">{count}</span>}
      </div>
      {gates.map((gate, i) => (
        <div key={i} className="fr-gate">
          <span className="fr-failed">FAILED</span> {gate.label} <code>{gate.command}</code>
          {gate.output.trim() && (
            <details><summary>Output</summary><pre className="tool-block">{gate.output}</pre></details>
          )}
        </div>
      ))}
      {install && <p className="fr-install">Install {install.tool} so Vemra's security checks can run it: <code>{install.command}</code></p>}
      {findings.length > 0 && <Findings findings={findings} />}
      <details className="fr-asked">
        <summary>What Vemra asked the agent to do</summary>
        {request.guidance.map((line, i) => <p key={i}><WithCode text={line} /></p>)}
        <p className="fr-rules-title">{request.rulesTitle}</p>
        <ul>{request.rules.map((rule, i) => <li key={i}><WithCode text={rule} /></li>)}</ul>
        <details>
          <summary>Exact text sent</summary>
          <pre className="tool-block fr-exact">{request.text}</pre>
        </details>
      </details>
    </div>
  );
}
