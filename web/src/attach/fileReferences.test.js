import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/kit.jsx";
import { appendReferences, looksSensitive, referenceFiles, refusalNote, relativeInside } from "./fileReferences.js";

afterEach(() => vi.unstubAllGlobals());

describe("relativeInside", () => {
  it.each([
    ["C:\\repo", "C:\\repo\\src\\a.ts", "src/a.ts"],
    ["c:\\repo", "C:\\repo\\a.ts", "a.ts"],
    ["\\\\?\\C:\\repo", "C:\\repo\\a.ts", "a.ts"],
    ["\\\\?\\UNC\\srv\\share\\repo", "\\\\srv\\share\\repo\\a.ts", "a.ts"],
    ["/home/u/repo", "/home/u/repo/./docs//x.md", "docs/x.md"],
    ["/home/u/repo", "/home/u/repo/src/../b.md", "b.md"],
    ["/home/u/repo", "/home/u/repo", null],
    ["/home/u/repo", "/home/u/repository/a.md", null],
    ["/home/u/repo", "/home/u/Repo/a.md", null],
    ["/home/u/repo", "/home/u/repo/../../../../x", null],
    ["C:\\", "C:\\a.txt", null],
    ["/", "/etc/passwd", null],
    ["", "/home/u/repo/a.md", null],
    ["C:\\repo", "D:\\repo\\a.md", null],
  ])("%s and %s give %s", (root, path, relative) => {
    expect(relativeInside(root, path)).toBe(relative);
  });
});

describe("looksSensitive", () => {
  it.each([
    [".env", true],
    ["config/.env.production", true],
    ["certs/server.PEM", true],
    ["keys/deploy.key", true],
    ["id_ed25519.pub", true],
    [".ssh/config", true],
    ["home/.AWS/config", true],
    [".npmrc", true],
    ["aws_credentials.json", true],
    ["src/environment.ts", false],
    ["docs/keys.md", false],
    ["ssh/readme.md", false],
  ])("%s: %s", (path, sensitive) => {
    expect(looksSensitive(path)).toBe(sensitive);
  });
});

describe("referenceFiles", () => {
  it("references project files, quoting paths with spaces, and refuses secrets and outsiders", async () => {
    const { calls } = installFakeShell({ canonicalize_paths: ({ paths }) => paths });
    const picks = ["C:\\repo\\.env.local", "C:\\other\\a.txt", "C:\\repo\\docs\\My Notes.md", "C:\\repo\\src\\main.rs"];
    const outcome = await referenceFiles("C:\\repo", picks);
    expect(calls[0].args).toEqual({ paths: ["C:\\repo", ...picks] });
    expect(outcome).toEqual({
      refs: ['@"docs/My Notes.md"', "@src/main.rs"],
      refused: [
        { path: "C:\\repo\\.env.local", reason: "sensitive" },
        { path: "C:\\other\\a.txt", reason: "outside" },
      ],
    });
  });

  it("judges the canonical forms, and refuses a pick without one as not found", async () => {
    installFakeShell({ canonicalize_paths: () => ["/real/repo", "/real/repo/a.md", null] });
    const outcome = await referenceFiles("/link/repo", ["/link/repo/a.md", "/link/repo/gone.md"]);
    expect(outcome).toEqual({ refs: ["@a.md"], refused: [{ path: "/link/repo/gone.md", reason: "unresolved" }] });
  });

  it("refuses every pick as not found when the paths can't be resolved", async () => {
    installFakeShell({
      canonicalize_paths: () => {
        throw new Error("no such folder");
      },
    });
    const outcome = await referenceFiles("/repo", ["/repo/a.md", "/repo/b/c.md"]);
    expect(outcome.refs).toEqual([]);
    expect(refusalNote(outcome.refused)).toBe("Not attached — couldn't find: a.md, c.md.");
  });

  it("refuses everything as outside without a project folder, asking nothing", async () => {
    const { calls } = installFakeShell({});
    const outcome = await referenceFiles("", ["/repo/a.md"]);
    expect(outcome.refused).toEqual([{ path: "/repo/a.md", reason: "outside" }]);
    expect(calls).toEqual([]);
  });
});

describe("the composer's text and note", () => {
  it.each([
    ["", ["@a.md"], "@a.md "],
    ["look at", ["@a.md", '@"b c.md"'], 'look at @a.md @"b c.md" '],
    ["look at ", ["@a.md"], "look at @a.md "],
    ["unchanged", [], "unchanged"],
  ])("%j with %j gives %j", (text, refs, result) => {
    expect(appendReferences(text, refs)).toBe(result);
  });

  it("says each kind of refusal once, in a fixed order", () => {
    const note = refusalNote([
      { path: "/r/x/c.txt", reason: "unresolved" },
      { path: "/r/.env", reason: "sensitive" },
      { path: "/o/a.txt", reason: "outside" },
      { path: "/o/b.txt", reason: "outside" },
    ]);
    expect(note).toBe(
      "Not attached — outside this project: a.txt, b.txt. Not attached — looks like a secret: .env. Not attached — couldn't find: c.txt.",
    );
    expect(refusalNote([])).toBe("");
  });
});
