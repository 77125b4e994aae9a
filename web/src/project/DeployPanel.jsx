// The Setup dialog's Deploy section: the hosting platforms the coding agent found, a deploy to
// preview or production on the user's own account with its approval card, the deploy's log and
// evidence, and the rollback it may propose.
import { useLayoutEffect, useRef, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { deployApi, resultEvents } from "./actionCalls.js";
import {
  approvalView, deployPanelModel, deployRunState, liveUrlCheck, logTail, markerText, matchesProposal, platformTitle,
  rollbackResultText, rollbackState, runEvidence, runOptions, shortSha,
} from "./deploy.js";
import { localInstallHint } from "./installWords.js";
import "./actions.css";

/** Runs a streaming deploy command, adding each of its events to `setEvents`. */
async function runStreamed(start, setEvents) {
  const seen = [];
  try {
    await start((event) => {
      seen.push(event);
      setEvents([...seen]);
    });
  } catch {
    // A refused or failed command says nothing beyond its events.
  }
}

function ExternalLink({ url }) {
  return (
    <a href={url} onClick={(e) => (e.preventDefault(), deployApi.open(url).catch(() => {}))}>{url}</a>
  );
}

export function PlatformChips({ chips, selected, onSelect }) {
  return (
    <div className="dp-chips row" role="radiogroup" aria-label="Deploy platform">
      {chips.map((chip) => {
        const configured = chip.config.length > 0;
        return (
          <Tooltip key={chip.id} text={configured ? "configured: " + chip.config.join(", ") : chip.label}>
            <button type="button" className={`dp-chip dp-${chip.state}${chip.id === selected ? " dp-on" : ""}`} aria-pressed={chip.id === selected}
              disabled={chip.state === "not_allowed"} onClick={() => onSelect(chip.id)}>
              {chip.label}{configured ? " ⚙" : ""}
            </button>
          </Tooltip>
        );
      })}
    </div>
  );
}

const cardTitle = (recommendation) => recommendation.title || platformTitle(recommendation.id);

export function PlatformCard({ recommendation, recommended }) {
  const r = recommendation;
  const reasons = Array.isArray(r.reasons) ? r.reasons : [];
  const practices = Array.isArray(r.practices_items) ? r.practices_items : [];
  const signIn = r.login !== "yes" && !r.token_env;
  return (
    <div className="dp-card">
      <h4>{recommended ? "Recommended: " + cardTitle(r) : cardTitle(r)}</h4>
      {reasons.length > 0 && <ul className="dp-reasons">{reasons.map((reason, i) => <li key={i}>{reason}</li>)}</ul>}
      {signIn && (
        <p className="dp-signin row">
          <span>{r.installed ? "Sign in with your own account:" : `Install (${localInstallHint(r.install_hint) || "see docs"}), then sign in:`}</span>
          <code>{r.login_command}</code>
          <button type="button" className="mini" onClick={() => deployApi.copy(String(r.login_command ?? ""))}>Copy</button>
        </p>
      )}
      <details className="dp-practices" open={recommended}>
        <summary>Practices ({r.practices ?? practices.length})</summary>
        <ul>{practices.map((item, i) => <li key={i}>{item}</li>)}</ul>
      </details>
    </div>
  );
}

export function DeployFlags({ target, flags, onChange }) {
  const render = target === "render";
  const field = (key, label, placeholder) => (
    <label className="dp-flag">
      <span>{label}</span>
      <input type="text" name={"dp-" + key} placeholder={placeholder} value={flags[key]} onChange={(e) => onChange({ ...flags, [key]: e.target.value })} />
    </label>
  );
  return (
    <div className="dp-flags">
      {field("project", render ? "Service id (required)" : "Project", render ? "srv-…" : "from the repo")}
      {field("scope", "Team", "your default team")}
      {field("region", "Region", "platform default")}
    </div>
  );
}

export function DeployApprovalCard({ request, onAnswer }) {
  const view = approvalView(request);
  const box = useRef(null);
  // In the drawing that shows the card: an effect would move the keyboard only a task later, and a
  // card that comes with an agent's event is not drawn inside a key press.
  useLayoutEffect(() => {
    box.current?.focus();
  }, [request?.nonce]);
  return (
    <div ref={box} tabIndex={-1} className={"dp-approval vemra-alert is-approval" + (view.prod ? " dp-prod" : "")} role="alertdialog" aria-label="Approve this deploy">
      <h4>{view.heading}</h4>
      <dl className="dp-fields">
        {view.fields.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd><code>{value}</code></dd>
          </div>
        ))}
      </dl>
      {view.commands.length > 0 && <pre className="dp-steps">{view.commands.join("\n")}</pre>}
      <p className="muted dp-expiry">{view.expiry}</p>
      <div className="confirm-actions">
        <button type="button" onClick={() => onAnswer(false)}>Deny</button>
        <button type="button" className="primary" onClick={() => onAnswer(true)}>Approve</button>
      </div>
    </div>
  );
}

