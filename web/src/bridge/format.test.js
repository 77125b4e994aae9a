import { describe, expect, it } from "vitest";
import { relativeTime, shortPath } from "./format.js";

describe("relativeTime", () => {
  const now = Date.parse("2025-06-01T12:00:00Z");
  const ago = (seconds) => new Date(now - seconds * 1000).toISOString();

  it.each([
    [ago(59), "just now"],
    [ago(60), "1m ago"],
    [ago(59 * 60 + 59), "59m ago"],
    [ago(60 * 60), "1h ago"],
    [ago(23 * 3600 + 59 * 60), "23h ago"],
    [ago(24 * 3600), "1d ago"],
    [ago(29 * 86400), "29d ago"],
    [ago(30 * 86400), "1mo ago"],
    [ago(359 * 86400), "11mo ago"],
    [ago(365 * 86400), "1y ago"],
    [ago(800 * 86400), "2y ago"],
    [ago(-60), "just now"],
    ["yesterday", "unknown"],
    ["", "never"],
    [null, "never"],
    [undefined, "never"],
  ])("%s is %s", (time, words) => {
    expect(relativeTime(time, now)).toBe(words);
  });

  it("takes the current time as a Date as well", () => {
    expect(relativeTime(ago(120), new Date(now))).toBe("2m ago");
  });
});

describe("shortPath", () => {
  it.each([
    ["~/code/app", "~/code/app"],
    ["~/code/tools/app", "~/…/tools/app"],
    ["/home/u/code/app", "…/code/app"],
    ["/srv/app", "/srv/app"],
    ["/a/b/c", "…/b/c"],
    ["relative/dir/with/parts", "…/with/parts"],
    ["/home//u/code/", "…/u/code"],
    ["", ""],
  ])("%s gives %s", (path, short) => {
    expect(shortPath(path)).toBe(short);
  });
});
