// The quality ledger as the Checks tab shows it: each row's words, the note after a run, the hints
// for scanners that did not run, the message that asks the agent to fix security findings, and the
// failures, message and next step of the auto-fix loop.
import {
  AUTO_FIX_FINDINGS_LINE, AUTO_FIX_RULES, CODE_FINDINGS_INSTRUCTIONS, DEPENDENCY_ADVISORY, autoFixHead, findingLine, securityFixHead,
} from "../task/cards/fixRequestTexts.js";
import { redactSecrets } from "../tasks/redact.js";
import { qualityRowLabel } from "./checkVerdict.js";

const STATE_WORDS = { not_run: "not run", stale: "stale", findings: "findings", error: "error", partial: "partial", clean: "clean" };
const STATE_ICONS = { not_run: "empty", stale: "ran", findings: "fail", error: "fail", partial: "ran", clean: "pass" };
const SEVERITIES = ["critical", "high", "medium", "low"];
const MANUAL = {
  code_review: "manual — press Run to review the change (a metered model call; it does not run on its own)",
  adversarial: "manual — press Run to challenge the open findings (a metered model call; it does not run on its own)",
};
/** The rows a Quality section runs itself, each with a Run button. */
export const RUNNABLE = new Set(["code_review", "adversarial", "security"]);
/** How many lines of an install under way the hint keeps. */
export const INSTALL_LINES = 21;
export const MAX_AUTO_FIX_ATTEMPTS = 3;

const blankRow = (kind) => ({ kind, state: "not_run", not_run_reason: "", models: [], tools: [], findings: [], counts: {} });
/** What the section shows before the ledger has been read. */
export const NO_LEDGER_ROWS = Object.freeze(["code_review", "adversarial", "security"].map(blankRow));

export const stateWord = (state) => STATE_WORDS[state] ?? String(state ?? "");
export const stateIcon = (state) => STATE_ICONS[state] ?? "empty";

const list = (value) => (Array.isArray(value) ? value : []);
const words = (text) => String(text ?? "").replaceAll("_", " ");

function severityList(counts) {
  const found = SEVERITIES.filter((s) => counts[s] > 0).map((s) => `${counts[s]} ${s}`);
  return found.length ? ` (${found.join(", ")})` : "";
}

/** The words after a row's state: why it did not run, or what it found. */
export function rowDetail(row) {
  const counts = row.counts ?? {};
  if (row.state === "not_run") return row.not_run_reason ? words(row.not_run_reason) : MANUAL[row.kind] ?? "";
  if (row.kind === "adversarial") return `${counts.refuted ?? 0} refuted · ${counts.stands ?? 0} stands`;
  const parts = [];
  if (counts.open > 0) parts.push(`${counts.open} open${severityList(counts)}`);
  if (counts.fixed > 0) parts.push(`${counts.fixed} fixed`);
  if (counts.refuted > 0) parts.push(`${counts.refuted} refuted`);
  if (counts.accepted_risk > 0) parts.push(`${counts.accepted_risk} accepted risk`);
  for (const tool of list(row.tools)) if (!tool.ran) parts.push(`${tool.name} not run`);
  return parts.length ? parts.join(" · ") : "no findings";
}

/** What did the row's work: its models, else its tools. */
export function rowEngines(row) {
  const models = list(row.models);
  if (models.length) return models.map((m) => `${m.alias} (${m.model_id})`).join(", ");
  return list(row.tools).map((t) => {
    if (t.ran) return `${t.name} ${t.version ?? ""}`.trim();
    return t.not_run_reason === "not_installed" ? `${t.name} not installed` : `${t.name} not run`;
  }).join(" · ");
}

/** The rows to show: the summary's, or the three manual ones while there is none. */
export const ledgerRows = (summary) => (summary && Array.isArray(summary.rows) ? summary.rows : NO_LEDGER_ROWS);

const kindLabel = (kind) => (kind === "all" ? "All checks" : qualityRowLabel(kind));

/** The note after a run of `kind`: `{text, ok}`, from the summary it answered or the error it failed with. */
export function outcomeNote(kind, summary, error) {
  const label = kindLabel(kind);
  if (error !== undefined || !summary) {
    const text = String(error ?? "").replace(/^Error: /, "");
    return { text: `${label} could not run: ${text || "no summary came back"}`, ok: false };
  }
  const run = summary.run;
  if (run && run.complete === false) {
    const missing = [...list(run.not_run).map((n) => `${words(n)} did not run`), ...list(run.errors).map((n) => `${n} errored`)];
    return { text: `${label} ran — incomplete: ${missing.join(", ")}`, ok: false };
  }
  let text = `${label} ran`;
  if (kind !== "all") {
    const row = list(summary.rows).find((r) => r.kind === kind);
    if (row) text += ` — ${stateWord(row.state)} · ${rowDetail(row)}`;
  }
  const notes = list(run?.notes);
  if (notes.length) text += " — " + notes.join("; ");
  return { text, ok: true };
}

