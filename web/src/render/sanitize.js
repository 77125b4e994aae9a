// The sanitiser configurations. Every rendered text, whoever wrote it, goes through the strict
// rules: no styles, no forms, no frames, images only as embedded data, so nothing an agent writes
// can load a remote resource or post anything.
import createDOMPurify from "dompurify";

// DOMPurify's usual rule with a few more schemes, plus "host:port" forms that are not one of the
// dangerous schemes (a bare local address the link router reads as http).
const ALLOWED_SCHEME = /^(?:(?:https?|ftps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
export const HOST_PORT = /^(?!(?:javascript|vbscript|data|blob|about):)[\w.\-/@~%]+:\d+(?::\d+)?(?:[/?#]|$)/i;
export const CHAT_URI = new RegExp(`${ALLOWED_SCHEME.source}|${HOST_PORT.source}`, "i");
// The answer flavour allows fewer schemes: web, mail, and addresses without a scheme.
const ANSWER_SCHEME = /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
export const ANSWER_URI = new RegExp(`${ANSWER_SCHEME.source}|${HOST_PORT.source}`, "i");

export const DATA_IMAGE = /^data:image\/(?:png|jpe?g|gif|webp);base64,[a-z0-9+/=\s]+$/i;

const STRICT_TAGS = ["p", "br", "hr", "strong", "em", "del", "s", "code", "pre", "blockquote", "ul", "ol", "li",
  "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tr", "th", "td", "a", "img", "span"];
const STRICT_ATTRS = ["href", "title", "alt", "src", "align", "start", "rel"];

function strictHooks(purify, { codeLanguageClass }) {
  purify.addHook("uponSanitizeAttribute", (node, data) => {
    if (data.attrName === "class") {
      // Only a code block's language survives, so a text cannot borrow the page's own classes.
      data.keepAttr = codeLanguageClass && node.nodeName === "CODE" && /^language-[\w+#.-]{1,40}$/.test(data.attrValue);
      data.forceKeepAttr = data.keepAttr || undefined;
    }
  });
  purify.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName === "IMG" && !DATA_IMAGE.test(node.getAttribute("src") ?? "")) {
      node.remove();
      return;
    }
    if (node.nodeName === "A" && node.hasAttribute("href")) node.setAttribute("rel", "noopener noreferrer");
    for (const attr of [...(node.attributes ?? [])]) {
      if (/url\((?!#)/i.test(attr.value)) node.removeAttribute(attr.name);
    }
  });
}

const strictConfig = (uri) => ({
  ALLOWED_TAGS: STRICT_TAGS,
  ALLOWED_ATTR: [...STRICT_ATTRS, "class"],
  ALLOWED_URI_REGEXP: uri,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  FORBID_CONTENTS: ["script", "style", "template"],
});

const SVG_FORBID_TAGS = ["style", "foreignObject", "a", "image", "use", "animate", "set", "animateMotion",
  "animateTransform", "script", "iframe", "object", "embed", "audio", "video", "feImage"];

// A paint, filter, mask or marker may point into another document: url(https://…) in a presentation
// attribute would load it. Only references inside the drawing itself ("url(#id)") stay.
const OUTSIDE_REFERENCE = /url\(\s*(?!['"]?\s*#)/i;

function svgHooks(purify) {
  purify.addHook("afterSanitizeAttributes", (node) => {
    for (const attr of [...(node.attributes ?? [])]) {
      if (OUTSIDE_REFERENCE.test(attr.value)) node.removeAttribute(attr.name);
    }
  });
}

// Each sanitiser keeps one configuration, parsed once: handed over with every call, it would be
// parsed again for every message.
function purifier(config, hooks) {
  const purify = createDOMPurify(globalThis.window);
  if (hooks === "svg") svgHooks(purify);
  else if (hooks) strictHooks(purify, hooks);
  purify.setConfig(config);
  return purify;
}

let purifiers = null;

function instances() {
  purifiers ??= {
    chat: purifier(strictConfig(CHAT_URI), { codeLanguageClass: true }),
    answer: purifier(strictConfig(ANSWER_URI), { codeLanguageClass: false }),
    code: purifier({ ALLOWED_TAGS: ["span"], ALLOWED_ATTR: ["class"] }),
    svg: purifier({
      USE_PROFILES: { svg: true, svgFilters: true },
      FORBID_TAGS: SVG_FORBID_TAGS,
      FORBID_ATTR: ["href", "xlink:href", "style", "onload", "onclick", "onerror"],
    }, "svg"),
  };
  return purifiers;
}

/** Chat Markdown (agent and user messages). */
export const sanitizeChat = (html) => instances().chat.sanitize(html);

/** Answer Markdown. */
export const sanitizeAnswer = (html) => instances().answer.sanitize(html);

/** highlight.js output: spans with classes only. */
export const sanitizeHighlight = (html) => instances().code.sanitize(html);

/** A drawn diagram. */
export const sanitizeSvg = (svg) => instances().svg.sanitize(svg);
