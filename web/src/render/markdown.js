// Chat Markdown: the agent and user flavours, with nested fences repaired, the strict sanitiser,
// headings demoted one level and code blocks labelled.
import { Marked } from "marked";
import { repairNestedFences } from "./fences.js";
import { DATA_IMAGE, sanitizeAnswer, sanitizeChat } from "./sanitize.js";

export const escapeHtml = (text) => String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escapeQuotes = (text) => escapeHtml(text).replace(/"/g, "&quot;").replace(/'/g, "&#39;");

// An image that is not embedded data is never fetched: it becomes a link the user may open.
function imageOrLink({ href, title, text }) {
  const source = String(href ?? "");
  if (DATA_IMAGE.test(source)) {
    const t = title ? ` title="${escapeQuotes(title)}"` : "";
    return `<img src="${escapeQuotes(source)}" alt="${escapeQuotes(text ?? "")}"${t}>`;
  }
  const label = `Image: ${text || source} (not loaded; click to open)`;
  return `<a href="${escapeQuotes(source)}">${escapeHtml(label)}</a>`;
}

// Several of the lexer's block rules cost WebKit's regular expression engine time in proportion to
// the rest of the message, however early they fail; tried at every block, they made a message of
// many short paragraphs cost milliseconds. Each rule below is run only where its block can begin
// (false hands the text to the lexer's own rule, nothing means no such block here).
//
// An underlined heading needs a line of "=" or "-" before the paragraph's first blank line.
const PARAGRAPH_END = /\n\s*\n/;
const UNDERLINE = /(?:^|\n) {0,3}(?:=+|-+) *(?:\n|$)/;
// A rule break, a quote and raw HTML begin, after at most three blanks, with one of these.
function startsWith(src, marks) {
  let i = 0;
  while (i < 3 && src[i] === " ") i++;
  return marks.includes(src[i]) ? false : undefined;
}
// A table's second line is its delimiter row, which holds a "-".
function tableRow(src) {
  const first = src.indexOf("\n");
  if (first < 0) return undefined;
  const end = src.indexOf("\n", first + 1);
  return src.slice(first + 1, end < 0 ? src.length : end).includes("-") ? false : undefined;
}
export const quickBlocks = {
  tokenizer: {
    lheading(src) {
      const end = src.search(PARAGRAPH_END);
      return UNDERLINE.test(end < 0 ? src : src.slice(0, end + 1)) ? false : undefined;
    },
    hr: (src) => startsWith(src, "-_*"),
    blockquote: (src) => startsWith(src, ">"),
    html: (src) => startsWith(src, "<"),
    table: tableRow,
  },
};

const chatMarked = (renderer) => new Marked({ gfm: true, breaks: true, async: false, renderer }, quickBlocks);
const agentMarked = chatMarked({ image: imageOrLink });
const userMarked = chatMarked({ html: ({ text }) => escapeQuotes(text), image: imageOrLink });
const answerMarked = chatMarked({ html: ({ text }) => escapeHtml(text), image: imageOrLink });

function postProcess(html) {
  if (!/<(h[1-6]|pre)[\s>]/i.test(html)) return html;
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const heading of template.content.querySelectorAll("h1, h2, h3, h4, h5, h6")) {
    const level = Number(heading.tagName[1]);
    const next = document.createElement("h" + Math.min(level + 1, 6));
    for (const attr of heading.attributes) next.setAttribute(attr.name, attr.value);
    const classes = [...next.classList].filter((c) => !/^md-h\d$/.test(c));
    next.className = [...classes, "md-h" + level].join(" ");
    next.append(...heading.childNodes);
    heading.replaceWith(next);
  }
  for (const pre of template.content.querySelectorAll("pre")) {
    const lang = /(?:^|\s)language-(\S+)/.exec(pre.querySelector("code")?.className ?? "")?.[1];
    pre.setAttribute("tabindex", "0");
    pre.setAttribute("role", "group");
    pre.setAttribute("aria-label", lang ? `Code block, ${lang}` : "Code block");
  }
  return template.innerHTML;
}

function render(marked, text) {
  if (!String(text ?? "").trim()) return "";
  const source = String(text);
  const html = marked.parse(source.includes("```") ? repairNestedFences(source) : source);
  return postProcess(sanitizeChat(html));
}

/** An agent's message: raw HTML goes to the sanitiser, which keeps only the strict tags. */
export const renderAgentMarkdown = (text) => render(agentMarked, text);

/** A user's message: raw HTML is shown as text. */
export const renderUserMarkdown = (text) => render(userMarked, text);

/** An answer's prose. */
export function renderAnswerMarkdown(text) {
  if (!String(text ?? "").trim()) return "";
  return sanitizeAnswer(answerMarked.parse(String(text)));
}
