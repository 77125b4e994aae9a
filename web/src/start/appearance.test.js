// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { applyAppearance, PREFERENCES_KEY, storedAppearance, windowThemeFor } from "./appearance.js";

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
