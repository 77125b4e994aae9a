import { describe, expect, it } from "vitest";
import { previewBaseUrl, previewUrl } from "./preview.js";

describe("previewUrl", () => {
  it.each([
    ["vemra-preview://localhost/", "abc123", "index.html", "vemra-preview://localhost/abc123/index.html"],
    ["vemra-preview://localhost", "abc123", "index.html", "vemra-preview://localhost/abc123/index.html"],
    ["vemra-preview://localhost/", "abc123", "docs/a b.html", "vemra-preview://localhost/abc123/docs/a%20b.html"],
    ["vemra-preview://localhost/", "t/k", "a#b/c?d.html", "vemra-preview://localhost/t%2Fk/a%23b/c%3Fd.html"],
    ["vemra-preview://localhost/", "abc", "ü/é.html", "vemra-preview://localhost/abc/%C3%BC/%C3%A9.html"],
  ])("%s + %s + %s", (base, token, rel, url) => {
    expect(previewUrl(base, { token, rel })).toBe(url);
  });

  it("has a base with an empty path", () => {
    expect(new URL(previewBaseUrl()).pathname).toBe("/");
    expect(previewBaseUrl().startsWith("vemra-preview:")).toBe(true);
  });
});
