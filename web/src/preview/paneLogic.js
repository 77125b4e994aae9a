// The preview pane's decisions, kept apart from its views: which mode it shows, which files it
// lists and selects, the device sizes, and how a desktop launch line is read. Pure functions.
import { pageStorage, readItem, writeItem } from "../shell/storage.js";

export const MODES = ["files", "browser", "desktop"];
const MODE_KEY = "nestrel-ostley-preview-mode:";

/** The mode the user chose for the task, or null (nothing is kept without a task id). */
export function storedMode(taskId, storage = pageStorage()) {
  if (!taskId) return null;
  const value = readItem(storage, MODE_KEY + taskId);
  return MODES.includes(value) ? value : null;
}

export function storeMode(taskId, mode, storage = pageStorage()) {
  if (taskId) writeItem(storage, MODE_KEY + taskId, mode);
}

/** The mode a detection points to: a desktop app where desktop preview works, a web app, else files. */
export function detectedMode({ web, desktop, supported }) {
  if (supported && desktop) return "desktop";
  if (web?.url) return "browser";
  return "files";
}

/**
 * The mode after a detection, or after the agent reported a dev address (`detected` "browser"):
 * the user's choice stands; otherwise an unset mode takes it and `files` gives way to a better one.
 */
export function nextMode(mode, chosen, detected) {
  if (chosen) return mode;
  if (!mode) return detected;
  if (mode === "files" && detected !== "files") return detected;
  return mode;
}

/** The mode shown: `desktop` falls back to `files` while the Desktop app mode is not offered. */
export function shownMode(mode, desktopOffered) {
  return mode === "desktop" && !desktopOffered ? "files" : mode;
}

// Browse requests already handled, by task (or folder): a request is handled once per page, even
// when the pane that saw it is rebuilt.
const handledBrowse = new Map();

/** Whether the browse request is new for this task or folder; marks it handled. */
export function takeBrowse(owner, browse) {
  if (!browse?.url || browse.n === undefined || browse.n === null) return false;
  if (handledBrowse.get(owner) === browse.n) return false;
  handledBrowse.set(owner, browse.n);
  return true;
}

// --- Files mode ---

const SCAFFOLD = new Set(["agents.md", "claude.md", "gemini.md", "copilot-instructions.md", ".cursorrules", ".windsurfrules"]);
export const isInstructionFile = (name) => SCAFFOLD.has(String(name).toLowerCase());

/** A touched path as an absolute one: trailing "/" and leading "./" dropped, joined to the folder. */
export function absolutePath(cwd, path) {
  const clean = String(path).replace(/\/+$/, "").replace(/^\.\//, "");
  if (clean.startsWith("/")) return clean;
  return cwd.replace(/\/+$/, "") + "/" + clean;
}

/** The artifacts newest first, in the groups the list shows. */
export function groupArtifacts(artifacts, cwd, touched) {
  const mine = new Set((touched ?? []).map((p) => absolutePath(cwd, p)));
  const sorted = [...(artifacts ?? [])].sort((a, b) => (b.mtime_ms ?? 0) - (a.mtime_ms ?? 0));
  const groups = { authored: [], scaffold: [], other: [] };
  for (const artifact of sorted) {
    if (artifact.authored || mine.has(artifact.path)) groups.authored.push({ ...artifact, authored: true });
    else if (artifact.stock || isInstructionFile(artifact.name)) groups.scaffold.push(artifact);
    else groups.other.push(artifact);
  }
  return groups;
}

/** The files the agent is writing now, latest first: not deletions, not yet among the touched paths. */
export function filesBeingWritten(files, openChanges, touched, cwd) {
  const open = new Set(openChanges ?? []);
  const landed = new Set((touched ?? []).map((p) => absolutePath(cwd, p)));
  return [...(files ?? [])]
    .reverse()
    .filter((f) => f.op !== "delete")
    .filter((f) => f.status === "writing" || (f.status === "done" && f.toolId !== undefined && open.has(f.toolId)))
    .filter((f) => !landed.has(absolutePath(cwd, f.path)));
}

const SHOWABLE = new Set(["markdown", "html", "pdf", "image", "docx"]);

/**
 * What the stage shows: the current selection while it is still listed, else the first file being
 * written, else the first authored artifact that reads well inline, else the first authored one.
 * A selection is `{gen: path}` or `{art: path}`.
 */
export function pickSelection(current, writing, groups) {
  if (current?.gen && writing.some((f) => f.path === current.gen)) return current;
  const all = [...groups.authored, ...groups.other, ...groups.scaffold];
  if (current?.art && all.some((a) => a.path === current.art)) return current;
  if (writing.length) return { gen: writing[0].path };
  const first = groups.authored.find((a) => SHOWABLE.has(a.kind)) ?? groups.authored[0];
  return first ? { art: first.path } : null;
}

export const KIND_GLYPHS = { image: "🖼", html: "🌐", pdf: "📄", docx: "📝", markdown: "📃", code: "⌨", other: "📎" };

/** The note shown above a text artifact that explains where it comes from, or "". */
export function artifactNote(artifact, text) {
  if (artifact.kind === "code") return "";
  const instructions = isInstructionFile(artifact.name);
  if (artifact.authored) {
    return instructions ? "Agent instructions — edited in this task. Guidance for AI coding agents working in this repo." : "";
  }
  if (/<!--\s*BEGIN:nextjs-agent-rules\s*-->/.test(text)) {
    return "Next.js agent rules — generated by Next.js (create-next-app / next dev) to steer AI coding agents toward the docs bundled in node_modules/next. Expected in a Next.js 16 project; not written by the agent.";
  }
  if (text === "@AGENTS.md") return "Generated by create-next-app: points Claude Code at AGENTS.md. Not written by the agent.";
  if (instructions) return "Agent instructions — guidance for AI coding agents working in this repo, not app output.";
  return "";
}

/** The text of a data address, decoded as UTF-8. */
export function dataUrlText(url) {
  const text = String(url ?? "");
  const comma = text.indexOf(",");
  if (comma < 0) return "";
  const body = text.slice(comma + 1);
  if (!text.slice(0, comma).endsWith(";base64")) return decodeURIComponent(body);
  const bytes = Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

/** A local file as a "file://" address, for the opener. */
export function fileUrl(path) {
  return "file://" + String(path).split("/").map(encodeURIComponent).join("/");
}

// --- Browser mode ---

export const DEVICES = [
  { key: "desktop", label: "Desktop", glyph: "🖥", width: null, height: null },
  { key: "tablet", label: "Tablet", glyph: "▭", width: 820, height: 1180 },
  { key: "mobile", label: "Mobile", glyph: "▯", width: 390, height: 844 },
];

/** A preset's size, rotated when asked; null for Desktop, which fills the stage. */
export function deviceSize(key, rotated) {
  const device = DEVICES.find((d) => d.key === key) ?? DEVICES[0];
  if (!device.width) return null;
  return rotated ? { width: device.height, height: device.width } : { width: device.width, height: device.height };
}

export const NODE_MISSING = "Node.js not found";

// --- Desktop mode ---

/** Splits a launch line into arguments as a shell would, without one: blanks, quotes, backslashes. */
export function splitArgs(line) {
  const args = [];
  let word = "";
  let has = false;
  let quote = "";
  const text = String(line);
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length) {
      word += text[++i];
      has = true;
    } else if (quote) {
      if (c === quote) quote = "";
      else word += c;
    } else if (c === '"' || c === "'") {
      quote = c;
      has = true;
    } else if (/\s/.test(c)) {
      if (has) args.push(word);
      word = "";
      has = false;
    } else {
      word += c;
      has = true;
    }
  }
  if (has) args.push(word);
  return args;
}

