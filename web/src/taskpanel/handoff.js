// The hand-off the agent leaves when it finishes a change: which of its sections the user's
// explanation plan shows, why that detail, and the hand-off as a Markdown document.

export const DETAILS = ["guided", "standard", "compact"];
const ENTRY_SECTIONS = {
  orientation: ["HS01", "HS04"],
  runtime: ["HS04"],
  delta: ["HS03"],
  decision: ["HS09"],
  change_impact: ["HS12", "HS03"],
  failure: ["HS07", "HS13"],
};
const COMPACT_SECTIONS = ["HS01", "HS03", "HS09", "HS10"];
const COMPACT_CLAIMS = 2;
const DIMENSIONS = {
  ED01: ["Language / runtime", "language"],
  ED02: ["Framework", "framework"],
  ED03: ["Architecture patterns", "architecture"],
  ED04: ["Domain / product", "domain"],
  ED05: ["Data / persistence", "data"],
  ED06: ["Distributed / async", "distributed"],
  ED07: ["Security / identity", "security"],
  ED08: ["Testing / assurance", "testing"],
  ED09: ["Operations / observability", "operations"],
  ED10: ["Cloud / infrastructure", "cloud"],
  ED11: ["Frontend / UX", "frontend"],
  ED12: ["AI / model APIs", "ai"],
  ED13: ["Repository familiarity", "repository"],
  ED14: ["Architecture/domain ownership", "ownership"],
};
const PROFILE_WORDS = { guided: "is new to you per your profile", standard: "is still developing per your profile", compact: "is familiar ground per your profile" };
export const CHANGE_MARKS = { added: "+", changed: "~", removed: "−", impacted: "·" };

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

/** The answer of `task_handoff` as the panel takes it; anything else counts as absent. */
export function readHandoffAnswer(answer) {
  const out = { session: null, handoff: null, reviewed: false, plan: null };
  if (!isObject(answer)) return out;
  if (typeof answer.session === "string" && answer.session) out.session = answer.session;
  const h = answer.handoff;
  if (isObject(h) && h.schema === "HandoffArtifact/1" && h.redaction === "ok" && typeof h.handoff_id === "string" && Array.isArray(h.sections)) out.handoff = h;
  out.reviewed = isObject(answer.reviewed) && answer.reviewed.state === "REVIEWED";
  const plan = answer.explain?.plan;
  if (isObject(plan) && plan.schema === "ExplanationPlan/1" && DETAILS.includes(plan.detail) && Array.isArray(plan.required_sections)) out.plan = plan;
  return out;
}

/** The plan with the detail the user picked on the slider, when they picked one. */
export function effectivePlan(plan, picked) {
  if (!plan || !picked) return plan;
  if (picked === plan.detail && plan.basis !== "default") return plan;
  return { ...plan, detail: picked, basis: "slider", why: { ...(plan.why ?? {}), basis: "slider", fade: false } };
}

/** The sections shown, in their order, and how many are left out. */
export function shownSections(handoff, plan) {
  const sections = Array.isArray(handoff?.sections) ? handoff.sections : [];
  const writerFolded = Number(handoff?.folded_sections) || 0;
  if (!plan) return { sections, folded: writerFolded, planFolded: 0 };
  const present = new Set(sections.map((s) => s.id));
  const entry = (ENTRY_SECTIONS[plan.entry_view] ?? []).filter((id) => present.has(id));
  const ordered = [...entry.map((id) => sections.find((s) => s.id === id)), ...sections.filter((s) => !entry.includes(s.id))];
  const compact = plan.detail === "compact";
  const keep = new Set([...COMPACT_SECTIONS, ...(plan.required_sections ?? []), ...entry]);
  const shown = compact ? ordered.filter((s) => keep.has(s.id)) : ordered;
  const trimmed = compact
    ? shown.map((s) => {
        const claims = Array.isArray(s.claims) ? s.claims : [];
        const { prose: _prose, ...rest } = s;
        return claims.length > COMPACT_CLAIMS ? { ...rest, claims: claims.slice(0, COMPACT_CLAIMS), more: (Number(s.more) || 0) + claims.length - COMPACT_CLAIMS } : rest;
      })
    : shown;
  const planFolded = sections.length - shown.length;
  return { sections: trimmed, folded: writerFolded + planFolded, planFolded };
}

