// The effective routing ladder and the decision feed as the Routing view shows them.

export const LADDER = {
  trivial: ["Trivial", "One-liners, lookups, formatting — the cheapest capable model."],
  substantive_small: ["Blast · small", "Small, bounded code changes — a fast coding-first model."],
  substantive_medium: ["Blast · medium", "Multi-file features & refactors — a stronger coding model."],
  substantive: ["Substantive", "Broad or high-blast-radius work — the most capable coding tier."],
  background: ["Background", "Async background work — cheap and patient."],
  long_context: ["Long context", "Very large inputs — a model that holds the whole context."],
  think: ["Thinking", "Hard reasoning & debugging — a reasoning-tuned model."],
  council_chief: ["Council chief", "Leads council deliberations and writes the synthesis."],
  council_members: ["Council", "The seats that deliberate on architecture & review questions."],
  classifier_model: ["Classifier", "Classifies each request into a tier — fast and cheap."],
  risk_escalation: ["Risk escalation", "Whether risky changes escalate to a stronger model."],
  risk_threshold: ["Risk threshold", "The blast-radius score above which risk escalation kicks in."],
  risk_validator_model: ["Risk validator", "Validates risky approaches; also the Flow validator when flow_roles leaves it unset."],
  flow_roles: ["Flow roles", "Vemra agent Flow role models; unset roles use council chief / risk validator / trivial / routing."],
  voice_model: ["Voice rewrite", "Rewrites agent replies into short plain English or your language. Voice is opt-in per user (Settings)."],
  ask_model: ["Ask mode", "Answers read-only questions about a repository (Explore, nestrelctl ask)."],
};
export const BLAST_TIERS = ["substantive_small", "substantive_medium", "substantive"];
export const LAYERS = ["yaml", "platform", "org"];

/** A rung's value in words. */
export function rungValue(key, value) {
  if (key === "voice_model" && (value === null || value === undefined)) return "— raw text (no rewrite)";
  if (key === "voice_model" && value === "off") return "off — raw text";
  if (key === "ask_model" && value === "auto") return "auto — gateway routes it";
  if (value === null || value === undefined) return "— passthrough";
  if (Array.isArray(value)) return value.length ? value.join(", ") : "—";
  if (typeof value === "object") {
    const pairs = Object.entries(value).map(([k, v]) => `${k}=${v}`);
    return pairs.length ? pairs.join(", ") : "— (role fallbacks)";
  }
  return String(value);
}

/** The clock time of a decision: characters 12 to 19 of its ISO time. */
export const decisionTime = (at) => String(at ?? "").slice(11, 19);
