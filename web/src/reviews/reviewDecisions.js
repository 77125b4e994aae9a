// The framework decisions an agent records while it works (how it planned the run, what its
// reviewers decided, what its checks of screens and gates concluded) in the words the page shows,
// with the links from an entry to its commits, files and review ledger records.
import { cleanText } from "../flows/runSnapshot.js";

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v) => typeof v === "string";
const texts = (v) => (Array.isArray(v) ? v.filter(isText) : []);
const list = (v) => (Array.isArray(v) ? v : []);
const words = (code) => cleanText(String(code ?? "").replaceAll("_", " "), 200);
const t = (v, limit = 200) => cleanText(isText(v) ? v : typeof v === "number" ? String(v) : "", limit);
const plural = (n, one, many = one + "s") => `${n} ${n === 1 ? one : many}`;

/** The lines of a flow's decisions text as records; a line that is not a JSON object is left out. */
export function decisionLines(text) {
  return String(text ?? "").split("\n").flatMap((line) => {
    try {
      const value = JSON.parse(line);
      return isObject(value) ? [value] : [];
    } catch {
      return [];
    }
  });
}

/** The review entries that can be shown (every domain but the engine's), their lists reduced to texts. */
export function acceptedReview(entries) {
  return list(entries).flatMap((e) => {
    if (!isObject(e) || e.kind !== "framework" || !isText(e.id) || !isText(e.domain) || e.domain === "engine") return [];
    if (!Array.isArray(e.reason_codes) || !Array.isArray(e.evidence_ids) || !Array.isArray(e.changes) || !isObject(e.subject)) return [];
    return [{ ...e, reason_codes: texts(e.reason_codes), evidence_ids: texts(e.evidence_ids) }];
  });
}

/** The engine entries the execution plan is built from. */
export function acceptedEngine(entries) {
  return list(entries).filter((e) => isObject(e) && e.kind === "framework" && e.domain === "engine" && isText(e.id) && isText(e.run)
    && isText(e.decision) && isObject(e.subject) && Array.isArray(e.reason_codes) && Array.isArray(e.evidence_ids));
}

const visible = (entries, admin) => entries.filter((e) => admin || e.audience !== "admin");

// ---- execution plan

const PROFILES = { quick: "quick", standard: "standard", full: "thorough" };
const AFFECTS = {
  implementation: "the implementation", test_plan: "the test plan", discovery_depth: "the discovery depth", depth: "the discovery depth", mode: "the mode",
  framework_selection: "the framework selection", architecture: "the architecture", release: "the release decision", product_policy: "the product policy",
  remediation: "the remediation options", scope: "the scope",
};
const TRIGGERS = {
  authn_authz: "authentication or authorisation changes", secrets: "secrets are involved", sensitive_data: "sensitive or personal data",
  financial: "a financial transaction", destructive: "a destructive or irreversible action", schema_migration: "a schema migration",
  source_of_record: "a source of record changes", public_contract: "a public API or event contract changes", cross_service_consistency: "cross-service consistency",
  tenant_isolation: "tenant isolation", architecture_boundary: "an architecture boundary changes", production_outage: "a production outage",
  test_runtime_contradiction: "tests and runtime disagree", low_confidence_high_consequence: "unclear intent with high consequence",
};
const TEST_REASONS = { changed_behaviour: "changed behaviour", affected_boundary: "affected boundary", system_consequence: "system consequence", release_policy: "release policy", sanity: "build sanity" };
const STOP_REASONS = {
  low_information_value: "another check would not change the decision", budget_exhausted: "the budget ran out", verification_passes: "the selected verification passes",
  not_material: "the open unknowns cannot change the decision", verification_failed: "a check failed", surfaced: "open questions are surfaced to you",
  conditions_unmet: "not every stop condition is met", profile_ceiling: "the profile's depth ceiling", org_policy: "org policy", evidence_unavailable: "the evidence is unavailable",
};
const CONDITIONS = {
  outcome_understood: "the intended outcome is unclear", scope_known: "the affected scope is unknown",
  high_consequence_unknowns_resolved_or_surfaced: "a high-consequence unknown is open", mode_evidence_present: "required evidence is missing",
  verification_passes: "verification has not passed", no_critical_contradiction: "a critical contradiction remains", low_information_value: "another check could change the decision",
};
const BUDGETS = { default_budget: "defaults", org_budget: "org", project_budget: "project" };
const word = (table, code) => table[code] ?? words(code);