/** The name and slug of an explanation key's expertise dimension, and its topic. */
export function dimensionOf(key) {
  const text = String(key ?? "");
  const at = text.indexOf(":");
  const code = at < 0 ? text : text.slice(0, at);
  const topic = at < 0 ? "" : text.slice(at + 1);
  const [name, slug] = DIMENSIONS[code] ?? [code, code];
  return { name, slug, topic };
}

/** "Why this detail? …": the basis of the detail and what the plan's risk and fading add. */
export function reasonLine(plan) {
  const why = plan?.why ?? {};
  const key = why.key ? dimensionOf(why.key) : null;
  let reason;
  if (why.basis === "slider" || plan?.basis === "slider") reason = "you chose it for this view";
  else if (why.basis === "preference" && key) reason = `your saved preference for ${key.name} (${key.topic})`;
  else if (why.basis === "profile" && key) reason = `${key.name} (${key.topic}) ${PROFILE_WORDS[plan.detail]}`;
  else reason = "Vemra doesn't know your familiarity here yet (Unknown is not novice); pick a detail below";
  const parts = [`${plan.detail}: ${reason}`];
  if (why.fade) parts.push("scaffolding reduced after repeated correct reasoning");
  if (why.risk) parts.push("failure, data and security always shown: high-risk change");
  return "Why this detail? " + parts.join(" · ");
}

/** The command that keeps a detail for the plan's key, the topic quoted for a shell when needed. */
export function keepCommand(key, detail) {
  const { slug, topic } = dimensionOf(key);
  const quoted = /^[A-Za-z0-9_.-]+$/.test(topic) ? topic : "'" + topic.replace(/'/g, "'\\''") + "'";
  return `nestrelctl profile edit ${slug} ${quoted} --detail ${detail}`;
}

/** A value of the hand-off written safely into Markdown. */
export function escapeMarkdown(value) {
  return String(value ?? "")
    .replace(/\r?\n|\r/g, " ")
    .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    .replace(/[\\`*_{}[\]()#!|~]/g, "\\$&")
    .replace(/@/g, "@\u200b");
}

export const changeMark = (change) => CHANGE_MARKS[change] ?? "?";

/** The whole hand-off, every section, as a Markdown document. */
export function handoffMarkdown(handoff) {
  const e = escapeMarkdown;
  const lines = [`Depth **${e(handoff.depth)}** · risk **${e(handoff.risk_tier)}** · change ${e(handoff.change_id)}`, ""];
  const nodes = Array.isArray(handoff.overlay?.nodes) ? handoff.overlay.nodes : [];
  if (nodes.length) {
    lines.push("## Architecture overlay (AV10)", "");
    for (const n of nodes) lines.push(`- ${changeMark(n.change)} ${e(n.change)}: ${e(n.name)} (${e(n.node_type)})`);
    lines.push("");
  }
  for (const s of handoff.sections ?? []) {
    lines.push(`## ${e(s.id)} ${e(s.name)}`, "");
    if (s.prose) lines.push(`${e(s.prose)} _(INFERRED)_`, "");
    for (const c of Array.isArray(s.claims) ? s.claims : []) {
      const tail = c.label === "EVIDENCE" && c.ref ? ` — ${e(c.ref)}` : ` — _${e(c.label)}_`;
      lines.push(`- ${e(c.text)}${tail}`);
    }
    if (Number(s.more) > 0) lines.push(`- _+${s.more} more_`);
    lines.push("");
  }
  return lines.join("\n");
}
