// @vitest-environment jsdom
import { Marked } from "marked";
import { describe, expect, it } from "vitest";
import { quickBlocks, renderAgentMarkdown, renderAnswerMarkdown, renderUserMarkdown } from "./markdown.js";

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

describe("the block rule shortcuts", () => {
  const stock = new Marked({ gfm: true, breaks: true, async: false });
  const quick = new Marked({ gfm: true, breaks: true, async: false }, quickBlocks);

  it("renders every text as the lexer alone does", () => {
    const texts = ["Title\n===", "Title\n---\nmore", "a\nb\n  ---", "p\n\n---", "p\n \n===", "- a\n---", "> q\n===",
      "x\n====  \ny", "a\r\n---", "text\n-\n", "```\ncode\n```\n---", "a\n\t---", "a\n    ---", "# h\n---",
      "| a | b |\n|---|---|\n| 1 | 2 |", "a\n= =", "a\n--- x", "one\ntwo\n===\n\nthree\n---", "<div>\n---\n</div>",
      "   ***", "    ---", " _ _ _", "a\n\n> q\n> r", "   > q", "    > q", "<!-- c -->\nx", "  <div>x</div>", "a | b\n:-: | --\nc | d",
      "a | b\n|:--|\n", "a | b\r\n--- | ---\r\nc | d", "\n\n| a |\n| - |", "para\n\n- - -\n\n<p>raw</p>", "a\n:--", "| a\n| -"];
    // And a seeded spray of the characters these rules care about.
    const parts = ["a", " ", "\n", "=", "-", "  ", "\t", "#", ">", "*", "1.", "|", "`", "```", "\r\n", "b c", "_", ":", "<", "<div>",
      "<!--", "</p>", "***", "\n\n"];
    let seed = 7;
    const next = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    for (let i = 0; i < 6000; i++) texts.push(Array.from({ length: 1 + next(16) }, () => parts[next(parts.length)]).join(""));
    expect(texts.filter((text) => quick.parse(text) !== stock.parse(text))).toEqual([]);
  });

  it("still makes underlined headings in a chat message", () => {
    expect(renderAgentMarkdown("Plan\n===\n\nSteps\n---\n\ndone")).toMatch(/<h2 class="md-h1">Plan<\/h2>[\s\S]*<h3 class="md-h2">Steps<\/h3>/);
  });
});
