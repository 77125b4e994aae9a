// The orchestration decisions behind a run, as "Why this split" shows them: the records kept, and
// each one's headline and lines in words.
import { counted } from "./parallelRuns.js";

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v) => typeof v === "string";
const texts = (v) => (Array.isArray(v) ? v.filter(isText) : []);
const isCount = (v) => Number.isInteger(v) && v >= 0;

// Terminal escapes first (a CSI sequence, then any other ESC pair), then what is left of controls
// and zero-width marks.
const ESCAPES = /\u001B\[[0-?]*[ -/]*[@-~]|\u001B[@-_]/g;
const BREAKS = /[\t\r\n]/g;
const HIDDEN = /[\u0000-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;
const LIMIT = 120;

/** A text of a decision record as it is shown: one line, no hidden characters, at most 120 characters. */
export function displayText(value) {
  const text = String(value ?? "").replace(ESCAPES, "").replace(BREAKS, " ").replace(HIDDEN, "");
  return text.length > LIMIT ? text.slice(0, LIMIT - 1) + "…" : text;
}

/** The records of an `agent_session_orchestration` answer that can be shown, their lists reduced to texts. */
export function keptDecisions(list) {
  if (!Array.isArray(list)) return [];
  return list.flatMap((e) => {
    if (!isObject(e) || e.kind !== "framework" || e.domain !== "orchestration" || !isText(e.id) || !isText(e.decision)) return [];
    if (!isObject(e.subject) || !isText(e.subject.type)) return [];
    const plan = e.orchestration;
    if (plan !== undefined && plan !== null) {
      if (!isObject(plan) || !Array.isArray(plan.waves) || !plan.waves.every(Array.isArray) || typeof plan.lanes !== "number") return [];
    }
    const out = { ...e, reason_codes: texts(e.reason_codes), evidence_ids: texts(e.evidence_ids) };
    if (isObject(plan)) out.orchestration = { ...plan, waves: plan.waves.map(texts) };
    return [out];
  });
}

const SPLIT_REASONS = {
  parallel: "the first items are independent and own separate files",
  overlapping_files: "two items would change the same files",
  no_files_owned: "an item does not say which files it changes",
  single_item: "only one item can start now",
  no_free_slots: "no agent slot is free",
  light_task: "a light task runs as one agent",
  dirty_repo: "the repo has uncommitted changes or no known base",
  disabled_by_policy: "parallel work is turned off (par.auto)",
  invalid_plan: "the plan is not a valid v2 plan",
  independent_items: "the Flow plan has independent todos in one wave",
  dependencies_serialize: "each Flow todo depends on the one before it",
};
const VERDICTS = { todo: "refuted", fixed: "verified after fix", rejected: "verified", needs_review: "refuted, needs you" };
const BUDGET = { budget_stop: "budget stop", budget_raised: "budget raised", budget_raise_denied: "budget raise denied" };

const why = (e) => (e.reason_codes.length ? [`why ${e.reason_codes.join(", ")}`] : []);

function limitText(limit) {
  if (!isObject(limit)) return "none";
  const parts = [];
  if (isCount(limit.tokens)) parts.push(`${limit.tokens} tokens`);
  if (typeof limit.cost_micros === "number" && Number.isFinite(limit.cost_micros)) parts.push("$" + (limit.cost_micros / 1_000_000).toFixed(2));
  return parts.length ? parts.join(", ") : "none";
}

function splitView(e) {
  const plan = e.orchestration;
  let headline = `split: ${e.decision}`;
  if (e.decision === "parallel" && isCount(plan?.lanes)) headline += `, ${counted(plan.lanes, "lane")}`;
  if (plan) headline += ` · ${counted(plan.waves.length, "wave")}`;
  if (isCount(plan?.replan)) headline += ` · re-plan ${plan.replan}`;
  const lines = [];
  const first = e.reason_codes[0];
  if (first) lines.push(SPLIT_REASONS[first] ? `why ${first}: ${SPLIT_REASONS[first]}` : `why ${first}`);
  if (plan?.waves.length) lines.push("waves " + plan.waves.slice(0, 8).map((w) => w.slice(0, 12).join(", ")).join(" → "));
  const ref = plan?.decision_ref;
  if (isObject(ref)) {
    const base = isText(ref.base_sha) && ref.base_sha ? ref.base_sha.slice(0, 12) : "none";
    const slot = (v) => (isCount(v) ? String(v) : "?");
    const auto = ref.provenance?.par_auto;
    const on = typeof auto?.on === "boolean" ? (auto.on ? "on" : "off") : "?";
    const source = isText(auto?.source) ? auto.source : "?";
    lines.push(`base ${base} · slots ${slot(ref.slots?.free)}/${slot(ref.slots?.pool)} free · par.auto ${on} (${source})`);
  }
  return { kind: "split", headline, lines };
}

function verdictView(e) {
  const id = String(e.subject.id ?? "");
  const round = /^(.*)-completion-r(\d+)$/.exec(id);
  const n = round ? Number(round[2]) : 0;
  const lane = round && n > 0 ? round[1] : id;
  const headline = `verifier: lane ${lane} ${VERDICTS[e.decision] ?? e.decision}${n > 0 ? ` (round ${n})` : ""}`;
  const lines = [...why(e)];
  if (isText(e.note) && e.note) lines.push(`unmet ${e.note}`);
  if (e.evidence_ids.length) lines.push(`evidence ${e.evidence_ids.slice(0, 12).join(", ")}`);
  return { kind: "verdict", headline, lines };
}

function budgetView(e) {
  const target = e.subject.type === "lane" ? `lane ${e.subject.id}` : "the whole run";
  const lines = [...why(e), `limit ${limitText(e.budget_before)} → ${limitText(e.budget_after)}`];
  if (isText(e.note) && e.note) lines.push(`note ${e.note}`);
  return { kind: "budget", headline: `${BUDGET[e.decision]}: ${target}`, lines };
}

/** An entry's class word, headline and lines, before display cleaning. */
export function decisionView(e) {
  const type = e.subject.type;
  if (type === "split") return splitView(e);
  if (type === "finding" && e.category === "completion") return verdictView(e);
  if ((type === "lane" || type === "run") && BUDGET[e.decision]) return budgetView(e);
  return { kind: "other", headline: `${type} ${e.subject.id ?? ""}: ${e.decision}`, lines: why(e) };
}
