import { describe, expect, it, vi } from "vitest";
import { classifyLink, resolvePath } from "./links.js";
import { routeLink } from "./useLinkRouting.js";

vi.mock("../bridge/index.js", () => ({ openExternal: vi.fn(() => Promise.resolve()) }));

describe("link targets", () => {
  it.each([
    ["", null],
    ["#top", null],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,x", null],
    ["tel:+4930", null],
    ["ftp://x.example/f", null],
    ["http://[bad", null],
    ["src/app.js:42", { kind: "file", path: "docs/src/app.js", line: 42 }],
    ["src/app.js:42:7", { kind: "file", path: "docs/src/app.js", line: 42 }],
    ["./a.md#L10-L20", { kind: "file", path: "docs/a.md", line: 10 }],
    ["a.md#L10-20", { kind: "file", path: "docs/a.md", line: 10 }],
    ["a.md:0", { kind: "file", path: "docs/a.md", line: null }],
    ["../../up.md", { kind: "file", path: "../up.md", line: null }],
    ["my%20file.md?x=1", { kind: "file", path: "docs/my file.md", line: null }],
    ["bad%E0.md", { kind: "file", path: "docs/bad%E0.md", line: null }],
    ["/etc/x.conf", { kind: "file", path: "/etc/x.conf", line: null }],
    ["file:///home/u/a.txt", { kind: "file", path: "/home/u/a.txt", line: null }],
    ["file://localhost/home/u/a.txt:3", { kind: "file", path: "/home/u/a.txt", line: 3 }],
    ["localhost:5173/app?x=1", { kind: "preview", url: "http://localhost:5173/app?x=1" }],
    ["web.localhost:3000", { kind: "preview", url: "http://web.localhost:3000/" }],
    ["http://127.0.0.1:8080/", { kind: "preview", url: "http://127.0.0.1:8080/" }],
    ["https://example.com/a", { kind: "external", url: "https://example.com/a" }],
    ["mailto:a@example.com", { kind: "mailto", url: "mailto:a@example.com" }],
  ])("%s", (href, target) => {
    expect(classifyLink(href, "docs")).toEqual(target);
  });

  it("drops .. above the root of an absolute path", () => {
    expect(resolvePath("/home/u", "../../../x")).toBe("/x");
    expect(resolvePath("", "a/./b/../c")).toBe("a/c");
  });

  it("prefers the renderer's handler, then the screen's", () => {
    const own = { file: vi.fn() };
    const shared = { file: vi.fn(), preview: vi.fn() };
    routeLink({ kind: "file", path: "a", line: 2 }, own, shared);
    routeLink({ kind: "preview", url: "http://localhost:1/" }, own, shared);
    expect(own.file).toHaveBeenCalledWith("a", 2);
    expect(shared.file).not.toHaveBeenCalled();
    expect(shared.preview).toHaveBeenCalledWith("http://localhost:1/");
  });
});
