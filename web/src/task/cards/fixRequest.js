// Reads back a message that the checks screens sent the agent to fix something, so the transcript can
// show it as a card instead of a wall of text. Only the exact shapes those writers produce count.
import {
  AUTO_FIX_FINDINGS_LINE, AUTO_FIX_RULES, CODE_FINDINGS_INSTRUCTIONS, DEPENDENCY_ADVISORY,
} from "./fixRequestTexts.js";

const AUTO_FIX_HEAD = /^Vemra Checks auto-fix attempt (\d+)\/(\d+): (?:this check fails|these \d+ checks fail) on your last change\.$/;
const SECURITY_HEAD = /^Fix (?:this security finding|these \d+ security findings) from Vemra Checks:$/;
const SCANNER_INSTALL = /^Install (.+?) on this machine so Vemra's security checks can run it: (.+)\. Then confirm with `(.+?) --version`\. Do not change any project files\.$/s;
const FINDING = /^- \[([^\]]+)\] (.+?) · (.+?) · (.+)$/;
const PLACE_LINE = /^(.*):(\d+)$/;
const GATE_LABEL = /^- (.+):$/;

const endsWith = (lines, block) => lines.length >= block.length && block.every((line, i) => lines[lines.length - block.length + i] === line);

/** A finding line, or null when the line is not one. */
export function parseFinding(line) {
  const m = FINDING.exec(line);
  if (!m) return null;
  const colon = m[4].indexOf(": ");
  if (colon <= 0) return null;
  const subject = m[4].slice(0, colon);
  const message = m[4].slice(colon + 2);
  const place = PLACE_LINE.exec(m[3]);
  const finding = { severity: m[1].toLowerCase(), tool: m[2], file: place ? place[1] : m[3], subject, title: message };
  if (place) finding.line = Number(place[2]);
  if (message.startsWith(subject + " ")) {
    const rest = message.slice(subject.length + 1);
    const split = rest.indexOf(": ");
    if (split >= 1 && split <= 48) {
      finding.range = rest.slice(0, split);
      finding.title = rest.slice(split + 2);
    }
  }
  return finding;
}

/** Findings from lines; a line that is not a finding continues the last one, or goes to `loose`. */
function readFindings(lines, loose) {
  const findings = [];
  for (const line of lines) {
    const finding = parseFinding(line);
    if (finding) findings.push(finding);
    else if (findings.length) findings[findings.length - 1].title += "\n" + line;
    else if (line.trim()) loose.push(line);
  }
  for (const f of findings) f.title = f.title.trimEnd();
  return findings;
}

const findingChecks = (findings) => [
  ...(findings.some((f) => f.tool !== "scanner") ? ["Security"] : []),
  ...(findings.some((f) => f.tool === "scanner") ? ["Code review"] : []),
];

function parseAutoFix(lines) {
  const head = AUTO_FIX_HEAD.exec(lines[0]);
  if (!head || !endsWith(lines, AUTO_FIX_RULES) || lines[lines.length - AUTO_FIX_RULES.length - 1] !== "") return null;
  let body = lines.slice(1, lines.length - AUTO_FIX_RULES.length - 1);
  let advisory = [];
  if (endsWith(body, DEPENDENCY_ADVISORY)) {
    advisory = DEPENDENCY_ADVISORY;
    body = body.slice(0, body.length - DEPENDENCY_ADVISORY.length);
    if (body[body.length - 1] === "") body = body.slice(0, -1);
  }
  const split = body.lastIndexOf(AUTO_FIX_FINDINGS_LINE);
  const before = split < 0 ? body : body.slice(0, split);
  const loose = [];
  const gates = [];
  for (let i = 0; i < before.length; i++) {
    const label = GATE_LABEL.exec(before[i]);
    if (label && before[i + 1]?.startsWith("$ ")) {
      gates.push({ label: label[1], command: before[i + 1].slice(2), output: [] });
      i++;
    } else if (gates.length) gates[gates.length - 1].output.push(before[i]);
    else if (before[i].trim()) loose.push(before[i]);
  }
  const findings = split < 0 ? [] : readFindings(body.slice(split + 1), loose);
  return {
    form: "auto-fix",
    title: `Auto-fix · attempt ${head[1]}/${head[2]}`,
    checks: [...new Set(gates.map((g) => g.label)), ...findingChecks(findings)],
    gates: gates.map((g) => ({ ...g, output: g.output.join("\n").trim() })),
    findings,
    guidance: [...(split < 0 ? [] : ["Fix the code at the reported line."]), ...advisory, ...loose],
    rulesTitle: "Rules for this fix",
    rules: AUTO_FIX_RULES.slice(1).map((rule) => rule.replace(/^- /, "")),
  };
}

function parseSecurityFix(lines) {
  if (!SECURITY_HEAD.test(lines[0]) || !endsWith(lines, CODE_FINDINGS_INSTRUCTIONS)) return null;
  let end = lines.length - CODE_FINDINGS_INSTRUCTIONS.length;
  let advisory = [];
  if (endsWith(lines.slice(0, end), DEPENDENCY_ADVISORY)) {
    advisory = DEPENDENCY_ADVISORY;
    end -= DEPENDENCY_ADVISORY.length;
  }
  if (end < 2 || lines[end - 1] !== "") return null;
  const loose = [];
  const findings = readFindings(lines.slice(1, end - 1), loose);
  return {
    form: "security", title: "Fix request", checks: ["Security"], gates: [], findings,
    guidance: [...advisory, ...loose], rulesTitle: "Instructions", rules: CODE_FINDINGS_INSTRUCTIONS,
  };
}

function parseScannerInstall(text) {
  const m = SCANNER_INSTALL.exec(text);
  if (!m || m[1] !== m[3]) return null;
  return {
    form: "install", title: "Fix request", checks: ["Security"], gates: [], findings: [], guidance: [],
    install: { tool: m[1], command: m[2] },
    rulesTitle: "Instructions", rules: [`Then confirm with \`${m[1]} --version\`.`, "Do not change any project files."],
  };
}

/**
 * The fix request a user message holds, or null for an ordinary message.
 * @returns {null | {form: string, title: string, checks: string[], gates: object[], findings: object[],
 *   guidance: string[], rulesTitle: string, rules: string[], install?: {tool: string, command: string}, text: string}}
 */
export function parseFixRequest(text) {
  if (typeof text !== "string" || !text.slice(0, 200).includes("Vemra")) return null;
  const normal = text.replace(/\r\n/g, "\n").trimEnd();
  const lines = normal.split("\n");
  const found = parseAutoFix(lines) ?? parseSecurityFix(lines) ?? parseScannerInstall(normal);
  return found && { ...found, text };
}

const SEVERITY_RANK = { critical: 0, high: 1, medium: 2, low: 3 };
const rank = (severity) => SEVERITY_RANK[severity] ?? 4;

/** Findings grouped by where they come from, groups in order of first sight, worst first within. */
export function groupFindings(findings) {
  const groups = new Map();
  for (const f of findings) {
    const source = (f.tool === "scanner" ? "code review" : f.tool) + " · " + f.file;
    if (!groups.has(source)) groups.set(source, []);
    groups.get(source).push(f);
  }
  return [...groups].map(([source, list]) => ({ source, findings: [...list].sort((a, b) => rank(a.severity) - rank(b.severity)) }));
}

/** The first `limit` findings over the groups in their order, still grouped. */
export function capGroups(groups, limit) {
  const out = [];
  let left = limit;
  for (const g of groups) {
    if (left <= 0) break;
    out.push({ ...g, findings: g.findings.slice(0, left) });
    left -= g.findings.length;
  }
  return out;
}