function atKey(e) {
  return Number.isInteger(e.at) ? e.at : 0;
}

function planText(e) {
  const engine = isObject(e.engine) ? e.engine : {};
  const frameworks = list(engine.frameworks).length;
  const tiers = texts(engine.tests).filter((x) => /^T[0-4]$/.test(x)).sort();
  return `plan: ${word(PROFILES, engine.profile)} · ${t(engine.depth) || "?"} · ${plural(frameworks, "framework")}` + (tiers.length ? ` · tests ${tiers.at(-1)}` : "");
}

function unknownLines(e) {
  const engine = isObject(e.engine) ? e.engine : {};
  return texts(engine.unknowns).slice(0, 12).map((u) => {
    const at = u.lastIndexOf(":");
    return at > 0 ? `unknown ${t(u.slice(0, at))} (${t(u.slice(at + 1))}), still UNKNOWN` : `unknown ${t(u)}, still UNKNOWN`;
  });
}

function engineEntry(e) {
  const engine = isObject(e.engine) ? e.engine : {};
  const reason = e.reason_codes[0];
  const ids = texts(e.ids);
  switch (e.decision) {
    case "mode_pick": {
      const signals = texts(engine.signals).slice(0, 8).map((s) => t(s).replace(":", " "));
      return { head: planText(e), lines: [`mode ${t(engine.mode) || "?"} · profile ${word(PROFILES, engine.profile)}`, ...(signals.length ? [`signals ${signals.join(", ")}`] : []),
        ...(e.reason_codes.length ? [`why ${e.reason_codes.map(words).join(", ")}`] : []), ...unknownLines(e)] };
    }
    case "depth_changed":
      return { head: `depth ${t(engine.from_depth) || "?"} → ${t(engine.depth) || "?"}: ${engine.trigger ? word(TRIGGERS, engine.trigger) : word(TRIGGERS, reason)}`,
        lines: e.evidence_ids.length ? [`evidence ${e.evidence_ids.slice(0, 12).map((x) => t(x)).join(", ")}`] : [] };
    case "applied": {
      const a = isObject(engine.activation) ? engine.activation : null;
      const head = a ? `running ${t(e.subject.id)} because it answers '${t(a.question_text)}', which affects ${word(AFFECTS, a.decision_affected)}` : `${t(e.subject.id)}: applied`;
      const lines = a ? [`question ${t(a.question_id)} · cost ${t(a.cost_band)}` + (e.reason_codes.includes("profile_required") ? " · required by the profile" : ""),
        ...(a.expected_evidence ? [`evidence ${t(a.expected_evidence)}`] : [])] : [];
      return { head, lines };
    }
    case "skipped":
      return { head: `skipped ${e.count ?? ids.length}: ${reason ? words(reason) : t(e.subject.id)}`, lines: ids.length ? [ids.slice(0, 12).map((x) => t(x)).join(", ") + (ids.length > 12 ? ", …" : "")] : [] };
    case "test_level":
      return { head: `tests ${t(engine.test_level) || t(e.subject.id)}: ${word(TEST_REASONS, reason)}`, lines: ids.length ? ["suites " + ids.map((x) => t(x)).join(", ")] : [] };
    case "budget_stop":
      return { head: `budget stop: ${e.reason_codes.length ? e.reason_codes.map(words).join(", ") : "?"}`, lines: [] };
    case "stopped": {
      const conditions = texts(engine.conditions);
      const met = conditions.filter((c) => c.endsWith(":met")).length;
      const unmet = conditions.filter((c) => !c.endsWith(":met")).map((c) => {
        const at = c.lastIndexOf(":");
        return `${word(CONDITIONS, at > 0 ? c.slice(0, at) : c)} (${at > 0 ? t(c.slice(at + 1)) : "?"})`;
      });
      return { head: `stop: ${word(STOP_REASONS, reason)}` + (conditions.length ? ` · ${met}/${conditions.length} conditions met` : ""),
        lines: [...unmet, ...unknownLines(e), ...(e.evidence_ids.length ? [`evidence ${e.evidence_ids.slice(0, 12).map((x) => t(x)).join(", ")}`] : [])] };
    }
    default:
      if (e.decision === "chosen" && e.subject.id === "budget") {
        return { head: `budget: ${word(BUDGETS, reason)}` + (ids.length ? ` · ${ids.map((x) => { const at = x.lastIndexOf(":"); return at > 0 ? t(x.slice(0, at) + " " + x.slice(at + 1)) : t(x); }).join(", ")}` : ""), lines: [] };
      }
      if (e.decision === "deferred" && e.subject.id === "stop") {
        return { head: `continue: ${e.reason_codes.length ? e.reason_codes.map((c) => word(CONDITIONS, c)).join(", ") : "?"}`, lines: [...(ids.length ? ["next " + ids.map((x) => t(x)).join(", ")] : []), ...unknownLines(e)] };
      }
      return { head: `${t(e.subject.type)} ${t(e.subject.id)}: ${t(e.decision)}`, lines: [] };
  }
}

