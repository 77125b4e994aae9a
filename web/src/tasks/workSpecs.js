// The specification documents a task's agent writes: their streamed text while it is written, the
// text the file ended with, and the to-dos read from their check boxes.
import { inputPath } from "./toolText.js";

const WRITE_TOOLS = new Set(["write_file", "create_file"]);
const FILE_TOOLS = new Set(["write_file", "create_file", "edit_file", "str_replace", "edit"]);
const MARKDOWN = /\.(md|mdx|markdown)$/i;
const SPEC_WORD = /(?:^|[-_./])(?:spec|specs|plan|prd|requirements|design|architecture|brief|roadmap)(?:$|[-_./])/i;
const SPEC_FOLDER = /(?:^|\/)(?:spec|specs|_project_specs|plan|plans)\//i;
const CHECK_BOX = /^\s*[-*]\s+\[([ xX])\]\s+(.+)$/;
const MAX_TODOS = 40;

/** Whether the path names a specification document. */
export function isSpecPath(path) {
  const p = String(path ?? "").replaceAll("\\", "/");
  if (!MARKDOWN.test(p)) return false;
  const name = p.slice(p.lastIndexOf("/") + 1);
  return SPEC_WORD.test(name) || SPEC_FOLDER.test(p);
}

function upsert(specs, path, change) {
  const at = specs.findIndex((s) => s.path === path);
  const was = at >= 0 ? specs[at] : { path, text: "", writing: false, toolId: undefined, fromDisk: false };
  const next = change(was);
  if (at < 0) return [...specs, next];
  const copy = [...specs];
  copy[at] = next;
  return copy;
}

/** The specs after a `tool_progress` event. */
export function specProgress(specs, event) {
  const path = event.path;
  if (!FILE_TOOLS.has(event.name) || !isSpecPath(path)) return specs;
  return upsert(specs, path, (was) => {
    const sameCall = was.toolId === event.id;
    const text = WRITE_TOOLS.has(event.name) ? (sameCall && was.writing ? was.text : "") + (typeof event.chunk === "string" ? event.chunk : "") : was.text;
    return { ...was, text, writing: true, toolId: event.id };
  });
}

/** The specs after a `tool` event; `content` is the file's text as the file list now knows it, if it does. */
export function specCall(specs, event, content) {
  const path = inputPath(event.input ?? {});
  if (!FILE_TOOLS.has(event.name) || !isSpecPath(path)) return specs;
  return upsert(specs, path, (was) => (typeof content === "string"
    ? { ...was, text: content, writing: false, toolId: event.id, fromDisk: false }
    : { ...was, writing: false, toolId: event.id, fromDisk: true }));
}

/** The specs at the end of a turn: nothing is being written any more. */
export const specsAtTurnEnd = (specs) => (specs.some((s) => s.writing)
  ? specs.map((s) => (s.writing ? { ...s, writing: false, fromDisk: s.fromDisk || !s.text } : s))
  : specs);

/** The to-dos read from the check boxes of the spec texts, at most forty. */
export function specTodos(specs) {
  const todos = [];
  for (const spec of specs) {
    for (const line of String(spec.text ?? "").split("\n")) {
      const found = CHECK_BOX.exec(line);
      if (!found) continue;
      todos.push({ content: found[2].trim(), status: found[1] === " " ? "pending" : "done" });
      if (todos.length >= MAX_TODOS) return todos;
    }
  }
  return todos;
}
