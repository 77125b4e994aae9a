import { useMemo, useState } from "react";
import { openExternal } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { gatewayApi, serviceError } from "../service/gatewayApi.js";
import { costLine, currentValue, flowChanges, isKnownAlias, isProposalLink, maxParallel, ROUTING_KEYS, routingChanges, SDLC_FLAGS, valueWords } from "./governance.js";
import { inertHtml } from "./inertHtml.js";
import { SettingsCard } from "./SettingsCard.jsx";

const open = (url) => openExternal(url).catch(() => {});

async function loadGovernance() {
  const [snapshot, pack] = await Promise.allSettled([gatewayApi.get("/v1/admin/routing"), gatewayApi.get("/v1/flow/pack")]);
  const packState = pack.status === "fulfilled"
    ? { signed: true, epoch: typeof pack.value?.policy_epoch === "number" ? pack.value.policy_epoch : 0 }
    : (() => { const e = serviceError(pack.reason); return { signed: false, reason: e.code === "unsigned" ? "signing key not set" : e.message }; })();
  if (snapshot.status === "rejected") return { failure: serviceError(snapshot.reason), pack: packState };
  return { snapshot: snapshot.value ?? {}, pack: packState };
}

function ProposalCard({ proposal, models }) {
  const [refused, setRefused] = useState(false);
  const cost = costLine(proposal?.value_delta);
  return (
    <div className="gov-proposal">
      <p><strong>Proposed, not applied</strong> <span className="mono small">{proposal?.id}</span></p>
      <ul>
        {(Array.isArray(proposal?.diff) ? proposal.diff : []).map((d, i) => (
          <li key={i}>{d.key}: {valueWords(d.before, models)} → <strong>{valueWords(d.after, models)}</strong></li>
        ))}
      </ul>
      {cost.text && <p className={cost.increase ? "gov-cost is-increase" : "gov-cost"}>{cost.text}</p>}
      {proposal?.needs_second_approval === true && <p className="warn">Turns code review off: a second admin must approve it first.</p>}
      <button type="button" onClick={() => (isProposalLink(proposal?.url) ? open(proposal.url) : setRefused(true))}>Review and apply in browser ↗</button>
      {refused && <p className="error" role="alert">That is not a Vemra proposal link, so it was not opened.</p>}
      <p className="muted small">An admin applies it on the web after a fresh sign-in. This device&apos;s key can only propose.</p>
    </div>
  );
}

function useProposal(path) {
  const [state, setState] = useState({ busy: false, error: null, proposal: null, sent: "" });
  const send = async (body, signature) => {
    setState((s) => ({ ...s, busy: true, error: null }));
    try {
      const proposal = await gatewayApi.post(path, body);
      setState({ busy: false, error: null, proposal, sent: signature });
    } catch (failure) {
      setState((s) => ({ ...s, busy: false, error: serviceError(failure) }));
    }
  };
  return [state, send];
}

function RoutingBuilder({ snapshot, reload }) {
  const models = Array.isArray(snapshot.models) ? snapshot.models : [];
  const preselect = (key) => {
    const value = currentValue(snapshot.effective, key);
    if (value === null || value === undefined || value === "") return "default";
    return isKnownAlias(value, models) ? value : "";
  };
  const [key, setKey] = useState("flow_roles.implementer");
  const [model, setModel] = useState(() => preselect("flow_roles.implementer"));
  const [state, send] = useProposal("/v1/admin/routing/proposals");
  const current = currentValue(snapshot.effective, key);
  const unknownCurrent = current !== null && current !== undefined && current !== "" && !isKnownAlias(current, models);
  const currentChoice = current === null || current === undefined || current === "" ? "default" : current;
  const signature = key + "=" + model;
  const disabled = state.busy || !model || model === currentChoice || state.sent === signature;
  return (
    <div className="gov-block">
      <h4>Propose a routing change</h4>
      <div className="row">
        <select aria-label="Routing key" value={key} onChange={(e) => { setKey(e.target.value); setModel(preselect(e.target.value)); }}>
          {ROUTING_KEYS.map((k) => <option key={k} value={k}>{k}</option>)}
        </select>
        <select aria-label="Model" value={model} onChange={(e) => setModel(e.target.value)}>
          {unknownCurrent && <option value="" disabled>{current} (current)</option>}
          {!unknownCurrent && model === "" && <option value="" disabled />}
          <option value="default">default (reset)</option>
          {models.map((m) => <option key={m.alias} value={m.alias}>{m.alias} = {m.model_id}</option>)}
        </select>
        <button type="button" disabled={disabled}
          onClick={() => send({ changes: routingChanges(key, model), base_etag: snapshot.etag, surface: "ostley" }, signature)}>Propose</button>
      </div>
      <p className="muted small">Now: {valueWords(current, models)}</p>
      {state.error && (state.error.status === 409
        ? <p className="error">Routing changed since you loaded it. <button type="button" className="linkbtn" onClick={reload}>Reload</button></p>
        : <p className="error">{state.error.message}</p>)}
      {state.proposal && <ProposalCard proposal={state.proposal} models={models} />}
    </div>
  );
}

