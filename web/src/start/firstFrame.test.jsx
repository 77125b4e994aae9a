// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { URL as FileURL } from "node:url";
import { Profiler, act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { applyAppearance, followSystemTheme, PREFERENCES_KEY, storedAppearance } from "./appearance.js";

const pageText = readFileSync(new FileURL("../../index.html", import.meta.url), "utf8");
const themeScript = readFileSync(new FileURL("../../public/first-theme.js", import.meta.url), "utf8");
const staticFrame = new DOMParser().parseFromString(pageText, "text/html").getElementById("root").innerHTML;

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe("the first frame drawn before the page's script", () => {
  let host;
  let root;
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    delete window.__ostley_post;
  });

  it("is the wait for the stored key, which the script's first commit leaves exactly as it was", async () => {
    const { App } = await import("../App.jsx");
    // No command is answered while the first frame is drawn.
    window.__ostley_post = () => new Promise(() => {});
    expect(staticFrame).toContain("keychain-wait");
    host = document.createElement("div");
    host.innerHTML = staticFrame;
    document.body.append(host);
    const commits = [];
    root = createRoot(host);
    await act(async () => root.render(<Profiler id="page" onRender={() => commits.push(host.innerHTML)}><App /></Profiler>));
    expect(commits.length).toBeGreaterThan(0);
    expect(commits[0]).toBe(staticFrame);
  });
});

describe("the appearance set before the first frame", () => {
  const media = (matched) => (query) => ({ matches: matched.includes(query), addEventListener() {}, removeEventListener() {} });
  const storageWith = (text) => ({ getItem: (key) => (key === PREFERENCES_KEY ? text : null) });

  // What the page's script would set, against what the plain script sets, on a fresh root.
  const byModule = (stored, matched) => {
    const element = document.createElement("html");
    applyAppearance(element, storedAppearance(storageWith(stored)));
    followSystemTheme(element, media(matched));
    return [element.getAttribute("data-theme"), element.getAttribute("data-system-theme")];
  };
  const byPlainScript = (stored, matched) => {
    const element = document.createElement("html");
    const run = new Function("document", "globalThis", themeScript);
    run({ documentElement: element }, { localStorage: storageWith(stored), matchMedia: media(matched) });
    return [element.getAttribute("data-theme"), element.getAttribute("data-system-theme")];
  };

  it.each([
    [JSON.stringify({ appearance: "light" }), []],
    [JSON.stringify({ appearance: "dark" }), ["(prefers-color-scheme: light)"]],
    [JSON.stringify({ appearance: "high-contrast" }), []],
    [JSON.stringify({ appearance: "system" }), ["(prefers-color-scheme: light)"]],
    [JSON.stringify({ appearance: "system" }), ["(prefers-color-scheme: light)", "(prefers-contrast: more)"]],
    [JSON.stringify({ appearance: "sepia" }), []],
    ["[\"light\"]", ["(prefers-color-scheme: light)"]],
    ["{not json", []],
    [null, ["(prefers-contrast: more)"]],
  ])("stored %s with the system matching %j is what the page's script sets", (stored, matched) => {
    expect(byPlainScript(stored, matched)).toEqual(byModule(stored, matched));
  });

  it("counts storage that cannot be read, and a window without media queries, as the module does", () => {
    const element = document.createElement("html");
    const broken = { getItem() { throw new Error("denied"); } };
    new Function("document", "globalThis", themeScript)({ documentElement: element }, { localStorage: broken });
    const expected = document.createElement("html");
    applyAppearance(expected, storedAppearance(broken));
    followSystemTheme(expected, undefined);
    expect([element.getAttribute("data-theme"), element.getAttribute("data-system-theme")])
      .toEqual([expected.getAttribute("data-theme"), expected.getAttribute("data-system-theme")]);
  });
});

describe("the style sheet of the first frame", () => {
  // The sheet a file names, with the sheets it imports in their place.
  const sheetText = (url) =>
    readFileSync(url, "utf8").replace(/@import\s+"([^"]+)";/g, (_, path) => sheetText(new FileURL(path, url)));
  const page = new DOMParser().parseFromString(pageText, "text/html");

  it("is the one the page links, and styles every class the first frame uses", () => {
    const links = [...page.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.getAttribute("href"));
    expect(links).toEqual(["/src/styles/shared.css"]);
    const sheet = sheetText(new FileURL("../styles/shared.css", import.meta.url));
    const used = [...page.getElementById("root").querySelectorAll("[class]")].flatMap((element) => [...element.classList]);
    // The name is read out, never drawn: its one rule is sr-only's.
    const drawn = used.filter((name) => name !== "app-name");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.filter((name) => !new RegExp(`\\.${name}\\b[^{]*\\{`).test(sheet))).toEqual([]);
  });
});
