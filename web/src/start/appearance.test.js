// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { applyAppearance, followSystemTheme, PREFERENCES_KEY, storedAppearance, systemTheme, windowThemeFor } from "./appearance.js";

const storageWith = (text) => ({ getItem: (key) => (key === PREFERENCES_KEY ? text : null) });

describe("start-up appearance", () => {
  it.each([
    [JSON.stringify({ appearance: "high-contrast" }), "high-contrast", "high-contrast", "dark"],
    [JSON.stringify({ appearance: "dark" }), "dark", "dark", "dark"],
    [JSON.stringify({ appearance: "light" }), "light", "light", "light"],
    [JSON.stringify({ appearance: "system" }), "system", null, null],
    [JSON.stringify({ appearance: "sepia" }), "system", null, null],
    [JSON.stringify({ other: 1 }), "system", null, null],
    ["[1,2]", "system", null, null],
    ["{not json", "system", null, null],
    [null, "system", null, null],
  ])("stored %s starts as %s (data-theme %s, window %s)", (stored, appearance, dataTheme, windowTheme) => {
    const root = document.createElement("html");
    root.setAttribute("data-theme", "stale");
    const chosen = storedAppearance(storageWith(stored));
    applyAppearance(root, chosen);
    expect(chosen).toBe(appearance);
    expect(root.getAttribute("data-theme")).toBe(dataTheme);
    expect(windowThemeFor(chosen)).toBe(windowTheme);
  });

  it("counts storage that cannot be read as no preference", () => {
    const broken = {
      getItem() {
        throw new Error("denied");
      },
    };
    expect(storedAppearance(broken)).toBe("system");
    expect(storedAppearance(undefined)).toBe("system");
  });
});

describe("the system's theme", () => {
  it.each([
    // the queries the system matches, the theme
    [[], "dark"],
    [["(prefers-color-scheme: light)"], "light"],
    [["(prefers-contrast: more)"], "high-contrast"],
    [["(prefers-color-scheme: light)", "(prefers-contrast: more)"], "high-contrast"],
  ])("matching %j is %s", (matched, theme) => {
    expect(systemTheme((q) => matched.includes(q))).toBe(theme);
  });

  it("follows the system's changes on the root until told to stop", () => {
    const lists = {};
    const matchMedia = (query) => (lists[query] = { matches: false, listeners: new Set(), addEventListener: (_, f) => lists[query].listeners.add(f), removeEventListener: (_, f) => lists[query].listeners.delete(f) });
    const root = document.createElement("html");
    const stop = followSystemTheme(root, matchMedia);
    expect(root.getAttribute("data-system-theme")).toBe("dark");
    const change = (query, matches) => {
      lists[query].matches = matches;
      for (const f of lists[query].listeners) f();
    };
    change("(prefers-color-scheme: light)", true);
    expect(root.getAttribute("data-system-theme")).toBe("light");
    change("(prefers-contrast: more)", true);
    expect(root.getAttribute("data-system-theme")).toBe("high-contrast");
    stop();
    change("(prefers-contrast: more)", false);
    expect(root.getAttribute("data-system-theme")).toBe("high-contrast");
  });
});
