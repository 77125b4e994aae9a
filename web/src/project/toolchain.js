// The toolchain check's report as the panel reads it, and the words the panel shows for it.
import { answerValue } from "../bridge/answers.js";

const STATUS_LABELS = { ok: "Ready", missing: "Missing", wrong_version: "Wrong version" };

/** Most lines a tool's fix log keeps; the oldest go first. */
export const LOG_LINES = 200;

/** The report in `text` (the check's JSON text, or an object), or null when it is not one. */
export function readToolchainReport(text) {
  const value = answerValue(text);
  if (!value || typeof value !== "object" || !Array.isArray(value.checks)) return null;
  const words = (list) => (Array.isArray(list) ? list.filter((w) => typeof w === "string") : []);
  const checks = value.checks
    .filter((c) => c && typeof c === "object" && typeof c.name === "string")
    .map((c) => ({
      name: c.name,
      status: typeof c.status === "string" ? c.status : "missing",
      installed: typeof c.installed === "string" && c.installed ? c.installed : null,
      required: typeof c.required === "string" ? c.required : "any",
      explain: typeof c.explain === "string" ? c.explain : "",
      fix: Array.isArray(c.fix) ? c.fix.map(words).filter((argv) => argv.length > 0) : [],
      blocked_by: typeof c.blocked_by === "string" && c.blocked_by ? c.blocked_by : null,
    }));
  return { stack: words(value.stack), checks };
}

/** The sentence over the rows, with its tone. */
export function toolchainSummary(report) {
  const problems = report.checks.filter((c) => c.status !== "ok").length;
  if (problems === 0) return { text: "Everything this project needs is installed.", tone: "ok" };
  return { text: problems + " tool" + (problems === 1 ? " needs" : "s need") + " attention.", tone: "warn" };
}

/** "Detected: …" in the head, once a report exists. */
export function detectedLine(report, pending) {
  if (report.stack.length > 0) return "Detected: " + report.stack.join(" + ");
  return "Detected: " + (pending > 0 ? "not in this folder yet" : "no known stack");
}

/** The line above the check when task copies hold work not yet applied, or "" when none do. */
export function pendingLine(pending) {
  if (!(pending > 0)) return "";
  return pending + " task" + (pending === 1 ? "" : "s") + " with changes to apply: that work is not in this folder yet. Apply it below to check its tools.";
}

const BARE = /^[A-Za-z0-9@%+=:,./_-]+$/;

/** One argument as a shell would read it back: bare when it is safe, else single-quoted. */
export function shellWord(word) {
  return BARE.test(word) ? word : "'" + word.replaceAll("'", "'\\''") + "'";
}

/** The fix's commands as lines, numbered when there are several. */
export function commandLines(fix) {
  const lines = fix.map((argv) => argv.map(shellWord).join(" "));
  return lines.length > 1 ? lines.map((line, i) => i + 1 + ". " + line) : lines;
}

export const statusLabel = (status) => STATUS_LABELS[status] ?? status;

/** The version line of a row. */
export function versionLine(check) {
  const installed = check.installed ? "installed " + check.installed : "not installed";
  return installed + " · " + (check.required === "any" ? "any version" : "needs " + check.required);
}

/** The sentence after a fix: `code` is its exit code, or null when the call failed with `error`. */
export function fixResult(code, error, statusNow) {
  if (code === null) return "Fix could not run: " + error;
  if (code !== 0) return "Fix failed (exit " + code + ") — see the output above.";
  return statusNow === "ok" ? "Fixed — re-checked and ready." : "The fix ran, but the check still fails — see the explanation above.";
}

/** The fix states with `line` added to `tool`'s log, keeping the last lines. */
export function withLogLine(states, tool, line) {
  const was = states[tool] ?? { running: false, log: [], result: null };
  const log = was.log.length >= LOG_LINES ? [...was.log.slice(was.log.length - LOG_LINES + 1), line] : [...was.log, line];
  return { ...states, [tool]: { ...was, log } };
}
