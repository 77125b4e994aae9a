// How a tool call reads in the transcript: its label, detail and output, and the dev-server
// address a shell tool printed. Secrets are masked here, once, as the text enters the state.
import { redactSecrets } from "./redact.js";

const PATH_KEYS = ["path", "file_path", "file", "filename"];
const VERBS = {
  read_file: "Read",
  write_file: "Wrote",
  create_file: "Wrote",
  edit_file: "Edited",
  str_replace: "Edited",
  list_files: "Listed",
  list_dir: "Listed",
  delete_file: "Deleted",
};
export const OUTPUT_LIMIT = 4000;

export function asObject(value) {
  return value && typeof value === "object" && !Array.isArray(value) ? value : {};
}

/** The first of the keys whose value is a non-empty text. */
export function firstText(input, keys) {
  for (const key of keys) {
    const value = input[key];
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return "";
}

export const inputPath = (input) => firstText(asObject(input), PATH_KEYS);

export function collapse(text) {
  return String(text ?? "").replace(/\s+/g, " ").trim();
}

export function cut(text, max) {
  return text.length > max ? text.slice(0, max) + "…" : text;
}

/** @returns {{label?: string, detail?: string}} the fields a tool item carries beside its name */
export function toolLabel(name, input) {
  const args = asObject(input);
  let label = name;
  let detail;
  const command = firstText(args, ["command", "cmd"]);
  if (command) {
    detail = redactSecrets(command);
    const described = typeof args.description === "string" && args.description.trim() ? redactSecrets(args.description) : detail;
    label = cut(collapse(described), 72);
  } else if (VERBS[name] && inputPath(args)) {
    label = VERBS[name] + " " + inputPath(args);
  } else {
    const subject = firstText(args, ["query", "pattern", "url"]);
    if (subject) label = name + ": " + cut(collapse(redactSecrets(subject)), 60);
  }
  const out = {};
  if (label !== name || detail !== undefined) {
    out.label = label;
    if (detail !== undefined) out.detail = detail;
  }
  return out;
}

// Masking runs on a little more than what is kept, so a secret that straddles the cut is still
// recognised whole, while a long tail is not scanned for nothing.
const MASK_MARGIN = 1024;

// The conversation and the test run of the same result both keep its output: it is masked once.
let lastTail = "";
let lastOutput = "";

/** The tail of a tool's output as the state keeps it: masked, and only its last characters. */
export function toolOutput(tail) {
  const raw = typeof tail === "string" ? tail : "";
  if (raw === lastTail) return lastOutput;
  const text = redactSecrets(raw.length > OUTPUT_LIMIT + MASK_MARGIN ? raw.slice(-(OUTPUT_LIMIT + MASK_MARGIN)) : raw);
  lastTail = raw;
  // The kept text is built as a copy of its own: a cut holds the whole text it was cut from, and so
  // would a lazy join of "…" and the cut, until something draws it. Each result of a conversation
  // nobody looks at kept all of its output (22 KB of a test run's output for the 8 KB kept).
  lastOutput = text.length > OUTPUT_LIMIT || raw.length > text.length + MASK_MARGIN ? ["…", text.slice(-OUTPUT_LIMIT)].join("") : text;
  return lastOutput;
}

const LOCAL_HOSTS = ["localhost", "127.0.0.1", "0.0.0.0", "[::1]"];
const COLOUR = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;
// The character before the lead-in is matched rather than looked behind at (the page's engine runs
// patterns with a look-behind much slower); it is never part of an earlier address, which ends
// before a blank, a quote, "<", ">" or ")", or after its port's digits.
const DEV_URL = new RegExp(
  String.raw`(?:^|[^A-Za-z0-9_])(?:local:|(?:running|listening|serving|ready|started|available)[ \t]+(?:at|on)|server (?:running at|running on|at|on)|development server at)[ \t]*` +
    String.raw`(https?://(?:localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]):\d{2,5}(?:/[^\s"'<>)]*)?)`,
  "gi",
);

/** The last local development-server address in a shell tool's output, or "". */
export function devServerUrl(tail) {
  const raw = String(tail ?? "");
  const text = raw.includes("\u001b") ? raw.replace(COLOUR, "") : raw;
  // Most outputs name no local address at all; those are not searched.
  const lower = text.includes("://") ? text.toLowerCase() : "";
  if (!LOCAL_HOSTS.some((host) => lower.includes("://" + host + ":"))) return "";
  let found = "";
  for (const match of text.matchAll(DEV_URL)) found = match[1];
  return found.replace(/[.,;]+$/, "");
}