/** A finding's place: "<file>:<line>", "<file>", or "plan". */
export function findingPlace(finding) {
  if (!finding.file) return "plan";
  return finding.line ? `${finding.file}:${finding.line}` : finding.file;
}

/** The tools of the Security row that did not run and that the agent's tooling says how to install. */
export const missingScanners = (row) => list(row?.tools).filter((t) => !t.ran && t.install_hint);

/**
 * The hint of one missing scanner: its text, tone and whether Install and Skip are offered. Installs
 * happen only when the user asks for them, once per scanner; its decision is kept after that.
 */
export function scannerHint(tool, { decision, lines, inflight }) {
  if (inflight) {
    const last = lines?.length ? " — " + lines[lines.length - 1] : "";
    return { text: `${tool.name}: Vemra is installing it (per user, no admin)${last}`, tone: "running", offer: false };
  }
  if (decision?.state === "installed") {
    return { text: `${tool.name}${decision.version ? " " + decision.version : ""} installed by Vemra ✓ — Security runs again with it`, tone: "ok", offer: false };
  }
  if (decision?.state === "skipped") {
    return { text: `skipped: ${decision.reason} — to enable it later, run \`${decision.enable}\`, then run Security again`, tone: "muted", offer: false };
  }
  return { text: `${tool.name} is not installed — ${tool.install_hint}`, tone: "warn", offer: true };
}

// The commands the back end's per-user install tries, in order, so the user sees what will run
// before saying yes.
const INSTALL_COMMANDS = {
  gitleaks: ["brew install gitleaks"],
  semgrep: ["pipx install semgrep", "python3 -m pip install --user semgrep"],
  "pip-audit": ["pipx install pip-audit", "python3 -m pip install --user pip-audit"],
};

/** What an install of `tool` runs: the commands tried one after another, or none when Vemra does not install it. */
export const installCommands = (tool) => INSTALL_COMMANDS[tool] ?? [];

const AUDIT = /audit/i;
const findingText = (f) => findingLine({ severity: f.severity, tool: f.tool, place: findingPlace(f), rule: f.rule, message: f.message });

/** The message asking the agent to fix these security findings. */
export function securityFixPrompt(findings) {
  const lines = [securityFixHead(findings.length), ...findings.map(findingText), ""];
  if (findings.some((f) => AUDIT.test(f.tool ?? ""))) lines.push(...DEPENDENCY_ADVISORY);
  lines.push(...CODE_FINDINGS_INSTRUCTIONS);
  return redactSecrets(lines.join("\n"));
}

/** Why the Fix buttons cannot send now, or "" when they can. */
export function fixBlocked(task) {
  const chat = task.chat ?? {};
  if ((task.exitCode !== null && task.exitCode !== undefined) || task.status === "paused") return "The task isn't running — send it a message or resume it, then Fix";
  if (!chat.idle) return "The agent is busy — Fix when its turn ends";
  return "";
}

/** The judged result of each finding of a re-scan: `{id: {state, reason}}`. */
export function judgeRescan(ids, findingsById, summary, error) {
  const out = {};
  const security = list(summary?.rows).find((r) => r.kind === "security");
  const failure = error !== undefined ? String(error || "no summary") : !summary || !list(summary.rows).length ? "the scan returned no results" : "";
  for (const id of ids) {
    if (failure) {
      out[id] = { state: "failed", reason: `the re-scan failed: ${failure}` };
    } else if (id.startsWith("tool:")) {
      const name = id.slice(5);
      out[id] = list(security?.tools).some((t) => t.name === name && t.ran) ? { state: "done", reason: "" } : { state: "failed", reason: `${name} is still not installed` };
    } else {
      const still = list(security?.findings).some((f) => f.id === id && (f.outcome ?? "open") === "open");
      const tool = findingsById[id]?.tool || "the scanner";
      out[id] = still ? { state: "failed", reason: `${tool} still reports it after the agent's fix` } : { state: "done", reason: "" };
    }
  }
  return out;
}

// ---- auto-fix

const GATE_OUTPUT_CHARS = 1500;

