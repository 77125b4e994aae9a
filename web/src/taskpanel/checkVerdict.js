// What a task's checks add up to: the verdict, the verification banner, the sentence on top of the
// Checks tab, and how the agent's own claims stand against the checks.
import { answerValue } from "../bridge/answers.js";
import { gateState } from "../tasks/lanes.js";
import { BUILTIN_GATES } from "./checkGates.js";

const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The verdict of the checks that apply, from their states at the current change revision. */
export function valState(checks, entry, rev) {
  const state = (id) => gateState(entry.runs, id, rev);
  const counted = checks.filter((c) => !c.team || c.gate.blocking);
  const states = counted.map((c) => state(c.id));
  if (states.includes("fail")) return "failed";
  if (entry.busy || checks.some((c) => state(c.id) === "running")) return "running";
  if (!counted.length) return entry.checkedRev === rev ? "unproven" : "none";
  return states.every((s) => s === "pass") ? "validated" : "none";
}

/** Whether any result on the rows (not a running one) was made for an older revision. */
export function checksStale(runs, rev) {
  return Object.values(runs ?? {}).some((run) => run && run.state !== "running" && (run.rev ?? 0) !== rev);
}

// The quality rows' counts; the rows themselves come from the quality report, when there is one.
function qualityCounts(rows) {
  const counts = { passed: 0, failed: 0, notRun: 0, incomplete: 0, outOfDate: 0, failedLabels: [], notRunLabels: [] };
  for (const row of rows) {
    const failed = row.state === "findings" || row.state === "error" || (row.state === "stale" && row.findings > 0);
    if (row.state === "clean") counts.passed += 1;
    else if (failed) {
      counts.failed += 1;
      counts.failedLabels.push(row.label ?? row.kind);
    } else if (row.state === "not_run") {
      counts.notRun += 1;
      counts.notRunLabels.push(row.label ?? row.kind);
    } else if (row.state === "partial") counts.incomplete += 1;
    else if (row.state === "stale") counts.outOfDate += 1;
  }
  return counts;
}

/**
 * The verification of a task: `verification` (verified, failed or unverified), its text and its
 * banner. `quality` is the workspace's quality report, when there is one; `tests` the tests
 * check's result, when it has counts.
 */
export function verificationSummary({ attentionKind, valState: given, quality, tests }) {
  const val = attentionKind === "done" && given === "running" ? "none" : given;
  const q = qualityCounts(Array.isArray(quality?.rows) ? quality.rows : []);
  const verification = val === "failed" || q.failed ? "failed" : val === "validated" && !q.notRun && !q.incomplete && !q.outOfDate ? "verified" : "unverified";
  const notes = [q.notRun && plural(q.notRun, "check") + " not run", q.incomplete && q.incomplete + " incomplete", q.outOfDate && q.outOfDate + " out of date"].filter(Boolean);
  let text;
  if (verification === "verified") text = "verified";
  else if (verification === "failed") text = val !== "failed" ? plural(q.failed, "check") + " failed" : "checks failed";
  else if (val === "running") text = "running checks…";
  else text = `unverified (${notes.length ? notes.join(", ") : { none: "checks not run", unproven: "no check applies", running: "running checks…" }[val] ?? "checks not run"})`;
  let banner = null;
  if (verification === "verified") {
    const counted = tests && (tests.passed || tests.failed) ? tests.passed + tests.failed : 0;
    banner = "Verified — every check that applies passed" + (counted ? ` (${plural(counted, "test")})` : "");
  } else if (verification === "failed" && val !== "failed") {
    banner = `Not done — ${plural(q.failed, "check")} failed: ${q.failedLabels.join(", ")}`;
  } else if (verification === "failed") {
    banner = q.failed ? `Not done — a check failed, and ${q.failed} quality checks failed: ${q.failedLabels.join(", ")}` : "Not done — a check failed";
  } else if (notes.length) {
    banner = "Unverified — " + notes.join(", ") + (q.notRun ? ": " + q.notRunLabels.join(", ") : "");
  }
  const chip = quality ? qualityChip(verification, val, q, notes, quality) : null;
  return { verification, valState: val, text, shortText: verification === "unverified" && val !== "running" ? "unverified" : text, banner, notes, chip };
}

// The chip that sums up the checks and the quality ledger on a tile or a task's head.
function qualityChip(verification, val, q, notes, quality) {
  const title = qualityLine(quality);
  if (verification === "verified") return { label: "Verified", tone: "ok", title };
  if (verification === "failed") return { label: val !== "failed" ? `${plural(q.failed, "check")} failed — view` : "Checks failed — view", tone: "bad", title };
  const shortened = notes.map((n) => n.replace(/checks? not run$/, (m) => m.replace(/^checks? /, "")));
  return { label: `Unverified · ${shortened.length ? shortened.join(", ") : "checks not run"} — view`, tone: "muted", title };
}