function EvidenceItems({ items }) {
  if (!items.length) return null;
  return (
    <ul className="dp-evidence-items">
      {items.map((item, i) => <li key={item?.id ?? i}><b>{item?.control}</b> {item?.status}: {item?.reason}</li>)}
    </ul>
  );
}

export function DeployEvidence({ evidence }) {
  const { marker, items, observation, proposal, finding } = evidence;
  return (
    <div className="dp-evidence">
      {marker && <p className="dp-marker">{markerText(marker)}</p>}
      <EvidenceItems items={items} />
      {observation && <p>Observation {observation.checks}/{observation.planned}: {observation.status} · {observation.reason}</p>}
      {proposal && (
        <div className="dp-proposal">
          <p><b>Rollback proposed</b> to {proposal.to || "an earlier deploy"}: needs your approval; nothing was rolled back.</p>
          {proposal.reason && <p>Why: {proposal.reason}</p>}
          {proposal.how && <p>How: {proposal.how}</p>}
        </div>
      )}
      {finding && (
        <div className="dp-finding">
          <p><b>Preview not verified</b>: {finding.reason}</p>
          {finding.next.length > 0 && <ul>{finding.next.map((step, i) => <li key={i}>{step}</li>)}</ul>}
        </div>
      )}
    </div>
  );
}

export function DeployRunView({ events }) {
  const run = deployRunState(events);
  const check = liveUrlCheck(events);
  return (
    <div className="dp-run">
      {run.notice && <p className="dp-notice" role="status">{run.notice}</p>}
      {run.lines.length > 0 && <pre className="dp-log" tabIndex={0} aria-label="Deploy log">{logTail(run.lines)}</pre>}
      {run.url && <p className="dp-live">Live: <ExternalLink url={run.url} /></p>}
      {check.status !== "none" && <p className={"dp-check dp-check-" + check.status}>Live URL {check.status === "pass" ? "✓" : "⚠"} {check.detail}</p>}
      <DeployEvidence evidence={runEvidence(events)} />
      {run.phase === "denied" && <p className="dp-outcome">Not deployed: the approval was denied.</p>}
      {run.phase === "failed" && <p className="dp-outcome error">Not deployed: {run.error}</p>}
    </div>
  );
}

export function RollbackAction({ folder, proposal, scope, environment }) {
  const [events, setEvents] = useState([]);
  const [running, setRunning] = useState(false);
  const [answered, setAnswered] = useState(null);
  const state = rollbackState(events);
  const waiting = state.phase === "awaiting_approval" && state.nonce && state.nonce !== answered;

  const answer = (nonce, approve) => {
    setAnswered(nonce);
    deployApi.answer(nonce, approve).catch(() => {});
  };

  const start = async () => {
    setRunning(true);
    setEvents([]);
    setAnswered(null);
    // The user's click on "Approve rollback" was the approval of exactly this rollback: its request
    // is answered as it comes, once; any other request shows its card.
    let armed = true;
    const take = (seen) => {
      setEvents(seen);
      const now = rollbackState(seen);
      if (!armed || now.phase !== "awaiting_approval" || !now.nonce || !matchesProposal(now.request, proposal, environment)) return;
      armed = false;
      answer(now.nonce, true);
    };
    await runStreamed((listen) => deployApi.rollback(folder, scope ? { scope } : {}, listen), take);
    setRunning(false);
  };
  const result = rollbackResultText(state);
  return (
    <div className="dp-rollback-action">
      {!running && state.phase !== "rolled_back" && state.phase !== "unverified" && (
        <button type="button" className="danger" onClick={start}>Approve rollback to {proposal.to}</button>
      )}
      {running && !waiting && <p className="muted">Rolling back to {proposal.to}…</p>}
      {waiting && <DeployApprovalCard request={state.request} onAnswer={(approve) => answer(state.nonce, approve)} />}
      {result && (
        <div className="dp-rollback" role="status">
          <p>{result}</p>
          <EvidenceItems items={state.items} />
        </div>
      )}
    </div>
  );
}

