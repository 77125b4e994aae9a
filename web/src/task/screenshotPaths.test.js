import { describe, expect, it } from "vitest";
import { isScreenshotPath, screenshotCaption, stripTitle, validationChipText } from "./screenshotPaths.js";

describe("the screenshot filter", () => {
  const root = "/work/app";
  it.each([
    ["/work/app/screenshots/diagram.svg", false, "an SVG even inside a screenshots folder"],
    ["/work/app/screenshots/home.SVG", false, "an SVG in capitals"],
    ["/work/app/public/screenshot-home.png", false, "named like a screenshot inside public"],
    ["/work/app/src/Assets/capture.png", false, "inside an asset folder of any case"],
    ["/work/app/desktop/icons/snapshot.png", false, "inside an icons folder"],
    ["/work/app/docs/screenshot-home.png", true, "named like a screenshot inside docs"],
    ["/work/app/docs/Screen-Shot 2024.PNG", true, "the name in any case"],
    ["/work/app/public/screenshots/logo.png", true, "a screenshot folder wins over an asset folder"],
    ["/work/app/Test-Results/run/1.png", true, "a screenshot folder in any case"],
    ["/work/app/cypress/screenshots/login.spec/failed.png", true, "cypress screenshots"],
    ["/work/app/e2e/__snapshots__/x.png", true, "snapshot folder"],
    ["/work/app/docs/logo.png", false, "an ordinary picture"],
    ["/work/app/img/logo.png", false, "an ordinary asset"],
    ["/work/app/screenshots.png/logo.png", false, "only folders count as screenshot folders, not the file name's look"],
    ["/work/app/visual", false, "a file named like a folder"],
    ["C:\\app\\visual\\x.png", false, "a backslash is no separator"],
  ])("%s → %s (%s)", (path, shown) => {
    expect(isScreenshotPath(path, root)).toBe(shown);
  });

  it("reads folders only below the task's folder", () => {
    expect(isScreenshotPath("/home/u/images/app/docs/screenshot.png", "/home/u/images/app")).toBe(true);
    expect(isScreenshotPath("/home/u/captures/app/docs/logo.png", "/home/u/captures/app/")).toBe(false);
    expect(isScreenshotPath("/home/u/captures/app/docs/logo.png")).toBe(true);
    expect(isScreenshotPath(undefined, root)).toBe(false);
  });
});

describe("the viewer's words", () => {
  it.each([
    ["home_page--v2.png", "Home page v2"],
    ["login screen.final.jpeg", "Login screen.final"],
    ["__x__.png", "X"],
    ["noext", "Noext"],
  ])("caption of %s is %s", (name, caption) => expect(screenshotCaption(name)).toBe(caption));

  it.each([
    ["validated", "✓ Validated"],
    ["failed", "✗ Validation failed"],
    ["running", "Validating…"],
    ["none", "Not validated yet"],
    [undefined, "Not validated yet"],
    ["unproven", "No proof — no check applied"],
  ])("chip for %s reads %s", (verdict, text) => expect(validationChipText(verdict)).toBe(text));

  it("counts in the plural above one", () => {
    expect(stripTitle(1)).toBe("📸 1 screenshot — click to view");
    expect(stripTitle(3)).toBe("📸 3 screenshots — click to view");
  });
});