/**
 * The failures of the current change that the auto-fix loop works on: blocking gates (the visual
 * check aside) that failed for this revision, and the open serious findings of this revision's scan.
 * Check output goes to the agent masked, since a test may print a secret it read.
 */
export function autoFixFailures(checks, runs, rev, scan) {
  const failures = [];
  for (const check of checks) {
    const gate = check.gate ?? {};
    if (!gate.blocking || check.id === "visual") continue;
    const run = runs[check.id];
    if (!run || run.rev !== rev || run.state !== "fail") continue;
    const head = `$ ${run.cmd || gate.command || check.id} → ` + (typeof run.code === "number" ? `exit ${run.code}` : "failed");
    const text = String(run.reason || run.out || "").trim().slice(-GATE_OUTPUT_CHARS);
    failures.push({ id: "gate:" + check.id, kind: "gate", label: gate.label ?? check.label ?? check.id, detail: redactSecrets(head + "\n" + text), tool: "" });
  }
  for (const row of list(scan?.rows)) {
    const serious = row.kind === "security" ? ["critical", "high", "medium"] : row.kind === "code_review" ? ["critical", "high"] : null;
    if (!serious) continue;
    for (const f of list(row.findings)) {
      if ((f.outcome ?? "open") !== "open" || !serious.includes(f.severity)) continue;
      const detail = findingText(f).slice(2);
      failures.push({ id: "finding:" + f.id, kind: "finding", label: row.kind === "security" ? "security finding" : "code review finding", detail: redactSecrets(detail), tool: f.tool ?? "" });
    }
  }
  return failures;
}

/** The auto-fix message of attempt `n` for these failures. */
export function autoFixPrompt(attempt, failures) {
  const gates = failures.filter((f) => f.kind === "gate");
  const findings = failures.filter((f) => f.kind === "finding");
  const lines = [autoFixHead(attempt, MAX_AUTO_FIX_ATTEMPTS, failures.length)];
  for (const g of gates) lines.push(`- ${g.label}:`, g.detail);
  if (findings.length) lines.push("", AUTO_FIX_FINDINGS_LINE, ...findings.map((f) => "- " + f.detail));
  if (findings.some((f) => AUDIT.test(f.tool))) lines.push("", ...DEPENDENCY_ADVISORY);
  lines.push("", ...AUTO_FIX_RULES);
  return redactSecrets(lines.join("\n"));
}

export const IDLE_AUTO_FIX = Object.freeze({ attempt: 0, status: "idle", sentTurn: 0, last: [], failing: [], reason: "" });

/**
 * The loop's next step: `{do: "wait"}`, `{do: "send", attempt}`, or `{do: "set", state}`. At most
 * three attempts; an attempt that leaves the same failures stops it.
 */
export function autoFixStep(state, { settled, turns, failures }) {
  const s = state ?? IDLE_AUTO_FIX;
  if (!settled || (s.status === "fixing" && !(turns > s.sentTurn))) return { do: "wait" };
  if (failures.length) {
    if (s.status === "stopped") return { do: "wait" };
    if (s.status !== "fixing") return { do: "send", attempt: 1 };
    const last = new Set(s.last ?? []);
    if (failures.every((f) => last.has(f.id))) return { do: "set", state: { ...s, status: "stopped", reason: `no progress after attempt ${s.attempt}`, failing: failures.map((f) => f.label) } };
    if (s.attempt >= MAX_AUTO_FIX_ATTEMPTS) return { do: "set", state: { ...s, status: "stopped", reason: `after ${MAX_AUTO_FIX_ATTEMPTS} attempts`, failing: failures.map((f) => f.label) } };
    return { do: "send", attempt: s.attempt + 1 };
  }
  if (s.status === "fixing") return { do: "set", state: { ...s, status: "fixed" } };
  if (s.status === "stopped") return { do: "set", state: { ...IDLE_AUTO_FIX } };
  return { do: "wait" };
}

/** The auto-fix line of the Quality section, or "" when there is nothing to say. */
export function autoFixLine(state) {
  const s = state ?? IDLE_AUTO_FIX;
  const labels = (s.failing ?? []).join(", ");
  if (s.status === "fixing") return `Auto-fix attempt ${s.attempt}/${MAX_AUTO_FIX_ATTEMPTS} — the agent is fixing: ${labels}`;
  if (s.status === "stopped") return `Auto-fix stopped: ${s.reason} — still failing: ${labels}.`;
  if (s.status === "fixed") return `Auto-fix: every failing check passes now (${s.attempt} attempt${s.attempt === 1 ? "" : "s"})`;
  return "";
}
