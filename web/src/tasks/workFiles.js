// The files a task wrote, edited or deleted, and which calls may have changed its workspace.
import { asObject, firstText, inputPath } from "./toolText.js";

const WRITE_TOOLS = new Set(["write_file", "create_file"]);
const FILE_TOOLS = new Set(["write_file", "create_file", "edit_file", "str_replace", "edit"]);
const CONTENT_LIMIT = 49152;
const KEPT_CONTENTS = 40;
const TEXT_FILE = /\.(md|mdx|markdown|txt|rst|adoc)$/i;
const READ_ONLY_TOOLS = new Set([
  "read_file", "search_tessik", "update_todos", "write_plan", "ask_user", "list_dir", "list_files", "glob", "grep", "web_fetch", "web_search",
]);
const READ_ONLY_PART =
  /^(?:(?:ls|cat|pwd|echo|head|tail|grep|rg|find|which|wc|tree|stat|file|env|printenv|date|whoami|uname|true|cd)(?:\s|$)|sed -n|node\s+(?:-v|--version)|npm\s+(?:ls|view|-v|--version)|python3?\s+(?:-V|--version)|git\s+(?:status|log|diff|show|branch|rev-parse|remote))/;

export const isFileTool = (name) => FILE_TOOLS.has(name);

/** The list with each entry changed, or the list itself when no entry changed. */
export function mapChanged(list, change) {
  let out = list;
  for (let i = 0; i < list.length; i++) {
    const next = change(list[i]);
    if (next === list[i]) continue;
    if (out === list) out = list.slice();
    out[i] = next;
  }
  return out;
}

/** Whether a call may have changed the workspace. */
export function changesWorkspace(name, input) {
  if (name !== "bash") return !READ_ONLY_TOOLS.has(name);
  const command = firstText(asObject(input), ["command", "cmd"]);
  return command.split(/&&|\|\||;|\|/).some((part) => part.trim() !== "" && !READ_ONLY_PART.test(part.trim()));
}

function trimContents(files) {
  let texts = 0;
  let others = 0;
  for (const f of files) {
    if (f.content === undefined) continue;
    if (TEXT_FILE.test(f.path)) texts++;
    else others++;
  }
  if (texts <= KEPT_CONTENTS && others <= KEPT_CONTENTS) return files;
  const holders = (isText) => files.filter((f) => f.content !== undefined && TEXT_FILE.test(f.path) === isText);
  let out = files;
  for (const isText of [true, false]) {
    const held = holders(isText);
    if (held.length <= KEPT_CONTENTS) continue;
    const drop = new Set(held.slice(0, held.length - KEPT_CONTENTS).map((f) => f.path));
    out = out.map((f) => (drop.has(f.path) ? withoutContent(f) : f));
  }
  return out;
}

function withoutContent(file) {
  const { content: _dropped, ...rest } = file;
  return rest;
}

function upsert(files, path, change) {
  const at = files.findIndex((f) => f.path === path);
  const base = at >= 0 ? files[at] : { path, op: undefined, status: "done", bytes: 0, edits: 0 };
  const next = change(base);
  const out = files.slice();
  if (at >= 0) out[at] = next;
  else out.push(next);
  return trimContents(out);
}

const opFor = (name, file) => file.op ?? (WRITE_TOOLS.has(name) ? "create" : "edit");

export function fileProgress(files, event) {
  const name = event.name;
  if (!isFileTool(name) || typeof event.path !== "string" || !event.path) return files;
  return upsert(files, event.path, (f) => ({
    ...f,
    status: "writing",
    bytes: typeof event.bytes === "number" ? event.bytes : f.bytes,
    op: opFor(name, f),
    edits: f.toolId === event.id && event.id !== undefined ? f.edits : f.edits + 1,
    toolId: event.id,
  }));
}

function contentAfter(name, input, file) {
  if (WRITE_TOOLS.has(name)) {
    return typeof input.content === "string" && input.content.length <= CONTENT_LIMIT ? input.content : undefined;
  }
  const old = [input.old, input.old_str, input.old_string].find((v) => typeof v === "string");
  const replacement = [input.new, input.new_str, input.new_string].find((v) => typeof v === "string");
  if (file.content === undefined || old === undefined || replacement === undefined) return undefined;
  return file.content.replace(old, () => replacement);
}

export function fileCall(files, event) {
  const input = asObject(event.input);
  const path = inputPath(input);
  if (!isFileTool(event.name) || !path) return files;
  return upsert(files, path, (f) => {
    const content = contentAfter(event.name, input, f);
    let bytes;
    if (content !== undefined) bytes = content.length;
    else if (WRITE_TOOLS.has(event.name) && typeof input.content === "string") bytes = input.content.length;
    else if (typeof input.content_bytes === "number") bytes = input.content_bytes;
    else bytes = f.bytes ?? 0;
    const next = {
      ...withoutContent(f),
      status: "done",
      op: opFor(event.name, f),
      bytes,
      edits: f.toolId === event.id && event.id !== undefined ? f.edits : f.edits + 1,
      toolId: event.id,
    };
    if (content !== undefined) next.content = content;
    return next;
  });
}

export function fileResult(files, event) {
  if (event.id === undefined || event.id === null) return files;
  return mapChanged(files, (f) => {
    if (f.toolId !== event.id) return f;
    if (event.ok !== true) return { ...f, status: "failed" };
    return f.status === "failed" ? { ...f, status: "done" } : f;
  });
}

const RM = /^rm((?:\s+-[A-Za-z-]+)*)((?:\s+\S+)+)$/;

/** Paths of a plain `rm` command: no chains, no wildcards. */
export function removedPaths(command) {
  const text = command.trim();
  if (/[;&|]/.test(text)) return [];
  const match = RM.exec(text);
  if (!match) return [];
  return match[2].trim().split(/\s+/).filter((p) => !p.startsWith("-") && !/[*?]/.test(p));
}

function mentions(command, path) {
  if (command.includes(path)) return true;
  const name = path.split("/").pop();
  if (!name) return false;
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`(?<![A-Za-z0-9_.-])${escaped}(?![A-Za-z0-9_.-])`).test(command);
}

export function bashCall(files, event, changing) {
  const command = firstText(asObject(event.input), ["command", "cmd"]);
  let out = files;
  for (const path of removedPaths(command)) {
    out = upsert(out, path, (f) => ({ ...withoutContent(f), op: "delete", status: "done", bytes: 0, edits: f.edits + 1, toolId: event.id }));
  }
  if (changing && command) {
    out = mapChanged(out, (f) => (f.status === "failed" && mentions(command, f.path) ? { ...f, toolId: event.id } : f));
  }
  return out;
}

export const finishWriting = (files) => mapChanged(files, (f) => (f.status === "writing" ? { ...f, status: "failed" } : f));
