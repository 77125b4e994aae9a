// The routing and SDLC proposals: the keys offered, how values read, and which proposal links open.

export const ROUTING_KEYS = [
  "trivial", "substantive_small", "substantive_medium", "substantive", "long_context", "think", "background",
  "classifier_model", "council_chief", "escalation_ceiling", "risk_validator_model", "voice_model", "ask_model",
  "flow_roles.spec_writer", "flow_roles.researcher", "flow_roles.implementer", "flow_roles.validator", "flow_roles.reviewer",
  "flow_roles.adversarial",
];
export const SDLC_FLAGS = ["research", "spec_review", "plan_review", "code_review", "deploy"];

// The maker's web-site hosts a proposal link may point to.
export const PROPOSAL_HOSTS = ["vemra.dev", "www.vemra.dev", "vemra.com", "www.vemra.com"];
const PROPOSAL_ID = /^rprop_[0-9a-f]{24}$/;

/** The key's current value in the snapshot's effective routing. */
export function currentValue(effective, key) {
  if (!effective || typeof effective !== "object") return null;
  if (key.startsWith("flow_roles.")) return effective.flow_roles?.[key.slice("flow_roles.".length)] ?? null;
  return effective[key] ?? null;
}

const modelOf = (models, alias) => (Array.isArray(models) ? models : []).find((m) => m?.alias === alias);

/** "default" when unset or empty, "<alias> = <model_id>" for a known alias, else the value itself. */
export function valueWords(value, models) {
  if (value === null || value === undefined || value === "") return "default";
  const model = modelOf(models, value);
  return model ? `${model.alias} = ${model.model_id}` : String(value);
}

export const isKnownAlias = (value, models) => Boolean(value) && Boolean(modelOf(models, value));

/** The `changes` of a routing proposal: the key (or the role in flow_roles) set to the alias, null for default. */
export function routingChanges(key, alias) {
  const value = alias === "default" ? null : alias;
  if (key.startsWith("flow_roles.")) return { routing: { flow_roles: { [key.slice("flow_roles.".length)]: value } } };
  return { routing: { [key]: value } };
}

/** A typed "max parallel": a whole number within 1 to 8, 1 when it is not a number; null when emptied. */
export function maxParallel(text) {
  if (String(text).trim() === "") return null;
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n)) return 1;
  return Math.min(8, Math.max(1, n));
}

/** The flow values that differ from the snapshot's. */
export function flowChanges(snapshotFlow, shown) {
  const base = snapshotFlow ?? {};
  const out = {};
  for (const flag of SDLC_FLAGS) if ((base[flag] === true) !== (shown[flag] === true)) out[flag] = shown[flag] === true;
  const baseMax = Number.isInteger(base.max_parallel) ? base.max_parallel : 4;
  if (shown.max_parallel !== baseMax) out.max_parallel = shown.max_parallel;
  return out;
}

/** Whether a proposal's link is one of the maker's proposal pages, safe to open. */
export function isProposalLink(text) {
  let url;
  try {
    url = new URL(String(text ?? ""));
  } catch {
    return false;
  }
  return url.protocol === "https:" && PROPOSAL_HOSTS.includes(url.hostname) && !url.port && !url.username && !url.password
    && url.pathname === "/routing/proposal" && PROPOSAL_ID.test(url.searchParams.get("id") ?? "");
}

/** The cost line of a proposal's value delta, and whether it is an increase. */
export function costLine(delta) {
  if (!delta || typeof delta !== "object") return { text: "", increase: false };
  let text = "";
  if (typeof delta.cost_line === "string") text = delta.cost_line;
  else if (typeof delta.increase_pct === "number") text = `Estimated cost ${delta.increase_pct > 0 ? "+" : ""}${delta.increase_pct}%`;
  if (text && delta.needs_confirmation === true) text += ` · the admin types ${delta.confirm_alias} to confirm`;
  return { text, increase: typeof delta.increase_pct === "number" && delta.increase_pct > 0 };
}
