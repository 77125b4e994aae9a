// An approval request in plain words: what the call would do, a line diff for writes and edits,
// the command with its dangerous stretches marked, and what else it touches.
import { withHiddenNotice } from "./redact.js";
import { asObject } from "./toolText.js";
import { DANGER_PHRASES, dangerSegments, environmentNames, isOutsidePath, networkHosts, outsideTokens } from "./commandRisks.js";

const KEYS = {
  command: ["command", "cmd", "script"],
  path: ["path", "file_path", "file", "filename"],
  old: ["old", "old_string", "old_str"],
  new: ["new", "new_string", "new_str"],
  content: ["content", "text", "contents"],
  cwd: ["cwd", "workdir"],
};
const FAMILIES = {
  command: ["bash", "shell", "run", "terminal", "exec", "run_command"],
  write: ["write_file", "create_file", "write"],
  edit: ["edit_file", "edit", "str_replace", "replace_in_file", "multiedit"],
  delete: ["delete_file", "remove_file"],
};
const DIFF_TABLE_LIMIT = 400;

function lookup(input, role) {
  const key = KEYS[role].find((k) => typeof input[k] === "string");
  return key === undefined ? { key: null, value: undefined } : { key, value: input[key] };
}

const familyOf = (tool) => Object.keys(FAMILIES).find((f) => FAMILIES[f].includes(String(tool).toLowerCase())) ?? null;
const plural = (n, word) => n + " " + word + (n === 1 ? "" : "s");

function json(value) {
  try {
    const text = JSON.stringify(value, null, 2);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

function extrasOf(input, used) {
  return Object.entries(input).filter(([key]) => !used.includes(key)).map(([key, value]) => ({ key, value: json(value) }));
}

export function splitLines(text) {
  const lines = String(text ?? "").split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/** A line diff of two texts; removed lines come before added ones between context lines. */
export function lineDiff(oldText, newText) {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  if (a.length > DIFF_TABLE_LIMIT || b.length > DIFF_TABLE_LIMIT) {
    return [...a.map((text) => ({ op: "-", text })), ...b.map((text) => ({ op: "+", text }))];
  }
  const lcs = Array.from({ length: a.length + 1 }, () => new Array(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) lcs[i][j] = a[i] === b[j] ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
  }
  const raw = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      raw.push({ op: " ", text: a[i] });
      i++;
      j++;
    } else if (j < b.length && (i >= a.length || lcs[i][j + 1] >= lcs[i + 1][j])) {
      raw.push({ op: "+", text: b[j++] });
    } else {
      raw.push({ op: "-", text: a[i++] });
    }
  }
  const out = [];
  let removed = [];
  let added = [];
  const flush = () => {
    out.push(...removed, ...added);
    removed = [];
    added = [];
  };
  for (const line of raw) {
    if (line.op === " ") {
      flush();
      out.push(line);
    } else (line.op === "-" ? removed : added).push(line);
  }
  flush();
  return out;
}

function notices({ hosts = [], env = [], outside = [] }) {
  const out = [];
  const list = (items) => [...new Set(items)].join(", ");
  if (hosts.length) out.push("Reaches the network: " + list(hosts) + ".");
  if (env.length) out.push("Sets environment variables: " + list(env) + ".");
  if (outside.length) out.push("Touches paths that may be outside the task workspace: " + list(outside) + ".");
  return out;
}

function bashPreview(tool, input, command) {
  const cwd = lookup(input, "cwd");
  const { segments, dangers } = dangerSegments(command.value);
  const phrases = dangers.map((d) => DANGER_PHRASES[d] ?? d);
  const outside = [];
  if (cwd.value !== undefined && isOutsidePath(cwd.value)) outside.push(cwd.value);
  outside.push(...outsideTokens(command.value));
  return {
    kind: "bash",
    tool,
    target: cwd.value ?? "the task workspace",
    targetInWords: cwd.value === undefined,
    effect: "Runs this command in the task workspace." + (phrases.length ? " It " + phrases.join(", ") + "." : ""),
    command: segments,
    dangers,
    notices: notices({ hosts: networkHosts(command.value), env: environmentNames(command.value, input.env), outside }),
    extras: extrasOf(input, [command.key, cwd.key]),
  };
}

function build(tool, rawInput) {
  const input = asObject(rawInput);
  const family = familyOf(tool);
  const command = lookup(input, "command");
  const path = lookup(input, "path");
  const hasPath = typeof path.value === "string" && path.value !== "";
  const outside = hasPath && isOutsidePath(path.value) ? [path.value] : [];
  if (family === "command" && command.key) return bashPreview(tool, input, command);
  if (family === "write" && hasPath) {
    const content = lookup(input, "content");
    const lines = splitLines(content.value ?? "");
    return {
      kind: "write", tool, target: path.value, targetInWords: false,
      effect: `Writes ${plural(lines.length, "line")} to ${path.value}. Creates the file, or replaces all of it if it exists.`,
      diff: lines.map((text) => ({ op: "+", text })), dangers: [], notices: notices({ outside }),
      extras: extrasOf(input, [path.key, content.key]),
    };
  }
  const old = lookup(input, "old");
  if (family === "edit" && hasPath && old.key) {
    const replacement = lookup(input, "new");
    const diff = lineDiff(old.value, replacement.value ?? "");
    const removed = diff.filter((d) => d.op === "-").length;
    const added = diff.filter((d) => d.op === "+").length;
    const effect = removed === 0 && added === 0
      ? `Changes nothing in ${path.value} (the old and new text are the same).`
      : `Replaces ${plural(removed, "line")} with ${plural(added, "line")} in ${path.value} (${input.replace_all === true ? "every match" : "one exact match"}).`;
    const used = [path.key, old.key, replacement.key];
    if (input.replace_all === true) used.push("replace_all");
    return { kind: "edit", tool, target: path.value, targetInWords: false, effect, diff, dangers: [], notices: notices({ outside }), extras: extrasOf(input, used) };
  }
  if (family === "delete" && hasPath) {
    return { kind: "delete", tool, target: path.value, targetInWords: false, effect: `Deletes ${path.value}.`, dangers: ["deletes"], notices: notices({ outside }), extras: extrasOf(input, [path.key]) };
  }
  return {
    kind: "other", tool, target: hasPath ? path.value : tool, targetInWords: false,
    effect: `Uses ${tool} with the input below.`, detail: json(input), dangers: [], notices: notices({ outside }), extras: [],
  };
}

/** The plain-words preview of one approval request. */
export function approvalPreview(tool, input) {
  return withHiddenNotice(build(String(tool ?? ""), input));
}
