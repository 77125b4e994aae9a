// Markdown from the service made inert: no live links, media, forms or styles reach the page.
import { renderAgentMarkdown } from "../render/markdown.js";

const TO_TEXT = "a";
const TO_ALT = "img, picture, video, audio, source, iframe, frame, object, embed";
const REMOVED = "svg, math, style, link, form, input, button, select, textarea, base, meta";
const STRIPPED = ["style", "src", "srcset", "href", "xlink:href", "background", "poster", "action", "formaction"];

export function inertHtml(markdown) {
  const template = document.createElement("template");
  template.innerHTML = renderAgentMarkdown(markdown);
  const root = template.content;
  for (const node of root.querySelectorAll(REMOVED)) node.remove();
  for (const node of root.querySelectorAll(TO_ALT)) node.replaceWith(document.createTextNode(node.getAttribute("alt") ?? ""));
  for (const node of root.querySelectorAll(TO_TEXT)) node.replaceWith(document.createTextNode(node.textContent));
  for (const node of root.querySelectorAll("*")) {
    for (const attr of [...node.attributes]) {
      const name = attr.name.toLowerCase();
      if (STRIPPED.includes(name) || name.startsWith("on")) node.removeAttribute(attr.name);
    }
  }
  return template.innerHTML;
}
