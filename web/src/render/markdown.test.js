// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderAgentMarkdown, renderAnswerMarkdown, renderUserMarkdown } from "./markdown.js";

const PNG = "data:image/png;base64,iVBORw0KGgo=";

describe("chat Markdown", () => {
  it("shows HTML in a user message as text", () => {
    const html = renderUserMarkdown('Try <b onclick="x()">bold</b>');
    expect(html).toContain("&lt;b onclick=");
    expect(html).not.toContain("<b");
  });

  it.each([
    ["a script", "Hi <script>alert(1)</script> there", /<script|alert/],
    ["a style attribute", '<span style="position:fixed">x</span>', /style=/],
    ["a form", '<form action="https://x.invalid"><input name="a"><button>Go</button></form>', /<form|<input|<button/],
    ["a frame", '<iframe src="https://x.invalid"></iframe>', /<iframe/],
    ["a remote image", "![logo](https://x.invalid/a.png)", /<img/],
    ["a raw remote image", '<img src="https://x.invalid/t.gif">', /<img/],
    ["a javascript link", "[go](javascript:alert(1))", /javascript:/],
    ["a page class", '<span class="modal-backdrop">x</span>', /modal-backdrop/],
    ["a css url", '<a href="#" title="url(https://x.invalid)">x</a>', /url\(/],
  ])("removes %s from an agent message", (_, text, forbidden) => {
    expect(renderAgentMarkdown(text)).not.toMatch(forbidden);
  });

  it("keeps embedded images and marks links", () => {
    const html = renderAgentMarkdown(`![dot](${PNG}) and [site](https://example.com)`);
    expect(html).toContain(`<img src="${PNG}"`);
    expect(html).toContain('rel="noopener noreferrer"');
  });

  it("turns a remote image into a link that is not loaded", () => {
    const html = renderAgentMarkdown("![chart](https://x.invalid/c.png)");
    expect(html).toContain("Image: chart (not loaded; click to open)");
    expect(html).toContain('href="https://x.invalid/c.png"');
  });

  it("keeps a bare local address with a port", () => {
    expect(renderAgentMarkdown("[app](localhost:5173/x)")).toContain('href="localhost:5173/x"');
  });

  it("demotes headings and labels code blocks", () => {
    const html = renderAgentMarkdown("# Title\n\n###### Small\n\n```js\nx()\n```\n\n```\ny\n```");
    expect(html).toContain('<h2 class="md-h1">Title</h2>');
    expect(html).toContain('<h6 class="md-h6">Small</h6>');
    expect(html).toContain('<pre tabindex="0" role="group" aria-label="Code block, js">');
    expect(html).toContain('aria-label="Code block"');
  });

  it("renders a block quoting a block as one code block", () => {
    const html = renderAgentMarkdown("```md\n```js\nx()\n```\n```\nafter");
    expect(html.match(/<pre/g)).toHaveLength(1);
    expect(html).toContain("after");
  });

  it("gives nothing for blank text", () => {
    expect(renderAgentMarkdown("  \n")).toBe("");
  });
});

describe("answer Markdown", () => {
  it("escapes raw HTML and keeps only data images", () => {
    const html = renderAnswerMarkdown(`<div>x</div>\n\n![a](${PNG}) ![b](http://x.invalid/b.png)`);
    expect(html).toContain("&lt;div&gt;");
    expect(html).toContain(`src="${PNG}"`);
    expect(html).toContain("Image: b (not loaded; click to open)");
  });

  it.each(["ftp://x.invalid/f", "tel:+49 30", "javascript:alert(1)"])("drops the link address %s", (href) => {
    expect(renderAnswerMarkdown(`[x](<${href}>)`)).not.toContain(`href="${href}"`);
  });
});
