import { useState } from "react";
import { openExternal } from "../bridge/index.js";
import { usePrefs } from "../shell/OstleyContext.jsx";
import { canSendReport, sendBugReport, SEVERITIES } from "./bugReport.js";
import { serviceSite } from "./serviceSite.js";
import { SettingsCard } from "./SettingsCard.jsx";

/** Opens a page of the web site of the service the user is signed in to. */
export function useOpenSitePage() {
  const { creds } = usePrefs();
  return (path) => openExternal(serviceSite(Array.isArray(creds) ? creds[2] : "") + path).catch(() => {});
}

export function UsageCard() {
  const openPage = useOpenSitePage();
  return (
    <SettingsCard title="Usage" className="settings-usage">
      <p>Your requests, spend and the models that served them are on the web dashboard.</p>
      <div className="row">
        <button type="button" className="linkbtn" onClick={() => openPage("/dashboard")}>Open usage on the web ↗</button>
      </div>
    </SettingsCard>
  );
}

const EMPTY_FORM = { summary: "", details: "", severity: "medium", email: "" };

export function BugReportCard({ send = sendBugReport }) {
  const [form, setForm] = useState(EMPTY_FORM);
  const [result, setResult] = useState({ state: "idle" });
  const field = (key) => (event) => setForm((was) => ({ ...was, [key]: event.target.value }));
  const sending = result.state === "sending";
  const submit = async (event) => {
    event.preventDefault();
    if (sending || !canSendReport(form)) return;
    setResult({ state: "sending" });
    const outcome = await send(form);
    setResult(outcome);
    if (outcome.state === "success") setForm((was) => ({ ...was, summary: "", details: "" }));
  };
  return (
    <SettingsCard title="Report a Bug" className="settings-bug">
      <p className="muted">
        Report an issue or bug directly to the team. System diagnostics are attached and sensitive tokens or credentials are
        automatically stripped before sending.
      </p>
      {result.state === "success" && (
        <p className="ok" role="status">
          ✓ Bug report submitted successfully!{" "}
          {result.issueUrl && <a href={result.issueUrl} target="_blank" rel="noreferrer noopener"
            onClick={(e) => { e.preventDefault(); openExternal(result.issueUrl).catch(() => {}); }}>View Issue ↗</a>}
        </p>
      )}
      {result.state === "error" && <p className="error" role="alert">{result.message || "Failed to submit bug report."}</p>}
      <form className="settings-form" onSubmit={submit}>
        <label className="settings-field">
          <span>Summary</span>
          <input type="text" value={form.summary} placeholder="Short summary of what went wrong" onChange={field("summary")} />
        </label>
        <label className="settings-field">
          <span>Details</span>
          <textarea rows={4} value={form.details} placeholder="Steps to reproduce or expected vs actual behavior" onChange={field("details")} />
        </label>
        <div className="settings-field-row">
          <label className="settings-field">
            <span>Severity</span>
            <select value={form.severity} onChange={field("severity")}>
              {SEVERITIES.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
            </select>
          </label>
          <label className="settings-field">
            <span>Email (optional)</span>
            <input type="email" value={form.email} placeholder="you@example.com" onChange={field("email")} />
          </label>
        </div>
        <div className="row">
          <button type="submit" className="primary" disabled={sending || !canSendReport(form)}>{sending ? "Submitting…" : "Submit Bug Report"}</button>
        </div>
      </form>
    </SettingsCard>
  );
}