/** The Deploy section; `target` and `onPick` are the Setup dialog's chosen target. */
export function DeployPanel({ folder, target, onPick }) {
  const [environment, setEnvironment] = useState("preview");
  const [runEvents, setRunEvents] = useState([]);
  const [runEnvironment, setRunEnvironment] = useState("preview");
  const [answered, setAnswered] = useState(null);
  const [running, setRunning] = useState(false);
  const [flags, setFlags] = useState({ project: "", scope: "", region: "" });

  // Until the user picks a target, the recommendation is picked as the tools' answer comes.
  const latest = useRef({ target, onPick });
  useLayoutEffect(() => {
    latest.current = { target, onPick };
  });
  const detected = useRead(folder, (wanted) => deployApi.detect(folder).then(resultEvents, () => []).then((events) => {
    const recommended = deployPanelModel(events).recommended?.id;
    if (recommended && wanted() && !latest.current.target) latest.current.onPick(recommended);
    return events;
  })).value;

  const model = detected ? deployPanelModel(detected) : null;

  if (!model) return <p className="muted dp-checking">Checking your deploy tools…</p>;
  if (model.unavailable) return <p className="muted dp-unavailable">Deploy needs a newer coding agent. Update Vemra.</p>;

  const chosen = model.recommendations.find((r) => r.id === target) ?? null;
  const title = chosen ? cardTitle(chosen) : target;
  const run = deployRunState(runEvents);
  const evidence = runEvidence(runEvents);
  const waiting = run.phase === "awaiting_approval" && run.nonce && run.nonce !== answered;
  const blocked = running || !target || (target === "render" && !flags.project.trim());

  const deploy = async () => {
    setRunning(true);
    setRunEvents([]);
    setAnswered(null);
    setRunEnvironment(environment);
    const options = runOptions(target, environment, flags);
    await runStreamed((take) => deployApi.run(folder, options, take), setRunEvents);
    setRunning(false);
  };
  const answer = (approve) => {
    setAnswered(run.nonce);
    deployApi.answer(run.nonce, approve).catch(() => {});
  };
  const scope = flags.scope.trim();

  return (
    <div className="dp-panel">
      <PlatformChips chips={model.chips} selected={target} onSelect={onPick} />
      {model.recommended && <PlatformCard recommendation={model.recommended} recommended />}
      {chosen && chosen !== model.recommended && <PlatformCard key={chosen.id} recommendation={chosen} recommended={false} />}
      <div className="dp-env row" role="radiogroup" aria-label="Environment">
        <label className="row"><input type="radio" name="dp-env" checked={environment === "preview"} onChange={() => setEnvironment("preview")} /> Preview</label>
        <label className="row">
          <input type="radio" name="dp-env" checked={environment === "production"} onChange={() => setEnvironment("production")} /> Production
          <span className="muted">asks for your approval, bound to this commit</span>
        </label>
      </div>
      <DeployFlags target={target} flags={flags} onChange={setFlags} />
      <div className="row">
        <button type="button" className="primary dp-deploy" disabled={blocked} onClick={deploy}>{running ? "Deploying…" : "Deploy to " + title}</button>
        {running && <button type="button" onClick={() => deployApi.cancel()}>Cancel</button>}
      </div>
      {waiting && <DeployApprovalCard request={run.request} onAnswer={answer} />}
      <DeployRunView events={runEvents} />
      {!running && evidence.proposal?.toSha && (
        <RollbackAction key={evidence.proposal.toSha} folder={folder} proposal={evidence.proposal} scope={scope} environment={runEnvironment} />
      )}
      {model.policyNote && <p className="muted">{model.policyNote}; showing built-in defaults. A production deploy needs your org's deploy policy.</p>}
      {model.guidance.length > 0 && <p className="muted">Guidance only: {model.guidance.join(", ")}. Deploys run on your own account; Vemra hosts nothing.</p>}
    </div>
  );
}
