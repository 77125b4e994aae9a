// How the transcript groups its items for display: runs of agent error output and runs of tool
// calls each become one entry.
import { redactSecrets } from "../tasks/redact.js";

const NOISE = /^[\s[\]{}()^,;~]*$/;

function stderrBlock(items) {
  const lines = items.flatMap((i) => String(i.text).split("\n")).filter((l) => !NOISE.test(l)).map(redactSecrets);
  if (!lines.length) return null;
  const headline = lines.find((l) => /\w*Error\b.*:/.test(l)) ?? lines[0].trim();
  return { kind: "stderr", headline: headline.trim(), lines };
}

function toolsBlock(items) {
  const calls = items.map((i) => {
    const call = { name: i.name, label: i.label ?? i.name };
    for (const key of ["detail", "ok", "output", "ms"]) if (i[key] !== undefined) call[key] = i[key];
    return call;
  });
  return { kind: "tools", names: items.map((i) => i.name), calls };
}

// Display keys and blocks are kept per item object: the reducer replaces only the items that
// change, so an unchanged entry keeps its key and its very object, and the page redraws only what
// is new even while the oldest items drop off the front of a capped list.
const itemKeys = new WeakMap();
const blocks = new WeakMap();
const blockKeys = new WeakMap();
let lastKey = 0;

/** A key for an item that stays with it for as long as it lives. */
function keyOf(item) {
  let key = itemKeys.get(item);
  if (key === undefined) {
    key = ++lastKey;
    itemKeys.set(item, key);
  }
  return key;
}

/** The block of a run, the same object as last time when the run holds the same items. */
function blockOf(kind, run) {
  const cached = blocks.get(run[0]);
  if (cached && cached.kind === kind && cached.items.length === run.length && cached.items.every((item, i) => item === run[i]))
    return cached.block;
  const block = kind === "stderr" ? stderrBlock(run) : toolsBlock(run);
  if (block) blockKeys.set(block, "g" + keyOf(run[0]));
  blocks.set(run[0], { kind, items: run, block });
  return block;
}

/** The key an entry of `groupTranscript` is drawn under. */
export function entryKey(entry) {
  return blockKeys.get(entry) ?? "i" + keyOf(entry);
}

export function groupTranscript(items) {
  const out = [];
  let run = [];
  let runKind = null;
  const close = () => {
    if (runKind) {
      const block = blockOf(runKind, run);
      if (block) out.push(block);
    }
    run = [];
    runKind = null;
  };
  for (const item of items) {
    const kind = item.kind === "error" && item.source === "stderr" ? "stderr" : item.kind === "tool" ? "tools" : null;
    if (kind !== runKind) close();
    if (kind) {
      runKind = kind;
      run.push(item);
    } else out.push(item);
  }
  close();
  return out;
}

export function toolNamesSummary(names) {
  const counts = new Map();
  for (const name of names) counts.set(name, (counts.get(name) ?? 0) + 1);
  return [...counts].map(([name, n]) => (n > 1 ? name + " ×" + n : name)).join(" · ");
}

// Terminal escapes (colour and cursor codes, title strings, two-character codes), then any other
// control character.
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)?|\u001b[ -/]*[0-~]?|[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

/** The last meaningful line of a tool's output, shortened. */
export function lastOutputLine(text) {
  const lines = String(text ?? "").split("\n").map((l) => l.replace(ESCAPES, "").trim()).filter((l) => l && !l.startsWith("[vemra]"));
  const last = (lines.pop() ?? "").replace(/\s+/g, " ");
  return last.length > 80 ? last.slice(0, 80) + "…" : last;
}

export function durationLabel(ms) {
  // 59.96 s would read "60.0s": such a time is shown as the minute it rounds to.
  if (ms < 59950) return (ms / 1000).toFixed(1) + "s";
  const s = Math.round(ms / 1000);
  return Math.floor(s / 60) + "m " + String(s % 60).padStart(2, "0") + "s";
}

/**
 * A streamed reply cut after each paragraph break (two or more line ends before more text). Text
 * added to the reply changes only its last block, so the earlier blocks keep their text.
 */
export function paragraphBlocks(text) {
  const blocks = [];
  let start = 0;
  for (let at = text.indexOf("\n\n"); at >= 0; at = text.indexOf("\n\n", at)) {
    let end = at + 2;
    while (text[end] === "\n") end++;
    if (end >= text.length) break;
    blocks.push(text.slice(start, end));
    start = at = end;
  }
  blocks.push(text.slice(start));
  return blocks;
}