const ROW_LABELS = { code_review: "Code review", adversarial: "Adversarial", security: "Security", plan_review: "Plan review", tests: "Tests", build: "Build" };
const STATE_WORDS = { not_run: "not run", stale: "stale", findings: "findings", error: "error", partial: "partial", clean: "clean" };
const SEVERITIES = ["critical", "high", "medium", "low"];

/** The label of a quality row's kind. */
export const qualityRowLabel = (kind) => ROW_LABELS[kind] ?? String(kind ?? "");

/** One line for a quality report: its overall word, then each row's state. */
export function qualityLine(quality) {
  const parts = (Array.isArray(quality?.rows) ? quality.rows : []).map((row) => {
    const label = qualityRowLabel(row.kind).toLowerCase();
    const counts = row.counts ?? {};
    if (row.state === "findings") {
      const severities = SEVERITIES.filter((s) => counts[s] > 0).map((s) => `${counts[s]} ${s}`);
      return `${label} ${counts.open ?? 0} open` + (severities.length ? ` (${severities.join(", ")})` : "");
    }
    if (row.kind === "adversarial" && row.state !== "not_run") return `adversarial ${counts.refuted ?? 0} refuted / ${counts.stands ?? 0} stand`;
    return `${label} ${STATE_WORDS[row.state] ?? row.state}`;
  });
  return `quality: ${quality?.overall ?? ""} — ${parts.join(" · ")}`;
}

/**
 * A quality report as `quality_report` answers it (its JSON text), or null when it is none: it must
 * parse, name its schema and carry a list of rows.
 */
export function readQualityReport(answer) {
  const value = answerValue(answer);
  return value && value.schema === "vemra.quality.v1" && Array.isArray(value.rows) ? value : null;
}

/** The sentence on top of the Checks tab. */
export function summarySentence({ summary, claims, valState: val, stale, storedVerdict, hasRuns, exitCode }) {
  if (summary.banner) {
    const unproven = claims.filter((c) => c.verdict !== "backed").length;
    if (summary.verification === "verified" && unproven) return `${summary.banner}; ${unproven} of the agent's claims not proven by a check`;
    return summary.banner;
  }
  if (val === "running") return "Running checks…";
  if (val === "unproven") return "Unverified — no check applies to this project yet (add a test command or serve settings below)";
  if (stale) return "Unverified — the agent changed code after these checks ran; they run again when it finishes";
  if (!hasRuns && storedVerdict === "validated") return "Verified earlier — run again to see the details";
  if (!hasRuns && storedVerdict === "failed") return "Failed earlier — run again to see the details";
  if (typeof exitCode === "number" && exitCode !== 0) return "Unverified — the agent did not finish cleanly; run the checks yourself";
  return "Unverified — checks run on their own when the agent finishes a change";
}

// The agent's claims, topic by topic, in the order they are tested.
const TOPICS = [
  ["build", /\bbuild (?:passes|succeeds|is green|works)\b|\btype-?checks?\b|\btsc (?:passes|is clean)\b|\blint(?:s|ing)? (?:passes|clean)\b|\beslint\b/i],
  ["functional", /\breturn(?:s|ed)? (?:a )?200\b|\broutes? (?:work|respond)\b|\bend-to-end\b|\be2e (?:pass(?:es)?|green)\b|\bcurl\b|\bbehaves? (?:sensibly|correctly)\b|\bworks? (?:as expected|correctly|end to end)\b/i],
  ["visual", /\bscreenshots?\b|\brenders? (?:correctly|fine|properly)\b|\blooks? (?:right|good|correct)\b|\bvisually\b/i],
  ["tests", /\btests? (?:all )?(?:pass|passes|passing|are green|green)\b|\ball tests\b|\b\d+ (?:tests )?passed\b/i],
  ["reviewed", /\breviewed (?:the|all|my|this) (?:code|changes?|diff)\b|\bcode review (?:passed|is clean|found no)\b|\breview (?:passed|is clean|came back clean)\b/i],
  ["secure", /\bno (?:security )?(?:issues|vulnerability|vulnerabilities|secrets) (?:found|in)\b|\bno security issues\b|\bsecurity (?:scan|checks?) (?:is |are )?(?:clean|pass(?:es|ed)?)\b|\bis secure\b/i],
];
export const TOPIC_LABELS = { tests: "tests", build: "build / lint", functional: "works end-to-end", visual: "looks right", reviewed: "code reviewed", secure: "secure" };
// Which checks contradict a topic when they fail, and which back it when they pass.
const EVIDENCE = {
  tests: [["tests"], ["tests"]],
  functional: [["functional", "web-smoke"], ["functional"]],
  visual: [["visual", "web-smoke"], ["visual"]],
  reviewed: [["review"], ["review"]],
  secure: [["security"], ["security"]],
  build: [[], []],
};
const FIX_PHRASE = /\b(?:fix|fixed|fixes|resolved|repaired|addressed|corrected)\b.*?(?=,|;|:|—|–|\s-\s|\band\b|$)/gi;
const DENIAL = /\b(?:not|never|cannot|unable)\b|n't/i;
const FAIL_COUNT = /\b[1-9]\d*\s+(?:tests?\s+)?(?:fail|fails|failed|failing)\b|\bstill (?:fails|failing)\b/i;