const WRAPPERS = new Set(["env", "sudo", "doas", "nohup", "xargs", "exec", "time", "nice", "arch", "xcrun", "timeout", "gtimeout",
  "caffeinate", "stdbuf", "chroot", "script", "taskpolicy", "sandbox-exec"]);
const INTERPRETERS = new Set(["sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh", "python", "node", "nodejs", "deno", "bun", "ruby",
  "perl", "php", "osascript", "pwsh", "powershell", "cmd", "lua", "swift", "Rscript", "R", "jshell", "jrunscript", "tclsh", "wish", "groovy",
  "scala", "julia", "raku", "elixir", "erl", "guile", "racket", "expect", "awk", "gawk", "mawk", "nawk"]);
const AWKS = new Set(["awk", "gawk", "mawk", "nawk"]);
const INLINE_FLAGS = new Set(["--eval", "--command", "-command", "--print", "--source", "--exec", "/c", "/C", "-r", "-p"]);

const lastSegment = (path) => String(path).replace(/\/+$/, "").split("/").pop() ?? "";
// "python3.12" is python, "nice" is nice.
const programName = (path) => lastSegment(path).replace(/[\d.]+$/, "");

const isInlineFlag = (arg) => INLINE_FLAGS.has(arg) || (/^-[A-Za-z]+$/.test(arg) && /[ceE]/.test(arg.slice(1)));

/** Why a launch line is refused, or "" when it may be launched. */
export function launchRefusal(args) {
  if (!args.length || !args[0].trim()) return "Enter the program to launch (e.g. /Applications/MyApp.app).";
  const name = programName(args[0]);
  if (WRAPPERS.has(name)) return "`" + name + "` is a launcher wrapper — enter the program itself.";
  if (INTERPRETERS.has(name)) {
    const rest = args.slice(1);
    const inline = rest.some(isInlineFlag) || (AWKS.has(name) && !rest.some((a) => a === "-f" || a.startsWith("--file")));
    if (inline) return "Inline code (`" + name + " -c/-e …`) is not allowed — launch a program or a script file.";
  }
  return "";
}

/** The name a launched app goes by when the back end does not say: its last segment without ".app". */
export function launchedOwner(program) {
  return lastSegment(program).replace(/\.app$/, "");
}

/** A desktop failure as the status line shows it. */
export const desktopError = (text) => String(text).replace(/^Error: /, "");

/**
 * The address the live frame loads for the one the user typed or the agent reported: [::1] is
 * framed as localhost, which names it too, because the page's content security policy can name
 * no IPv6 address among the frames it allows. Any other address is framed as given.
 */
export function frameAddress(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.hostname !== "[::1]") return address;
  url.hostname = "localhost";
  return url.href;
}
