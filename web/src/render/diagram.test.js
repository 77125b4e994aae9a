// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { cleanDiagramSource, fitWidth, themeVariables } from "./diagram.js";
import { highlightCode } from "./highlight.js";

describe("diagram source cleaning", () => {
  it("drops directives, front matter and statements that link, call or restyle", () => {
    const source = [
      "---",
      "title: x",
      "---",
      "%%{init: {'securityLevel': 'loose'}}%%",
      "graph TD",
      "  A-->B; click A callback; style B fill:#f00",
      "  CLICK B \"https://x.invalid\"",
      "  classDef red fill:#f00",
      "",
      "  B-->C",
    ].join("\n");
    expect(cleanDiagramSource(source)).toBe("graph TD\n  A-->B\n  B-->C");
  });

  it("drops a directive split over lines", () => {
    expect(cleanDiagramSource("%%{init:\n{}}%%\nsequenceDiagram\nA->>B: hi")).toBe("sequenceDiagram\nA->>B: hi");
  });
});

describe("diagram output", () => {
  it("sets the width from the viewBox, rounded up", () => {
    expect(fitWidth('<svg width="100%" viewBox="0 0 240.2 80"><g/></svg>')).toBe('<svg width="241" viewBox="0 0 240.2 80"><g/></svg>');
    expect(fitWidth('<svg width="10"><g/></svg>')).toBe('<svg width="10"><g/></svg>');
  });

  it("takes only hex colours from the page", () => {
    const vars = { "--vemra-color-surface-canvas": " #0b0b0c", "--vemra-color-text-primary": "CanvasText", "--vemra-font-sans": "" };
    const out = themeVariables((name) => vars[name] ?? "");
    expect(out.background).toBe("#0b0b0c");
    expect(out).not.toHaveProperty("textColor");
    expect(out.fontFamily).toBe("system-ui");
  });
});

describe("code highlighting", () => {
  it("escapes code of unknown or no language", () => {
    expect(highlightCode("<b>&", "klingon")).toBe("&lt;b&gt;&amp;");
    expect(highlightCode("<b>", "")).toBe("&lt;b&gt;");
  });
});

describe("highlighted code", () => {
  it("highlights a known alias and keeps only spans", () => {
    const html = highlightCode('echo "<img src=x onerror=alert(1)>"', "zsh");
    expect(html).toContain('<span class="hljs-');
    expect(html).not.toMatch(/<img/);
  });
});
