// References to files of the project ("@docs/notes.md"): the agent reads them in place, so only
// files inside the project go, and files that look like secrets never do.
import { callCommand } from "../bridge/index.js";

const VERBATIM_UNC = "\\\\?\\UNC\\";
const VERBATIM = "\\\\?\\";

/**
 * A path as a list of segments: a drive ("c:") or network ("//unc") prefix first when it has one.
 * Null when a ".." climbs above the start.
 * @returns {{segments: string[], prefix: number} | null}
 */
export function pathSegments(path) {
  let text = String(path ?? "");
  if (text.startsWith(VERBATIM_UNC)) text = "\\\\" + text.slice(VERBATIM_UNC.length);
  else if (text.startsWith(VERBATIM) && /^[A-Za-z]:/.test(text.slice(VERBATIM.length))) text = text.slice(VERBATIM.length);
  const network = /^[\\/]{2}[^\\/]/.test(text) && text.includes("\\");
  text = text.replace(/\\/g, "/");
  const segments = [];
  let prefix = 0;
  const drive = /^([A-Za-z]):/.exec(text);
  if (drive) {
    segments.push(drive[1].toLowerCase() + ":");
    text = text.slice(2);
    prefix = 1;
  } else if (network) {
    segments.push("//unc");
    text = text.slice(2);
    prefix = 1;
  }
  for (const part of text.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (segments.length <= prefix) return null;
      segments.pop();
      continue;
    }
    segments.push(part);
  }
  return { segments, prefix };
}

/** The path relative to the root, joined with "/", or null when it does not lie inside it. */
export function relativeInside(root, path) {
  const base = pathSegments(root);
  const target = pathSegments(path);
  if (!base || !target) return null;
  if (base.segments.length <= base.prefix) return null;
  if (target.segments.length <= base.segments.length) return null;
  if (base.segments.some((segment, at) => target.segments[at] !== segment)) return null;
  return target.segments.slice(base.segments.length).join("/");
}

const SECRET_FOLDERS = new Set([".ssh", ".aws"]);
const SECRET_ENDINGS = [".pem", ".key", ".p12", ".pfx", ".keychain", ".keychain-db"];
const SECRET_STARTS = ["id_rsa", "id_ed25519"];
const SECRET_NAMES = new Set([".npmrc", ".netrc"]);

/** Whether a project-relative path looks like it holds keys or passwords. */
export function looksSensitive(relative) {
  const parts = relative.toLowerCase().split("/");
  const name = parts.pop() ?? "";
  if (parts.some((folder) => SECRET_FOLDERS.has(folder))) return true;
  return (
    name === ".env" ||
    name.startsWith(".env.") ||
    SECRET_ENDINGS.some((ending) => name.endsWith(ending)) ||
    SECRET_STARTS.some((start) => name.startsWith(start)) ||
    SECRET_NAMES.has(name) ||
    name.includes("credentials")
  );
}

/** "@path", with the path in double quotes when it holds white space. */
export function referenceText(relative) {
  return /\s/.test(relative) ? '@"' + relative + '"' : "@" + relative;
}

function judge(root, pick, canonical) {
  const relative = relativeInside(root, canonical);
  if (relative === null) return { refused: { path: pick, reason: "outside" } };
  if (looksSensitive(relative)) return { refused: { path: pick, reason: "sensitive" } };
  return { ref: referenceText(relative) };
}

/**
 * Turns picked files into references to them, refusing what lies outside the project, looks like
 * a secret, or can't be found. The folder and the picks are compared in their canonical forms.
 * @returns {Promise<{refs: string[], refused: {path: string, reason: "outside" | "sensitive" | "unresolved"}[]}>}
 */
export async function referenceFiles(folder, picks) {
  const outcome = { refs: [], refused: [] };
  if (!picks.length) return outcome;
  let judged;
  if (!folder) {
    judged = picks.map((pick) => judge("", pick, pick));
  } else {
    let canonical;
    try {
      canonical = await callCommand("canonicalize_paths", { paths: [folder, ...picks] });
    } catch {
      canonical = null;
    }
    const forms = Array.isArray(canonical) ? canonical : [];
    const root = typeof forms[0] === "string" ? forms[0] : null;
    judged = picks.map((pick, at) => {
      const form = forms[at + 1];
      if (root === null || typeof form !== "string") return { refused: { path: pick, reason: "unresolved" } };
      return judge(root, pick, form);
    });
  }
  for (const result of judged) {
    if (result.ref) outcome.refs.push(result.ref);
    else outcome.refused.push(result.refused);
  }
  return outcome;
}

/** The composer's text with the references added at its end, each followed by one space. */
export function appendReferences(text, refs) {
  if (!refs.length) return text;
  const joint = text !== "" && !text.endsWith(" ") ? " " : "";
  return text + joint + refs.join(" ") + " ";
}

const REFUSAL_OPENINGS = [
  ["outside", "Not attached — outside this project: "],
  ["sensitive", "Not attached — looks like a secret: "],
  ["unresolved", "Not attached — couldn't find: "],
];

function shownName(path) {
  const at = path.lastIndexOf("/");
  return at < 0 ? path : path.slice(at + 1);
}

/** One sentence per kind of refusal, naming the refused files; empty when nothing was refused. */
export function refusalNote(refused) {
  return REFUSAL_OPENINGS.map(([reason, opening]) => {
    const names = refused.filter((entry) => entry.reason === reason).map((entry) => shownName(entry.path));
    return names.length ? opening + names.join(", ") + "." : "";
  })
    .filter(Boolean)
    .join(" ");
}
