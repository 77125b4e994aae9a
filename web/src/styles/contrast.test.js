import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// The colour values of each theme as themes.css writes them, read from its blocks in order.
const CSS = readFileSync(new URL("./themes.css", import.meta.url), "utf8");
const THEMES = ["dark", "light", "high-contrast"];

function themeTokens(name) {
  const block = CSS.split(/\n\s*\n/).find((part) => part.includes(`[data-theme="${name}"]`));
  const tokens = {};
  for (const [, key, value] of block.matchAll(/--vemra-color-([\w-]+):\s*(#[0-9a-fA-F]{6})\s*;/g)) tokens[key] = value;
  return tokens;
}

function luminance(hex) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255)
    .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Text and the fill it is drawn on, as the button and text rules of base.css pair them.
const PAIRS = [
  ["a plain button", "text-primary", "surface-overlay"],
  ["a danger button", "status-danger-soft", "surface-overlay"],
  ["the suggested action", "action-primary-text", "action-primary"],
  ["a suggested danger action", "text-inverse", "action-danger"],
  ["body text", "text-primary", "surface-canvas"],
  ["secondary text", "text-secondary", "surface-canvas"],
  ["muted text", "text-muted", "surface-canvas"],
];

describe("text against its fill", () => {
  it("measures black on white at 21 : 1", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
  });

  describe.each(THEMES)("in the %s theme", (theme) => {
    const tokens = themeTokens(theme);
    it.each(PAIRS)("%s reads at 4.5 : 1 or better", (_, text, fill) => {
      expect(tokens[text], text).toMatch(/^#/);
      expect(tokens[fill], fill).toMatch(/^#/);
      expect(contrast(tokens[text], tokens[fill])).toBeGreaterThanOrEqual(4.5);
    });
  });
});
