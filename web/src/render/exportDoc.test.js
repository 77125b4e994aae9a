// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { docSlug, docTitle, htmlDocument, markdownDocument, proposedDocPath, withoutMoreDetail } from "./exportDoc.js";

describe("the exported document's name and title", () => {
  it.each([
    ["Why is the config TOML?", "why-is-the-config-toml"],
    ["  ---  ", "explore-answer"],
    ["Ünïcode & <tags>!", "n-code-tags"],
    ["a".repeat(59) + " b", "a".repeat(59)],
  ])("slugs %j as %s", (question, slug) => expect(docSlug(question)).toBe(slug));

  it("proposes a path under docs/architecture with the date and the format's extension", () => {
    expect(proposedDocPath("Why TOML?", "html", "2026-12-17")).toBe("docs/architecture/why-toml-2026-12-17.html");
    expect(proposedDocPath("Why TOML?", "markdown", "2026-12-17")).toBe("docs/architecture/why-toml-2026-12-17.md");
  });

  it.each([
    ["a  short\\n question", "a short question"],
    ["", "Explore answer"],
    ["word ".repeat(30), "word ".repeat(18).trim() + "…"],
  ])("titles %j", (question, title) => expect(docTitle(question.replace(/\\n/g, "\n"))).toBe(title));

  it.each([
    ["Answer.\n\n**More detail?**", "Answer."],
    ["Answer.\nMore detail?\n", "Answer."],
    ["More detail? Yes, here.", "More detail? Yes, here."],
  ])("drops a closing More detail line from %j", (answer, kept) => expect(withoutMoreDetail(answer)).toBe(kept));
});

describe("the exported document's content", () => {
  it("writes Markdown with the title, the question quoted and the answer", () => {
    expect(markdownDocument({ question: "Why\nTOML?", answer: "\nBecause.\n\nMore detail?", date: "2026-12-17" })).toBe(
      "# Why TOML?\n\n> Why TOML?\n\n_Exported from Vemra Explore · 2026-12-17_\n\nBecause.\n");
  });

  it("writes one self-contained HTML file: escaped texts, the drawn diagrams in place, nothing that loads", async () => {
    const answer = "Intro <script>alert(1)</script> ![x](https://evil.example/x.png)\n\n```mermaid\nflowchart LR\n  a --> b\n```\n\n```js\nconst a = 1;\n```\n\n```mermaid\nbad\n```";
    const draw = async (source) => {
      if (source === "bad") throw new Error("parse error");
      return '<svg viewBox="0 0 10 10"><text>ok</text></svg>';
    };
    const html = await htmlDocument({ question: "Q <b>?</b>", answer, date: "2026-12-17", source: "ask", meta: { question: 'a"b' }, draw, readVar: () => "" });
    expect(html.startsWith('<!DOCTYPE html>\n<html lang="en">')).toBe(true);
    expect(html).toContain(`content="default-src 'none'; style-src 'unsafe-inline'; img-src data:"`);
    expect(html).toContain('<meta name="vemra:question" content="a&quot;b">');
    expect(html).toContain("<title>Q &lt;b&gt;?&lt;/b&gt;</title>");
    expect(html).toContain('<div class="meta">Exported from Vemra Explore · 2026-12-17 · ask</div>');
    expect(html).toContain('<figure class="diagram"><svg viewBox="0 0 10 10"><text>ok</text></svg></figure>');
    expect(html).toContain('<figure class="diagram"><pre><code>bad</code></pre></figure>');
    expect(html).toContain("hljs-keyword");
    expect(html).not.toMatch(/<script|<img|@@DIAGRAM/);
    expect(html).toContain("Image: x (not loaded; click to open)");
    expect(html).toContain("background:#0b0b0c");
  });
});
