// The bug report, which the page posts to the service itself; secrets are masked before it goes.
import { DEFAULT_GATEWAY_URL } from "../account/service.js";
import { redactSecrets } from "../tasks/redact.js";
import { settingsApi } from "./settingsApi.js";

export const SEVERITIES = [["low", "Low"], ["medium", "Medium"], ["high", "High"]];

/** Whether the form can be sent: a summary of 3 characters or more and some details. */
export const canSendReport = (form) => form.summary.trim().length >= 3 && form.details.trim() !== "";

async function reportGateway() {
  try {
    const status = await settingsApi.credentialsStatus();
    const url = Array.isArray(status) ? status[2] : "";
    return typeof url === "string" && url ? url : DEFAULT_GATEWAY_URL;
  } catch {
    return DEFAULT_GATEWAY_URL;
  }
}

/**
 * Sends the report; answers `{state: "success", issueUrl}` or `{state: "error", message}`.
 * @param {{summary: string, details: string, severity: string, email: string}} form
 */
export async function sendBugReport(form, { fetch: send = globalThis.fetch, userAgent = globalThis.navigator?.userAgent } = {}) {
  const gateway = (await reportGateway()).replace(/\/+$/, "");
  const body = [form.details, "", "### Ostley Diagnostics", "- User Agent: " + (userAgent || "Ostley"), "- Gateway URL: " + gateway].join("\n");
  const payload = { title: redactSecrets(form.summary), body: redactSecrets(body) };
  const email = form.email.trim();
  if (email) payload.reporter = email;
  payload.severity = form.severity;
  payload.source = "ostley";
  let response;
  try {
    response = await send(gateway + "/feedback/bug", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(payload) });
  } catch (failure) {
    return { state: "error", message: failure?.message ?? String(failure ?? "") };
  }
  if (response.status >= 200 && response.status < 300) {
    let answer = null;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    return { state: "success", issueUrl: typeof answer?.issue_url === "string" ? answer.issue_url : "" };
  }
  let text;
  try {
    text = await response.text();
  } catch {
    text = "Request failed";
  }
  return { state: "error", message: "Server returned " + response.status + ": " + text };
}
