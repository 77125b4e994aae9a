// The spec check's view as the Plan tab shows it: which spec to ask about, whether an answer is a
// view at all, and the words and documents its parts are drawn with. Every text comes from files
// the agent writes, so each is cleaned before it is shown.
import { cleanText } from "../flows/runSnapshot.js";

const ARRAYS = ["scorecard", "sections", "requirements", "competitors", "clarifications", "sources", "claims", "diagrams", "errors", "warnings"];
const FLOW = /(?:^|\/)\.nestrel\/flows\/(f-[a-z0-9-]+)\//i;
const DRIVE = /^[a-z]:\//i;

/** The spec the view is asked for: a flow id, or the project `SPEC.md` relative to the task folder; null for none. */
export function specTarget(specs, folder) {
  const base = String(folder ?? "").replaceAll("\\", "/").replace(/\/+$/, "");
  for (let i = specs.length - 1; i >= 0; i--) {
    const path = String(specs[i]?.path ?? "").replaceAll("\\", "/");
    const flow = FLOW.exec(path);
    if (flow) return flow[1];
    const name = path.slice(path.lastIndexOf("/") + 1);
    if (name.toLowerCase() !== "spec.md") continue;
    const absolute = path.startsWith("/") || DRIVE.test(path);
    if (!absolute) return path;
    const drive = DRIVE.test(path);
    const inside = drive ? path.toLowerCase().startsWith(base.toLowerCase() + "/") : path.startsWith(base + "/");
    if (base && inside) return path.slice(base.length + 1);
  }
  return null;
}

/** The view in `answer`, or null when it is not one. */
export function readSpecView(answer) {
  if (!answer || typeof answer !== "object" || answer.schema !== "vemra/spec-view@1" || typeof answer.state !== "string") return null;
  return ARRAYS.every((key) => Array.isArray(answer[key])) ? answer : null;
}

/** A text of the view, one line, no hidden characters, cut to `limit`. */
export const shown = (value, limit = 400) => cleanText(typeof value === "number" ? String(value) : value, limit);
/** A longer text (a requirement, an excerpt), cut further along. */
export const shownLong = (value) => shown(value, 4000);

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

/** The document of a diagram frame: the source text alone, escaped, under a policy that lets nothing run or load. */
export function diagramDocument(source) {
  const text = String(source ?? "").replace(/[&<>"]/g, (c) => ENTITIES[c]);
  return "<!doctype html><html><head><meta charset=\"utf-8\">"
    + "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\">"
    + "<style>body{margin:0;background:#0b0b0d;color:#d4d4d8;font:12px monospace}pre{margin:0;padding:10px;white-space:pre-wrap}</style>"
    + "</head><body><pre>" + text + "</pre></body></html>";
}

export const JOBS = [
  ["core_functional", "Core functional"], ["decision_discovery", "Decision & discovery"], ["assurance_risk", "Assurance & risk"],
  ["transition_coordination", "Transition & coordination"], ["learning_closure", "Learning & closure"], ["emotional_social", "Emotional & social"],
];
export const RISKS = [["value", "Value"], ["usability", "Usability"], ["feasibility", "Feasibility"], ["viability", "Viability"]];

/** "{n} evidenced · {n} inferred · {n} unknown" over the intent contract's elements. */
export function intentCounts(elements) {
  const count = (state) => elements.filter((e) => e?.state === state).length;
  return `${count("EVIDENCED")} evidenced · ${count("INFERRED")} inferred · ${count("UNKNOWN")} unknown`;
}

/** A readiness gap's note without the leading "{field} {title} is ". */
export function gapNote(gap) {
  const note = String(gap?.note ?? "");
  const lead = `${gap?.field ?? ""} ${gap?.title ?? ""} is `;
  return note.startsWith(lead) ? note.slice(lead.length) : note;
}

/** The spec board chip's tooltip, or "" without a verdict. */
export function boardTip(board) {
  if (!board?.verdict) return "";
  const n = typeof board.findings === "number" ? board.findings : 0;
  return `${board.verdict} · ${n} finding${n === 1 ? "" : "s"}`;
}
