// What the Council and Reviews screens work out from the answers.

/** The context of a follow-up: the last three answers, each question and synthesis; null before any. */
export function councilContext(answers) {
  const last = answers.slice(-3);
  if (!last.length) return null;
  return last.map((a) => `Q: ${a.question ?? ""}\nSynthesis: ${a.synthesis ?? ""}`).join("\n\n");
}

const PHRASE = /where the council disagreed/i;

/** The synthesis split at the first "where the council disagreed" into the body and the rest. */
export function splitSynthesis(text) {
  const s = String(text ?? "");
  const at = s.search(PHRASE);
  return at < 0 ? [s, ""] : [s.slice(0, at), s.slice(at)];
}

const ORDER = ["critical", "high", "medium", "low"];

/** Findings by severity, critical first; a severity outside the list sorts before them. */
export function sortFindings(findings) {
  const rank = (f) => ORDER.indexOf(String(f?.severity ?? "").toLowerCase());
  return (Array.isArray(findings) ? findings : []).map((f, i) => [f, i]).sort(([a, i], [b, j]) => rank(a) - rank(b) || i - j).map(([f]) => f);
}

export function findingQuestion(finding, text) {
  return `About this review finding (${finding.severity}, ${finding.file}:${finding.line}, ${finding.rule_or_adr}): ${finding.rationale}\n\nMy question: ${text}`;
}

/** The conclusion with its first underscore made a blank. */
export const conclusionWords = (conclusion) => String(conclusion ?? "").replace("_", " ");
