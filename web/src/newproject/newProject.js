// The dialog's pure rules: the existing-folder answer, the fork name and the progress words.

const EXISTS = "EXISTS:";
const SENTENCE = ":a folder already exists at ";

/**
 * An existing-folder refusal of a clone: `{path, sentence}`, or null for any other text. The path
 * is everything up to the sentence's marker, so a drive letter's colon stays in it.
 * @param {string} text
 */
export function existingFolder(text) {
  if (typeof text !== "string" || !text.startsWith(EXISTS)) return null;
  const cut = text.indexOf(SENTENCE, EXISTS.length);
  if (cut < 0) return null;
  return { path: text.slice(EXISTS.length, cut), sentence: text.slice(cut + 1) };
}

/** The words the error box shows: an existing-folder answer without its marker and path. */
export function errorWords(text) {
  return existingFolder(text)?.sentence ?? text;
}

/**
 * A new folder name for a second clone: the typed name, else the repository's own, with its "-vN"
 * raised by one or "-fork" added.
 * @param {string} url
 * @param {string} typed
 */
export function forkName(url, typed) {
  let base = url.trim().replace(/\/+$/, "").replace(/\.git$/, "");
  base = base.slice(base.lastIndexOf("/") + 1) || "repo";
  const current = typed.trim() || base;
  const version = /^(.*-v)(\d+)$/.exec(current);
  return version ? version[1] + String(Number(version[2]) + 1) : current + "-fork";
}

/** The progress bar's text: "phase · pct%", or "Connecting…" before the first report. */
export function progressText(report) {
  return report ? `${report.phase} · ${report.pct}%` : "Connecting…";
}