/** The execution plan: its summary line and its lines, or null without an engine entry. */
export function executionPlan(entries, admin) {
  const engine = visible(acceptedEngine(entries), admin);
  if (!engine.length) return null;
  let latest = null;
  for (const e of engine) if (e.decision === "mode_pick" && (!latest || atKey(e) >= atKey(latest))) latest = e;
  const kept = latest ? engine.filter((e) => e.run === latest.run) : engine;
  const first = kept.find((e) => e.decision === "mode_pick");
  const lines = [];
  const seen = new Set();
  for (const e of kept) {
    const { head, lines: more } = engineEntry(e);
    const own = e.decision === "mode_pick" ? more.slice(0, 1) : [head + (e.audience === "admin" ? " (admin only)" : "")];
    const rest = e.decision === "mode_pick" ? [] : more;
    for (const line of [...own, ...rest]) {
      if (line.startsWith("unknown ")) {
        if (seen.has(line)) continue;
        seen.add(line);
      }
      lines.push(line);
    }
  }
  return { summary: first ? planText(first) : "no execution plan recorded", lines };
}

// ---- review decision lines

const REVIEW_WORDS = { applied: "Applied", skipped: "Skipped", deferred: "Deferred", fixed: "Fixed", todo: "To do", rejected: "Rejected", needs_review: "Needs review", held_back: "Held back" };
const GATE_WORDS = { overridden: "overridden", skipped: "skipped", over_target: "over its target", picked: "picked", warned: "warned", messaged: "messaged" };
const CONSEQUENCES = {
  fixed: "Fixed during this task.", todo: "Left as a todo; it did not stop the task.", rejected: "Checked and turned down on evidence.",
  needs_review: "Waiting for a person to look at it.", held_back: "Not shown until verified with evidence.", applied: "This review lens was applied to the change.",
  skipped: "This review lens was skipped for the change.", deferred: "This review lens was deferred.", summarised: "Entries past the limit are folded into this line.",
};
const reviewWord = (d) => REVIEW_WORDS[d] ?? words(d);
const withNote = (text, e) => (e.note ? `${text} · ${t(e.note)}` : text);