function FlowBlock({ snapshot, pack, reload }) {
  const base = snapshot.flow ?? {};
  const [shown, setShown] = useState(() => ({
    ...Object.fromEntries(SDLC_FLAGS.map((f) => [f, base[f] === true])),
    max_parallel: Number.isInteger(base.max_parallel) ? base.max_parallel : 4,
  }));
  const [state, send] = useProposal("/v1/admin/routing/proposals");
  const changes = flowChanges(base, shown);
  const signature = JSON.stringify(changes);
  const disabled = state.busy || !Object.keys(changes).length || state.sent === signature;
  return (
    <div className="gov-block">
      <h4>Flow / SDLC</h4>
      <p className="muted small">
        {pack === null ? "Checking the Flow pack…"
          : pack.signed ? `The gateway serves the org's signed settings · epoch ${pack.epoch} (the agent verifies the signature)`
            : `Flows run the built-in pack (${pack.reason})`}
      </p>
      <div className="row gov-flags">
        {SDLC_FLAGS.map((flag) => (
          <label key={flag} className="settings-radio">
            <input type="checkbox" checked={shown[flag]} onChange={(e) => setShown((s) => ({ ...s, [flag]: e.target.checked }))} />
            {flag.replace(/_/g, " ")}
          </label>
        ))}
        <label className="settings-radio">
          max parallel
          <input type="number" min={1} max={8} value={shown.max_parallel} className="gov-number"
            onChange={(e) => { const n = maxParallel(e.target.value); if (n !== null) setShown((s) => ({ ...s, max_parallel: n })); }} />
        </label>
      </div>
      <p className="muted small">Human approval checkpoints are always on. Turning code review off needs a second admin.</p>
      <div className="row">
        <button type="button" disabled={disabled}
          onClick={() => send({ changes: { flow: changes }, base_etag: snapshot.etag, surface: "ostley" }, signature)}>Propose</button>
      </div>
      {state.error && (state.error.status === 409
        ? <p className="error">Settings changed since you loaded them. <button type="button" className="linkbtn" onClick={reload}>Reload</button></p>
        : <p className="error">{state.error.message}</p>)}
      {state.proposal && <ProposalCard proposal={state.proposal} models={snapshot.models} />}
    </div>
  );
}

function AdminAssistant({ models }) {
  const [text, setText] = useState("");
  const [state, setState] = useState({ busy: false, error: "", answer: null });
  const ask = async () => {
    if (!text.trim() || state.busy) return;
    setState({ busy: true, error: "", answer: null });
    try {
      const answer = await gatewayApi.post("/v1/assistant/chat", { message: text });
      setState({ busy: false, error: "", answer });
    } catch (failure) {
      setState({ busy: false, error: serviceError(failure).message, answer: null });
    }
  };
  const html = useMemo(() => (state.answer?.answer ? inertHtml(String(state.answer.answer)) : ""), [state.answer]);
  return (
    <div className="gov-block">
      <h4>Ask admin assistant</h4>
      <label className="settings-field">
        <span>Ask the admin assistant</span>
        <textarea rows={2} value={text} placeholder="e.g. use kimi-2.7-code for the implementer and turn plan review off"
          onChange={(e) => setText(e.target.value)} />
      </label>
      <div className="row">
        <button type="button" disabled={state.busy || !text.trim()} onClick={ask}>{state.busy ? "Thinking…" : "Ask"}</button>
      </div>
      {state.error && <p className="error">{state.error}</p>}
      {html && <div className="gov-answer md" dangerouslySetInnerHTML={{ __html: html }} />}
      {(Array.isArray(state.answer?.proposals) ? state.answer.proposals : []).map((p, i) => <ProposalCard key={p?.id ?? i} proposal={p} models={models} />)}
    </div>
  );
}

/** The card "Routing & SDLC changes": proposals an admin applies on the web, and the admin assistant. */
export function RoutingChangesCard() {
  const read = useRead("governance", loadGovernance);
  const data = read.value;
  let body;
  if (read.error) body = <p className="error">Couldn&apos;t load routing ({read.error}).</p>;
  else if (!data) body = <p className="muted">Loading…</p>;
  else if (data.failure) {
    body = data.failure.status === 403
      ? <p className="muted">Only org admins can propose routing or SDLC changes. Ask an org admin to change them.</p>
      : <p className="error">Couldn&apos;t load routing ({data.failure.message}).</p>;
  } else {
    const etag = String(data.snapshot.etag ?? "");
    body = (
      <div key={etag} className="gov-blocks">
        <RoutingBuilder snapshot={data.snapshot} reload={read.reload} />
        <FlowBlock snapshot={data.snapshot} pack={data.pack} reload={read.reload} />
        <AdminAssistant models={data.snapshot.models} />
      </div>
    );
  }
  return (
    <SettingsCard title="Routing & SDLC changes" className="settings-routing">
      <p className="muted">Changes are proposals. An admin reviews and applies each one in the browser.</p>
      {body}
    </SettingsCard>
  );
}
