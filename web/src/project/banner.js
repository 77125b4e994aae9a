// The project banner's texts: the summary line, the code-map badge, the orientation brief that the
// home composer puts before a first prompt, and the per-project "Index docs" and "Code map" choices,
// which the back end keeps (and refuses an upload without).
import { pageStorage, readItem, removeItem } from "../shell/storage.js";
import { parseRecord } from "../tasks/projects.js";

const INDEX_DOCS_KEY = "nestrel.indexDocs.";
const UPLOAD_CODE_KEY = "nestrel.uploadCode.";
const FIRST_LANGS = 3;


const languages = (analysis) => (Array.isArray(analysis?.languages) ? analysis.languages : []);
const list = (value) => (Array.isArray(value) ? value : []);

function langWords(analysis, empty) {
  const names = languages(analysis).slice(0, FIRST_LANGS).map((l) => l.name);
  return names.length ? names.join("/") : empty;
}

export function summaryLine(analysis, status) {
  const frameworks = list(analysis.frameworks);
  const langs = langWords(analysis, "code") + (frameworks.length ? ` (${frameworks[0]})` : "");
  const map = status?.indexed ? `code map: ${formatCount(status.symbols)} symbols` : "code map: not built yet";
  return [analysis.kind === "new" ? "new project" : "taking over", langs, `${analysis.source_files ?? 0} files`, map].join(" · ");
}

export function formatCount(n) {
  return Number(n ?? 0).toLocaleString();
}

/** The badge of the code map, first match wins; null while nothing is known. */
export function badgeState({ analysis, status, indexing, indexError }) {
  if (indexing) return "indexing";
  const noSource = !(analysis?.source_files > 0);
  if (noSource && status?.indexed && status.docs > 0) return "docs-indexed";
  if (noSource && !status?.indexed) return String(indexError ?? "").startsWith("docs") ? "failed" : "docs";
  if (indexError) return "failed";
  if (status) return status.indexed ? "on" : "off";
  return null;
}

/**
 * Whether the code map should be built now, without the user asking: a build uploads the project's
 * source files, so a project with any is built only once the user said yes to that for it.
 */
export function wantsAutoBuild({ analysis, status, indexDocs, uploadCode, built, slug }) {
  if (!analysis || !status || status.indexed || built.has(slug)) return false;
  if (analysis.source_files > 0) return uploadCode === "on";
  return Boolean(indexDocs) && list(analysis.docs).length > 0;
}

/** Whether pressing "Build code map" must ask first: the project has code and no yes for sending it. */
export function needsCodeConsent(analysis, uploadCode) {
  return analysis?.source_files > 0 && uploadCode !== "on";
}

/** The notice of a build's answer, and how many docs it indexed. */
export function buildOutcome(answer) {
  const value = parseRecord(answer);
  const notice = String(value?.code?.notice ?? value?.notice ?? "").trim();
  const docs = typeof value?.docs?.docs === "number" ? value.docs.docs : null;
  return { notice, docs };
}

/** A back-end answer ("yes", "no", null) as the banner's choice: "on", "off", or null when not asked yet. */
export function choiceOf(answer) {
  return answer === "yes" ? "on" : answer === "no" ? "off" : null;
}

/** The answer to send for a choice. */
export const answerOf = (on) => (on ? "yes" : "no");

/** An answer the page kept itself before the back end kept them: "yes", "no" or null. */
function pageAnswer(storage, key) {
  const value = readItem(storage, key);
  return value === "on" ? "yes" : value === "off" ? "no" : null;
}

/**
 * The project's upload answers ({code, docs}, each "yes", "no" or null), read from the back end. An
 * answer this page kept in its own storage before is handed to the back end once, where the back end
 * has none, and then forgotten here.
 */
export async function readUploadConsent(api, folder, slug, storage = pageStorage()) {
  let consent = await api.uploadConsent(folder);
  const kept = { code: pageAnswer(storage, UPLOAD_CODE_KEY + slug), docs: pageAnswer(storage, INDEX_DOCS_KEY + slug) };
  if (kept.code === null && kept.docs === null) return consent;
  const change = {};
  if (consent.code === null && kept.code !== null) change.code = kept.code;
  if (consent.docs === null && kept.docs !== null) change.docs = kept.docs;
  if (Object.keys(change).length) consent = await api.setUploadConsent(folder, change);
  removeItem(storage, UPLOAD_CODE_KEY + slug);
  removeItem(storage, INDEX_DOCS_KEY + slug);
  return consent;
}

/** The orientation brief put before the first prompt of a task in the project. */
export function projectOrientation(analysis, status) {
  if (!analysis) return "";
  const docs = list(analysis.docs);
  const specs = docs.filter((d) => d.spec).map((d) => d.path);
  const others = docs.filter((d) => !d.spec).map((d) => d.path).slice(0, 6);
  const frameworks = list(analysis.frameworks);
  const entries = list(analysis.entry_points);
  const layout = list(analysis.layout).slice(0, 8).map((l) => l.name);
  const langs = langWords(analysis, docs.length ? "docs-only" : "empty");
  const parts = [
    `Project orientation — ${analysis.kind} ${langs}${frameworks.length ? ` (${frameworks.join(", ")})` : ""} project, ${analysis.source_files ?? 0} source files.`,
    analysis.summary ? `About: ${analysis.summary}` : "",
    specs.length ? `Specification docs (READ THESE FIRST — they define the project and are not in the code graph): ${specs.join(", ")}.` : "",
    others.length ? `Other docs: ${others.join(", ")}.` : "",
    analysis.test_command ? `Tests run with: ${analysis.test_command}.` : "No test command detected.",
    entries.length ? `Entry points: ${entries.join(", ")}.` : "",
    layout.length ? `Top-level layout: ${layout.join(", ")}.` : "",
    "It is " + (status?.indexed ? `indexed in tessik (${status.symbols} symbols)` : "not yet indexed in tessik") + ".",
    analysis.has_nestrel_structure ? "This project uses the Vemra structure (_project_specs/, CLAUDE.md) — keep it current." : "",
    "Follow the existing conventions of this repo. Validate with TDD, then functionally and visually.",
  ];
  return parts.filter(Boolean).join(" ");
}