/** The line of one review entry. */
export function entryLine(e) {
  const type = e.subject.type;
  const id = t(e.subject.id);
  const n = Number.isInteger(e.count) ? e.count : 0;
  if (e.domain === "review") {
    if (type === "lens") return `${reviewWord(e.decision)} the ${id} lens`;
    if (type === "finding") {
      const tests = list(e.changes).filter((c) => isObject(c) && c.test).length;
      const todos = list(e.changes).filter((c) => isObject(c) && c.todo).length;
      const parts = [[reviewWord(e.decision), id, t(e.note)].filter(Boolean).join(" ")];
      if (tests) parts.push(tests === 1 ? "test added" : `${tests} tests added`);
      if (todos) parts.push(todos === 1 ? "todo added" : `${todos} todos added`);
      if (e.severity) parts.push(t(e.severity));
      return parts.join(" · ");
    }
    if (e.decision === "rejected") return n === 1 ? `Rejected ${n} hypothesis` : `Rejected ${n} hypotheses`;
    if (e.decision === "held_back") return `Held back ${plural(n, "unverified finding")} (not shown until verified)`;
    if (e.audience === "admin") return `${n} more admin-only ${n === 1 ? "entry" : "entries"} not listed`;
    return `${n} more ${n === 1 ? "entry" : "entries"} not listed`;
  }
  if (e.domain === "ui" && type === "screen") {
    const rounds = Number.isInteger(e.rounds) ? e.rounds : 0;
    const how = e.decision === "fixed" ? `fixed in ${plural(rounds, "round")}` : e.decision === "todo" ? `open as todos after ${plural(rounds, "round")}`
      : rounds > 0 ? `checked over ${plural(rounds, "round")}` : "nothing to fix";
    return `Screen ${id}: ${how}`;
  }
  if (e.domain === "ui" && type === "router") return withNote(`${id} router: ${t(e.chosen) || "?"}`, e);
  if (e.domain === "sdlc" && type === "gate") return withNote(`Gate ${id}: ${GATE_WORDS[e.decision] ?? words(e.decision)}`, e);
  return withNote(`${t(e.domain)} · ${t(type)} ${id}: ${t(e.decision)}`, e);
}

/** The consequence sentence of a review entry. */
export function consequence(e) {
  const text = CONSEQUENCES[e.decision] ?? "";
  return e.surfaced_by === "verified_uncalibrated" && e.subject.type === "finding"
    ? text + " Shown because it was verified with evidence; this reviewer is not yet calibrated, so it could not block." : text;
}

const ratio = (n) => String(Math.round(n * 100) / 100);

/** "Before: …" or "After: …" over a list of probe facts. */
export function factsLine(label, facts) {
  const items = list(facts).filter(isObject);
  if (!items.length) return `${label}: no probe facts`;
  return `${label}: ` + items.map((f) => `${t(f.probe)}: ${f.fail ?? 0} FAIL` + (f.unknown > 0 ? `, ${f.unknown} UNKNOWN` : "") + (typeof f.min_ratio === "number" ? `, min ${ratio(f.min_ratio)}:1` : "")).join("; ");
}

// ---- links

