// The viewer's lines: a file's text split into rows, highlighted as a whole (so that a comment or
// a string over several lines keeps its colour) and cut back into one piece of HTML per line.
import { afterPaint } from "../bridge/typing.js";
import { highlightCode } from "../render/highlight.js";

// Up to this size a file is highlighted whole; a bigger one is highlighted a run of lines at a time
// as its lines come into view (`lineHighlighter`), since highlighting it whole would hold the window
// for seconds.
export const WHOLE_LIMIT = 30_000;
// A line longer than this is shown plain.
export const LINE_LIMIT = 2_000;

const LANGUAGES = {
  js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "javascript", ts: "typescript", tsx: "typescript", mts: "typescript",
  py: "python", rb: "ruby", rs: "rust", go: "go", java: "java", php: "php", css: "css", json: "json", yml: "yaml", yaml: "yaml",
  sh: "bash", bash: "bash", zsh: "bash", sql: "sql", html: "xml", htm: "xml", xml: "xml", svg: "xml", diff: "diff", patch: "diff",
};

export const MARKDOWN_FILE = /\.(?:md|markdown|mdx)$/i;

export function languageOf(rel) {
  const ext = /\.([A-Za-z0-9]+)$/.exec(rel)?.[1]?.toLowerCase();
  return (ext && LANGUAGES[ext]) || "";
}

/** The text's lines; a final line break makes no extra row. */
export function splitLines(text) {
  const lines = String(text).split("\n");
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/** Highlighted HTML cut at its line breaks, each line closing the spans still open and the next reopening them. */
export function splitHighlighted(html) {
  const lines = [];
  const open = [];
  let line = "";
  let at = 0;
  const token = /<span\b[^>]*>|<\/span>|\n/g;
  for (let match = token.exec(html); match; match = token.exec(html)) {
    line += html.slice(at, match.index);
    at = token.lastIndex;
    const text = match[0];
    if (text === "\n") {
      lines.push(line + "</span>".repeat(open.length));
      line = open.join("");
    } else if (text === "</span>") {
      open.pop();
      line += text;
    } else {
      open.push(text);
      line += text;
    }
  }
  lines.push(line + html.slice(at));
  return lines;
}

/**
 * The rows of the file, with one piece of highlighted HTML per row (`html`) when the file is small
 * enough to highlight whole; for a bigger file `lineLanguage` names the language each row is
 * highlighted in on its own. Both are null for a language that is not known.
 */
export function viewerLines(rel, text) {
  const rows = splitLines(text);
  const language = languageOf(rel);
  if (!language) return { rows, html: null, lineLanguage: null };
  if (text.length > WHOLE_LIMIT) return { rows, html: null, lineLanguage: language };
  const cut = splitHighlighted(highlightCode(rows.join("\n"), language));
  return cut.length === rows.length ? { rows, html: cut, lineLanguage: null } : { rows, html: null, lineLanguage: language };
}

/** One row's HTML when it is highlighted on its own, else null (plain text). */
export const lineHtml = (row, language) => (language && row.length <= LINE_LIMIT ? highlightCode(row, language) : null);

// A bigger file's lines are highlighted in runs of up to this many lines (and characters): one call of
// the highlighter over a run costs little more than a call over one of its lines, and a run stays
// short enough to take a few milliseconds. Runs start at fixed places, so a line comes out the same
// whichever way the reader scrolled to it.
export const RUN_LINES = 8;
export const RUN_CHARS = 800;
// A slice of highlighting ends once it has taken this long. Each slice starts in a task just after a
// frame, at most one a frame, so it has the time till the next one; a fast scroll then draws its
// frames with plain rows and the highlighting catches up once the view rests.
export const SLICE_MS = 6;

/** The runs of a file's rows: where each starts, and for each row the run it is in. */
function runsOf(rows) {
  const starts = [];
  const runOf = new Int32Array(rows.length);
  let chars = 0;
  for (let i = 0; i < rows.length; i++) {
    const long = rows[i].length > LINE_LIMIT;
    const last = starts.length ? starts[starts.length - 1] : -1;
    if (last < 0 || long || rows[i - 1].length > LINE_LIMIT || i - last >= RUN_LINES || chars + rows[i].length > RUN_CHARS) {
      starts.push(i);
      chars = 0;
    }
    chars += rows[i].length + 1;
    runOf[i] = starts.length - 1;
  }
  starts.push(rows.length);
  return { starts, runOf };
}

/**
 * Highlights the rows of a big file as they come into view. `want(first, last)` names the rows in
 * view; they are highlighted in slices of work between frames, then a screenful below and one above,
 * and `onReady` is called after each slice that highlighted something. `html(index)` answers a row's
 * HTML: a string, null for a row shown plain, undefined while it waits. `stop()` drops the work still
 * to do until the next `want`.
 */
export function lineHighlighter(rows, language, onReady, { now = () => performance.now(), later = afterPaint, cancel = (stop) => stop() } = {}) {
  const { starts, runOf } = runsOf(rows);
  const html = new Array(rows.length);
  let view = [0, -1];
  let timer = null;

  const highlightRun = (run) => {
    const from = starts[run];
    const part = rows.slice(from, starts[run + 1]);
    if (part.length === 1 || part[0].length > LINE_LIMIT) {
      part.forEach((row, k) => (html[from + k] = lineHtml(row, language)));
      return;
    }
    const cut = splitHighlighted(highlightCode(part.join("\n"), language));
    part.forEach((row, k) => (html[from + k] = cut.length === part.length ? cut[k] : lineHtml(row, language)));
  };

  // The first row still to highlight: in view first, then below it, then above it.
  const nextRow = () => {
    const [first, last] = view;
    const span = last - first + 1;
    for (let i = first; i <= last; i++) if (html[i] === undefined) return i;
    for (let i = last + 1; i <= Math.min(rows.length - 1, last + span); i++) if (html[i] === undefined) return i;
    for (let i = first - 1; i >= Math.max(0, first - span); i--) if (html[i] === undefined) return i;
    return -1;
  };

  const work = () => {
    timer = null;
    const start = now();
    let done = 0;
    for (let row = nextRow(); row >= 0; row = nextRow()) {
      highlightRun(runOf[row]);
      done++;
      if (now() - start >= SLICE_MS) break;
    }
    if (nextRow() >= 0) timer = later(work);
    if (done) onReady();
  };

  return {
    html: (index) => html[index],
    want(first, last) {
      view = [Math.max(0, first), Math.min(rows.length - 1, last)];
      if (timer === null && nextRow() >= 0) timer = later(work);
    },
    stop() {
      if (timer !== null) cancel(timer);
      timer = null;
    },
  };
}
