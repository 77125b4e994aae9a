// An error as the user reads it: a class with a headline, the detail and the next step.
import { redactSecrets } from "../tasks/redact.js";

const BUDGET_STEP = "Raise the limit in Settings → Budget (or ask your admin)";
const CLASSES = [
  {
    id: "budget-cap", headline: "Budget limit reached", empty: "This org's budget for the current period is reached.", next: BUDGET_STEP,
    test: (e, m) => e.reason === "budget" || ["budget_cap", "budget"].includes(e.type) || (/budget/i.test(m) && /period|cap|limit|reached|exceeded|exhausted|MAX_BUDGET|org's budget/i.test(m)),
  },
  {
    id: "billing-limit", headline: "Budget limit reached", empty: "Prepaid balance is depleted or limit reached.", next: BUDGET_STEP,
    test: (e, m) => e.reason === "billing" || ["billing_error", "billing_limit"].includes(e.type) || e.code === 402 || /prepaid balance|out of credit|insufficient credit|insufficient balance|billing_error|payment required/i.test(m),
  },
  {
    id: "auth", headline: "Sign-in or API key required", empty: "Authentication or permission check failed.", next: "Check your API key in Settings or sign in again with nestrelctl login",
    test: (e, m) => e.code === 401 || e.code === 403 || ["permission_error", "authentication_error"].includes(e.type) || e.reason === "policy" || /invalid api key|key rejected|permission_error|authentication_error|unauthorized|forbidden|no policy-allowed model/i.test(m),
  },
  {
    id: "rate-limit", headline: "Rate limit hit", empty: "Too many requests.", next: "Wait a moment, then try again",
    test: (e, m) => e.code === 429 || e.type === "rate_limit_error" || e.reason === "rate_limit" || /rate limit|too many requests|rate_limit_error/i.test(m),
  },
];

function fromObject(value) {
  const inner = value.error && typeof value.error === "object" ? value.error : {};
  const code = value.code ?? value.status ?? inner.code ?? inner.status;
  const pick = (key) => (typeof value[key] === "string" ? value[key] : typeof inner[key] === "string" ? inner[key] : undefined);
  return { code: typeof code === "string" && /^\d+$/.test(code) ? Number(code) : code, reason: pick("reason"), type: pick("type"), message: pick("message") ?? "" };
}

function tryJson(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

function normalise(raw) {
  if (raw && typeof raw === "object") return fromObject(raw);
  const text = String(raw ?? "").trim();
  const whole = /^[{[]/.test(text) ? tryJson(text) : null;
  if (whole && !Array.isArray(whole)) return fromObject(whole);
  const open = text.indexOf("{");
  const close = text.lastIndexOf("}");
  if (open >= 0 && close > open) {
    const part = tryJson(text.slice(open, close + 1));
    if (part) {
      const found = fromObject(part);
      if (found.code !== undefined || found.reason || found.type || found.message) return found;
    }
  }
  const code = /(?:\b(?:HTTP|status|code)\s*)?\b(401|402|403|429)\b/.exec(text);
  return { code: code ? Number(code[1]) : undefined, message: text };
}

/** @returns {{id: string, headline: string, detail: string, next: string | null}} */
export function classifyError(raw) {
  const e = normalise(raw);
  const message = (e.message || (typeof raw === "string" ? raw : "")).trim();
  const firstLine = message.split("\n")[0].trim() || message;
  const detail = (() => {
    const text = redactSecrets(firstLine) ?? "";
    return text.length > 300 ? text.slice(0, 299) + "…" : text;
  })();
  const known = !message && e.code === undefined && !e.reason && !e.type;
  if (known) return { id: "generic", headline: "Something failed", detail: "", next: null };
  const found = CLASSES.find((c) => c.test(e, message));
  if (found) return { id: found.id, headline: found.headline, detail: detail || found.empty, next: found.next };
  return { id: "generic", headline: "Task failed", detail: detail || "An unexpected error occurred.", next: null };
}