const SHA = /^[0-9a-f]{7,40}$/;
const EVIDENCE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const SAFE_CHARS = /^[A-Za-z0-9_.@+\-/ ]{1,300}$/;
const REPO = /^https:\/\/[A-Za-z0-9.-]+\/[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;

/** Whether a path is a safe relative path. */
export function safeRelative(path) {
  if (!isText(path) || !SAFE_CHARS.test(path) || path.startsWith("/")) return false;
  return path.split("/").every((seg) => seg !== "" && seg !== "." && seg !== "..");
}

/** Whether a project root is a safe absolute path. */
export function safeRoot(root) {
  if (!isText(root)) return false;
  const rest = root.startsWith("/") ? root.slice(1) : /^[A-Za-z]:[\\/]/.test(root) ? root.slice(3) : null;
  if (rest === null || rest.length > 500 || !/^[A-Za-z0-9_.@+\-/\\ ]*$/.test(rest)) return false;
  return !rest.split(/[\\/]/).includes("..");
}

/** The links of an entry: `{kind, label, target}` with `target` null when it goes nowhere. */
export function entryLinks(e) {
  const links = [];
  for (const c of list(e.changes)) {
    if (!isObject(c)) continue;
    if (isText(c.commit)) links.push({ kind: "commit", label: `commit ${t(c.commit.slice(0, 12))}`, target: SHA.test(c.commit) ? `commit/${c.commit}` : null });
    for (const key of ["test", "file"]) if (isText(c[key])) links.push({ kind: key, label: t(c[key], 300), target: safeRelative(c[key]) ? `file/${c[key]}` : null });
    if (isText(c.todo)) links.push({ kind: "todo", label: `todo ${t(c.todo)}`, target: null });
  }
  for (const id of e.evidence_ids) links.push({ kind: "evidence", label: `evidence ${t(id)}`, target: EVIDENCE.test(id) ? `ledger/${id}` : null });
  return links;
}

/** Where a link's target leads: an address, "project-file:…", "#ledger-…", or null. */
export function resolveTarget(target, { repoUrl, root, ledgerIds }) {
  if (!target) return null;
  const repo = isText(repoUrl) && REPO.test(repoUrl) ? repoUrl : null;
  if (target.startsWith("commit/")) return repo ? `${repo}/commit/${target.slice(7)}` : null;
  if (target.startsWith("file/")) {
    const path = target.slice(5);
    if (safeRoot(root)) return `project-file:${path}`;
    return repo ? `${repo}/blob/HEAD/${path.split("/").map(encodeURIComponent).join("/")}` : null;
  }
  if (target.startsWith("ledger/")) {
    const id = target.slice(7);
    return ledgerIds.has(id) ? "#" + encodeURIComponent("ledger-" + id) : null;
  }
  return null;
}

// ---- ledger

const SOURCE_TEXTS = { finding: "evidence for a review finding", mechanical: "a mechanical check the review rested on", reverification: "a re-verification of a finding", record: "the review record itself" };

/** The ledger records that explain the evidence ids, in the order of the ids: `{id, lines}`. */
export function ledgerExplanations(records, evidenceIds) {
  const valid = list(records).filter((r) => isObject(r) && isText(r.id) && isText(r.kind) && isText(r.at) && isText(r.verdict))
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  const out = [];
  for (const id of [...new Set(evidenceIds)]) {
    let found = null;
    for (const r of valid) {
      if (r.id === id) {
        found = { record: r, source: "record" };
        break;
      }
      const finding = list(r.findings).find((f) => isObject(f) && list(f.evidence_refs).some((x) => isObject(x) && x.id === id));
      if (finding) {
        found = { record: r, source: "finding", finding, ref: list(finding.evidence_refs).find((x) => isObject(x) && x.id === id) };
        break;
      }
      if (texts(r.mechanical?.evidence_ids).includes(id)) {
        found = { record: r, source: "mechanical" };
        break;
      }
      const re = list(r.reverifications).find((v) => isObject(v) && texts(v.evidence_ids).includes(id));
      if (re) {
        found = { record: r, source: "reverification", finding: { id: re.finding_id } };
        break;
      }
    }
    if (!found) continue;
    const { record: r, source, finding, ref } = found;
    const lines = [`Ledger record ${t(r.id)} · ${words(r.kind)} · ${words(r.verdict)}`, `Evidence ${t(id)}: ${SOURCE_TEXTS[source]}`];
    if (finding?.id) {
      const title = finding.title_human ? t(finding.title_human, 160) : "";
      lines.push(`Finding ${t(finding.id)}` + (title ? `: ${title}` : "") + (finding.severity ? ` (${t(finding.severity)})` : ""));
    }
    if (ref) {
      const parts = [ref.level && `level ${t(ref.level)}`, t(ref.kind), ref.producer && `by ${t(ref.producer)}`, ref.counter && "counter-evidence"].filter(Boolean);
      if (parts.length) lines.push(parts.join(" · "));
    }
    const head = isText(r.head_commit) ? r.head_commit : isText(r.commit) ? r.commit : "";
    lines.push([`recorded ${t(r.at)}`, head && `at commit ${t(head.slice(0, 12))}`].filter(Boolean).join(" · "));
    out.push({ id, lines: lines.filter(Boolean) });
  }
  return out;
}

const IMAGE = /^data:image\/(?:png|jpeg|webp|gif);base64,[A-Za-z0-9+/=]+$/;

/** The screen entries' evidence ids grouped by run: `[run, ids]`. */
export function thumbnailGroups(entries) {
  const groups = new Map();
  for (const e of entries) {
    if (e.domain !== "ui" || e.subject.type !== "screen" || !isText(e.run) || !e.evidence_ids.length) continue;
    const ids = groups.get(e.run) ?? [];
    for (const id of e.evidence_ids) if (!ids.includes(id)) ids.push(id);
    groups.set(e.run, ids);
  }
  return [...groups];
}

/** The thumbnails of an answer that are images of the kinds shown: evidence id → data address. */
export function thumbnailMap(answer) {
  const map = {};
  for (const item of list(answer)) if (isObject(item) && isText(item.evidence_id) && isText(item.data_url) && IMAGE.test(item.data_url)) map[item.evidence_id] = item.data_url;
  return map;
}

export { visible as visibleEntries, reviewWord, words as codeWords };
