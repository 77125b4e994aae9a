import { describe, expect, it } from "vitest";
import { continueOffer } from "./ContinueRow.jsx";
import { exampleChips, homeStatusLine } from "./homeFacts.js";

const EXISTING = { kind: "existing", entry_points: ["src/main.ts"], test_command: "npm test", git: { is_git: true, branch: "main" } };
const BUILT = { indexed: true, symbols: 412 };

describe("example chips", () => {
  it.each([
    ["no analysis yet", null, null, {}, []],
    ["a new project", { kind: "new", git: { is_git: false, branch: null } }, null, {}, ["first-build", "plan", "readme"]],
    ["an existing project with everything", EXISTING, BUILT, { explore: true }, ["explain", "fix-tests", "add-tests", "explore"]],
    ["no code map, no tests", { ...EXISTING, test_command: null }, null, {}, ["review", "readme", "tidy", "summarise"]],
    ["a bare folder", { kind: "existing", entry_points: [], git: { is_git: false, branch: null } }, { indexed: false }, { explore: true }, ["explore", "readme", "tidy", "summarise"]],
  ])("%s", (_, analysis, tessik, prefs, ids) => {
    expect(exampleChips(analysis, tessik, "shop", prefs).map((c) => c.id)).toEqual(ids);
  });

  it("fills in the project's name and its first entry point, else the main module", () => {
    const texts = exampleChips({ ...EXISTING, test_command: "pytest" }, BUILT, "shop").map((c) => c.text);
    expect(texts).toEqual(["Explain how shop is structured", "Fix the failing tests", "Add tests for src/main.ts", "Review the last commit for bugs"]);
    const bare = exampleChips({ kind: "existing", entry_points: [], git: {} }, null, "shop", { explore: true });
    expect(bare[0].text).toBe("Where does the main module start, and what calls it?");
  });
});

describe("the home status line", () => {
  it.each([
    [EXISTING, BUILT, 2, "⑂ main · code map: 412 symbols · tests: npm test · 2 to apply"],
    [{ kind: "new", git: { is_git: false, branch: null } }, null, 0, "code map: not built yet"],
  ])("%#", (analysis, tessik, unmerged, text) => {
    expect(homeStatusLine(analysis, tessik, unmerged)).toBe(text);
  });
});

describe("the continue offer", () => {
  const now = Date.UTC(2026, 0, 10, 12);
  const hours = (h) => now - h * 3600000;
  const claude = { source: "claude", title: "fix login", path: "/s/a.jsonl", updated_ms: hours(1) };
  it.each([
    ["a fresh session", [claude], [], "/s/a.jsonl"],
    ["the most recent of several", [claude, { ...claude, path: "/s/b.jsonl", updated_ms: hours(0.5) }], [], "/s/b.jsonl"],
    ["one updated 13 hours ago", [{ ...claude, updated_ms: hours(13) }], [], null],
    ["a dismissed one", [claude], ["/s/a.jsonl"], null],
    ["no sessions", [], [], null],
  ])("%s", (_, sessions, dismissed, path) => {
    expect(continueOffer(sessions, dismissed, now)?.path ?? null).toBe(path);
  });
});
