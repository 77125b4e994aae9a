import { useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { errorText } from "../bridge/index.js";
import { gatewayApi, serviceError } from "../service/gatewayApi.js";
import { confidenceLine, readHistorySettings, TRIAGE_ID, TRIAGE_LABELS, triageItems, withChange } from "./historyCards.js";
import { SettingsCard } from "./SettingsCard.jsx";

const CAPTURE_HINT = "Each turn is labelled progressing, stuck, frustrated, looping or succeeded by the service's classifier model, "
  + "with a local heuristic when that model is unsure.";

function Toggle({ label, hint, checked, disabled, onChange }) {
  return (
    <label className="settings-check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="settings-check-text">
        <span className="settings-check-label">{label}</span>
        {hint && <span className="settings-check-hint muted">{hint}</span>}
      </span>
    </label>
  );
}

function captureLine(effective) {
  if (effective.full_capture) {
    return "On, with full content: each turn gets a health label and healthy turns store nothing. Stuck, frustrated or looping turns keep their signals plus a redacted excerpt (secrets and emails removed, at most 600 characters) of the message that raised them.";
  }
  if (effective.history_enabled) {
    return "On: each turn gets a health label. Healthy turns store nothing; stuck, frustrated or looping turns keep signals (turn number, tool errors, pushback) and a one-way hash of your message — never the text.";
  }
  return "Session history is off — nothing is captured.";
}

/** The cards "Session history" and "Session health", shown once the settings are read. */
export function SessionHistoryCards() {
  const read = useRead("history-settings", () => gatewayApi.get("/v1/history/settings").then(readHistorySettings));
  const [error, setError] = useState("");
  if (read.loading) return null;
  if (read.error && !read.value) return <p className="error settings-history-error">{serviceError(read.error).message || read.error}</p>;
  const settings = read.value;
  const change = async (scope, flag, value) => {
    const before = settings;
    read.set(withChange(before, scope, flag, value));
    setError("");
    try {
      read.set(readHistorySettings(await gatewayApi.post("/v1/history/settings", { scope, [flag]: value })));
    } catch (failure) {
      read.set(before);
      setError(serviceError(failure).message || errorText(failure));
    }
  };
  const { org, user, effective } = settings;
  return (
    <>
      <SettingsCard title="Session history" className="settings-history">
        <p className="muted">
          Optional, and off unless both you and your org admin turn it on. It helps you and your team spot sessions that are going badly.
        </p>
        <p>
          {org.history_enabled
            ? "Session history is enabled for your org." + (org.full_capture ? " Full-content capture is allowed." : " Full-content capture is not allowed.")
            : "Session history is off for your org — an org admin has to enable it before anything is captured."}
        </p>
        {settings.can_edit_org && (
          <Toggle label="Enable for the whole org" hint="Members still choose for themselves." checked={org.history_enabled}
            onChange={(v) => change("org", "history_enabled", v)} />
        )}
        <Toggle label="Capture my session history" hint={CAPTURE_HINT} checked={user.history_enabled}
          onChange={(v) => change("user", "history_enabled", v)} />
        <Toggle label="Keep redacted excerpts (full content)" checked={user.full_capture} disabled={!user.history_enabled}
          hint="Also keep a short, redacted excerpt of the message behind each triage item. Needs the org to allow it too."
          onChange={(v) => change("user", "full_capture", v)} />
        <p className={"settings-capture" + (effective.history_enabled ? " is-on" : "")}>{captureLine(effective)}</p>
        {error && <p className="error" role="alert">{error}</p>}
      </SettingsCard>
      <SessionHealthCard effective={effective} />
    </>
  );
}

function SessionHealthCard({ effective }) {
  const [status, setStatus] = useState("open");
  const [error, setError] = useState("");
  const list = useRead([status, effective.history_enabled, effective.full_capture],
    () => gatewayApi.get("/v1/history/triage?status=" + status).then(triageItems), { fallback: [] });
  const resolve = async (id) => {
    setError("");
    if (!TRIAGE_ID.test(id)) {
      setError("invalid triage id: " + id);
      return;
    }
    try {
      await gatewayApi.post(`/v1/history/triage/${id}/resolve`, {});
    } catch (failure) {
      setError(serviceError(failure).message || errorText(failure));
    }
    list.reload();
  };
  const items = list.value;
  return (
    <SettingsCard title="Session health" className="settings-health">
      <div className="row settings-tabs" role="tablist">
        {["open", "resolved"].map((s) => (
          <button key={s} type="button" role="tab" aria-selected={status === s} className={status === s ? "is-current" : ""} onClick={() => setStatus(s)}>
            {s === "open" ? "Open" : "Resolved"}
          </button>
        ))}
      </div>
      <p className="muted">Sessions that looked stuck, frustrated or looping. Healthy sessions never show up here.</p>
      {list.error && <p className="error">{serviceError(list.error).message || list.error}</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {!list.loading && !list.error && items.length === 0 && (
        <p className="muted">{effective.history_enabled ? `No ${status} items — nothing needs attention.` : "Session history is off, so nothing is being triaged."}</p>
      )}
      {items.length > 0 && (
        <ul className="settings-triage">
          {items.map((item) => {
            const [title, tone] = TRIAGE_LABELS[item.label];
            const when = new Date(item.updated_at);
            return (
              <li key={item.id} className="triage-item">
                <div className="row">
                  <span className={"triage-badge " + tone}>{item.label}</span>
                  <span>{title}</span>
                  {item.status === "open" ? <button type="button" onClick={() => resolve(item.id)}>Resolve</button> : <span className="muted">resolved</span>}
                </div>
                <div className="muted small">
                  <span className="mono">{item.session_id}</span> · {confidenceLine(item)}
                  {Number(item.occurrences) > 1 && ` · seen ×${item.occurrences}`}
                  {!Number.isNaN(when.getTime()) && ` · ${when.toLocaleString()}`}
                </div>
                {item.signals && <div className="small">{Array.isArray(item.signals) ? item.signals.join(", ") : typeof item.signals === "object" ? JSON.stringify(item.signals) : String(item.signals)}</div>}
                {item.context && <pre className="gov-pre">{String(item.context)}</pre>}
              </li>
            );
          })}
        </ul>
      )}
    </SettingsCard>
  );
}
