// The account as the page shows it, read from the `account_fetch` answer. Every missing or
// non-text value reads as "" and every non-object as an empty object, so a partial answer from
// the service never breaks a screen.

const BUDGET_STATES = ["ok", "near_limit", "over_limit"];

function objectOr(value) {
  return value && typeof value === "object" && !Array.isArray(value) ? value : {};
}

function text(value) {
  return typeof value === "string" ? value : "";
}

function defaultModels(orgSettings) {
  const policies = Array.isArray(orgSettings.policies) ? orgSettings.policies.map(objectOr) : [];
  const policy = policies.find((p) => p.is_default === true) ?? policies[0];
  if (!policy || !Array.isArray(policy.allowed_models)) return [];
  return policy.allowed_models.filter((m) => typeof m === "string");
}

/**
 * @typedef {{email: string, role: string, orgName: string, plan: string,
 *   deviceName: string | null, deviceClient: string | null, deviceSince: string | null,
 *   credentialKind: string, keyPrefix: string, budgetState: "ok" | "near_limit" | "over_limit" | null,
 *   defaultModels: string[], prefs: object, prefsVersion: number}} AccountSummary
 * @returns {AccountSummary}
 */
export function summarizeAccount(result) {
  const all = objectOr(result);
  const me = objectOr(all.me);
  const account = objectOr(me.account);
  const org = objectOr(me.org);
  const hasDevice = me.device !== undefined && me.device !== null;
  const device = objectOr(me.device);
  const credential = objectOr(me.credential);
  const orgSettings = objectOr(all.org_settings);
  const budget = text(objectOr(orgSettings.budget).state);
  const prefs = objectOr(all.prefs);
  return {
    email: text(account.email),
    role: text(account.role),
    orgName: text(org.name),
    plan: text(org.plan),
    deviceName: hasDevice ? text(device.name) : null,
    deviceClient: hasDevice ? text(device.client) : null,
    deviceSince: hasDevice ? text(device.created_at) : null,
    credentialKind: text(credential.kind),
    keyPrefix: text(credential.api_key_prefix),
    budgetState: BUDGET_STATES.includes(budget) ? budget : null,
    defaultModels: defaultModels(orgSettings),
    prefs: objectOr(prefs.prefs),
    prefsVersion: typeof prefs.version === "number" ? prefs.version : 0,
  };
}

export function isAdminRole(role) {
  return role === "admin" || role === "super_admin";
}

const BUDGET_WORDS = { ok: "Within budget", near_limit: "Near the budget limit", over_limit: "Over budget" };

export function budgetWord(state) {
  return BUDGET_WORDS[state] ?? "No budget set";
}
