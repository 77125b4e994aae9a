// Pairing of fenced code blocks, so that a block quoting another block stays one block.

const FENCE = /^( {0,3})(`{3,})([^`]*)$/;

/** The fence lines of a text: index, indent, backquote count and info string. */
function fenceLines(lines) {
  const out = [];
  lines.forEach((line, index) => {
    const m = FENCE.exec(line);
    if (m) out.push({ index, indent: m[1], ticks: m[2].length, info: m[3].trim() });
  });
  return out;
}

/**
 * Pairs fences: a fence with an info string, or any fence when none is open, opens a block; a
 * bare fence with at least as many backquotes as the innermost open block closes it.
 * Returns the blocks with their open and close line (close -1 when never closed) and depth.
 */
export function pairFences(lines) {
  const stack = [];
  const blocks = [];
  for (const fence of fenceLines(lines)) {
    const top = stack[stack.length - 1];
    if (top && !fence.info && fence.ticks >= top.ticks) {
      stack.pop();
      top.close = fence.index;
      top.closeIndent = fence.indent;
      blocks.push(top);
      if (stack.length) stack[stack.length - 1].nested = Math.max(stack[stack.length - 1].nested, top.nested + 1);
      continue;
    }
    if (fence.info || !top) {
      stack.push({ open: fence.index, indent: fence.indent, ticks: fence.ticks, info: fence.info, close: -1, nested: 0, depth: stack.length });
    }
  }
  for (const open of stack) blocks.push(open);
  return blocks.sort((a, b) => a.open - b.open);
}

/** Rewrites the fences of blocks that contain blocks, so that inner fences no longer end them. */
export function repairNestedFences(text) {
  if (!text.includes("```")) return text;
  const lines = text.split("\n");
  for (const block of pairFences(lines)) {
    if (block.nested === 0 || block.close < 0) continue;
    const ticks = "`".repeat(Math.max(3 + block.nested, block.ticks));
    lines[block.open] = block.indent + ticks + block.info;
    lines[block.close] = block.closeIndent + ticks;
  }
  return lines.join("\n");
}

function trimEmptyLines(lines) {
  let start = 0;
  let end = lines.length;
  while (start < end && !lines[start].trim()) start++;
  while (end > start && !lines[end - 1].trim()) end--;
  return lines.slice(start, end).join("\n");
}

/** Prose and code parts of plain transcript text. */
export function splitProseAndCode(text) {
  const lines = String(text ?? "").split("\n");
  const outer = pairFences(lines).filter((b) => b.depth === 0);
  const parts = [];
  let at = 0;
  const prose = (from, to) => {
    const body = trimEmptyLines(lines.slice(from, to));
    if (body.trim()) parts.push({ kind: "prose", text: body });
  };
  for (const block of outer) {
    prose(at, block.open);
    const end = block.close < 0 ? lines.length : block.close;
    parts.push({ kind: "code", lang: block.info, text: lines.slice(block.open + 1, end).join("\n") });
    at = block.close < 0 ? lines.length : block.close + 1;
    if (block.close < 0) break;
  }
  prose(at, lines.length);
  return parts;
}