/** The text the claims are read from: the final reply, else the last assistant item. */
export function claimText(chat) {
  if (chat?.reply) return chat.reply.raw || chat.reply.text || "";
  const items = chat?.items ?? [];
  for (let i = items.length - 1; i >= 0; i--) if (items[i].kind === "assistant") return items[i].raw || items[i].text || "";
  return "";
}

const RANK = { backed: 0, unverified: 1, contradicted: 2 };

/**
 * The agent's claims, one per sentence that claims something: the sentence, its topics with their
 * verdicts, and the sentence's verdict (its worst topic). `states` maps a check id to its state.
 */
export function evaluateClaims(text, states) {
  const sentences = String(text ?? "").split(/(?<=[.!?])\s+|\r?\n/).map((s) => s.trim()).filter(Boolean);
  const seen = new Set();
  const claims = [];
  for (const sentence of sentences) {
    if (sentence.endsWith("?")) continue;
    const rest = sentence.replace(FIX_PHRASE, "");
    if (DENIAL.test(rest) || FAIL_COUNT.test(rest)) continue;
    const topics = [];
    for (const [topic, pattern] of TOPICS) {
      if (seen.has(topic) || !pattern.test(rest)) continue;
      seen.add(topic);
      const [against, for_] = EVIDENCE[topic];
      const verdict = against.some((id) => states[id] === "fail") ? "contradicted" : for_.some((id) => states[id] === "pass") ? "backed" : "unverified";
      topics.push({ topic, verdict });
    }
    if (!topics.length) continue;
    const verdict = topics.reduce((worst, t) => (RANK[t.verdict] > RANK[worst] ? t.verdict : worst), "backed");
    claims.push({ sentence, topics, verdict });
  }
  return claims;
}

/** The states the claims are weighed against: the checks at this revision, and the quality rows. */
export function claimStates(runs, rev, quality) {
  const states = {};
  for (const id of ["tests", "functional", "visual", "web-smoke"]) states[id] = gateState(runs, id, rev);
  if (runs?.tests?.needsCommand && states.tests === "fail") states.tests = "empty";
  const row = (kind) => (Array.isArray(quality?.rows) ? quality.rows.find((r) => r.kind === kind) : null);
  const rowState = (r) => (r?.state === "clean" ? "pass" : r?.state === "findings" ? "fail" : "empty");
  states.review = rowState(row("code_review"));
  states.security = rowState(row("security"));
  return states;
}

/** A check's evidence id: "E-" and its title in capitals, dashed, at most 16 characters. */
export function evidenceId(title) {
  const dashed = String(title ?? "").toUpperCase().replace(/[^A-Z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  const cut = dashed.slice(0, 16).replace(/-+$/, "");
  return "E-" + (cut || "CHECK");
}

/**
 * The names of the checks that failed at the change revision `rev`: the runs that failed, by their
 * label, then the quality rows with findings or errors. A verdict of failed with none of them
 * recorded here (another window's, or an earlier one) still names the checks as a whole.
 */
export function failedCheckNames(runs, rev, quality, verdict) {
  const labels = new Map(BUILTIN_GATES.map((g) => [g.id, g.label]));
  const names = Object.entries(runs ?? {})
    .filter(([id]) => gateState(runs, id, rev) === "fail")
    .map(([id, run]) => run?.label || labels.get(id) || id);
  names.push(...qualityCounts(Array.isArray(quality?.rows) ? quality.rows : []).failedLabels);
  if (!names.length && verdict === "failed") names.push("the task's checks");
  return names;
}
