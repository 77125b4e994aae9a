// An answer, possibly still streaming, split into prose, code and diagram segments. A streaming
// text is repaired first so that half-written Markdown does not flash as something else.

const FENCE_LINE = /^\s*```/;
const BLOCK_FENCE = /^\s*```\s*([A-Za-z0-9_+#.-]*)\s*$/;
const BARE_FENCE = /^\s*```\s*$/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function evenOut(text, token) {
  const count = text.split(token).length - 1;
  if (count % 2 === 0) return text;
  return text.endsWith(token) ? text.slice(0, -token.length) : text + token;
}

function countBoldOutsideCode(text) {
  return text.split("`").filter((_, i) => i % 2 === 0).join("").split("**").length - 1;
}

function repairTail(part) {
  let lines = part.split("\n");
  if (/^\s*#{1,6}\s*$/.test(lines[lines.length - 1])) lines = lines.slice(0, -1);
  if (lines.length && lines.every((l) => l.startsWith("|")) && !lines.some((l) => TABLE_SEPARATOR.test(l))) return "";
  let text = lines.join("\n");
  text = text.replace(/\[([^\]\n]*)(?:\]\([^)\s]*)?$/, "$1");
  text = evenOut(text, "`");
  if (countBoldOutsideCode(text) % 2 === 1) text = text.endsWith("**") ? text.slice(0, -2) : text + "**";
  return text.replace(/\s+$/, "");
}

function repairProse(text) {
  const trimmed = text.replace(/\s+$/, "");
  const at = trimmed.search(/\n[ \t]*\n(?![\s\S]*\n[ \t]*\n)/);
  if (at < 0) return repairTail(trimmed);
  const split = trimmed.indexOf("\n", at + 1) + 1;
  return trimmed.slice(0, split) + repairTail(trimmed.slice(split));
}

/** Repairs the Markdown of a streaming answer. */
export function repairStreaming(text) {
  const lines = text.split("\n");
  let openAt = -1;
  lines.forEach((line, i) => {
    if (FENCE_LINE.test(line)) openAt = openAt < 0 ? i : -1;
  });
  if (openAt === 0) return text;
  if (openAt > 0) {
    return repairProse(lines.slice(0, openAt).join("\n")) + "\n\n" + lines.slice(openAt).join("\n");
  }
  return repairProse(text);
}

/**
 * @param {string} text
 * @param {boolean} streaming
 * @returns {Array<{kind: "md", md: string} | {kind: "code", lang: string, code: string} | {kind: "diagram", source: string, pending: boolean}>}
 */
export function answerSegments(text, streaming = false) {
  const source = streaming ? repairStreaming(String(text ?? "")) : String(text ?? "");
  const lines = source.split("\n");
  const segments = [];
  let prose = [];
  const flush = () => {
    const md = prose.join("\n").trim();
    if (md) segments.push({ kind: "md", md });
    prose = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const open = BLOCK_FENCE.exec(lines[i]);
    if (!open) {
      prose.push(lines[i]);
      continue;
    }
    flush();
    let end = i + 1;
    while (end < lines.length && !BARE_FENCE.test(lines[end])) end++;
    const closed = end < lines.length;
    const body = lines.slice(i + 1, end).join("\n");
    const info = open[1];
    if (info.toLowerCase() === "mermaid") segments.push({ kind: "diagram", source: body.trim(), pending: streaming && !closed });
    else segments.push({ kind: "code", lang: info.toLowerCase(), code: body });
    i = end;
  }
  flush();
  return segments;
}
