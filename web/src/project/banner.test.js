import { describe, expect, it } from "vitest";
import {
  answerOf, badgeState, buildOutcome, choiceOf, needsCodeConsent, projectOrientation, readUploadConsent, summaryLine, wantsAutoBuild,
} from "./banner.js";

const analysis = (over = {}) => ({
  kind: "existing", languages: [{ name: "TypeScript", files: 40 }, { name: "CSS", files: 5 }, { name: "HTML", files: 2 }, { name: "Shell", files: 1 }],
  frameworks: ["react", "vite"], package_managers: ["npm"], source_files: 47, layout: [{ name: "src" }, { name: "docs" }],
  docs: [{ path: "SPEC.md", spec: true }, { path: "README.md", spec: false }], summary: "A todo app", test_command: "npm test",
  entry_points: ["src/main.tsx"], has_nestrel_structure: false, git: { is_git: true, branch: "main" }, ...over,
});

describe("the banner's code map badge", () => {
  it.each([
    ["a build running", { indexing: true }, "indexing"],
    ["a docs project indexed with sections", { analysis: analysis({ source_files: 0 }), status: { indexed: true, docs: 3 } }, "docs-indexed"],
    ["a docs project not indexed", { analysis: analysis({ source_files: 0 }), status: { indexed: false } }, "docs"],
    ["a docs project whose docs failed", { analysis: analysis({ source_files: 0 }), status: null, indexError: "docs not indexed — over the cap" }, "failed"],
    ["a code project whose build failed", { analysis: analysis(), status: { indexed: false }, indexError: "gateway 500" }, "failed"],
    ["a built code map", { analysis: analysis(), status: { indexed: true, symbols: 9 } }, "on"],
    ["an unbuilt code map", { analysis: analysis(), status: { indexed: false, symbols: 0 } }, "off"],
    ["an unknown status", { analysis: analysis(), status: null }, null],
  ])("for %s", (_, facts, state) => expect(badgeState(facts)).toBe(state));
});

describe("building the code map on its own", () => {
  const base = { analysis: analysis(), status: { indexed: false }, indexDocs: false, uploadCode: "on", built: new Set(), slug: "app" };
  it("builds a code project once per slug, and a docs project only with docs indexing on", () => {
    expect(wantsAutoBuild(base)).toBe(true);
    expect(wantsAutoBuild({ ...base, built: new Set(["app"]) })).toBe(false);
    expect(wantsAutoBuild({ ...base, analysis: analysis({ source_files: 0 }) })).toBe(false);
    expect(wantsAutoBuild({ ...base, analysis: analysis({ source_files: 0 }), indexDocs: true })).toBe(true);
    expect(wantsAutoBuild({ ...base, analysis: analysis({ source_files: 0, docs: [] }), indexDocs: true })).toBe(false);
  });
  it("never sends a project's code before the user said yes for that project", () => {
    for (const uploadCode of [null, "off"]) {
      expect(wantsAutoBuild({ ...base, uploadCode })).toBe(false);
      expect(wantsAutoBuild({ ...base, uploadCode, indexDocs: true })).toBe(false);
      expect(needsCodeConsent(analysis(), uploadCode)).toBe(true);
    }
    expect(needsCodeConsent(analysis(), "on")).toBe(false);
    expect(needsCodeConsent(analysis({ source_files: 0 }), null)).toBe(false);
  });
  it("reads the build's notice and docs count", () => {
    expect(buildOutcome('{"code":{"notice":" 2 source file(s) could not be read "},"docs":{"docs":4}}')).toEqual({ notice: "2 source file(s) could not be read", docs: 4 });
    expect(buildOutcome("not json")).toEqual({ notice: "", docs: null });
  });
});

describe("the banner's texts", () => {
  it("sums the project up in one line", () => {
    expect(summaryLine(analysis(), { indexed: true, symbols: 1234 })).toBe("taking over · TypeScript/CSS/HTML (react) · 47 files · code map: 1,234 symbols");
    expect(summaryLine(analysis({ kind: "new", languages: [], frameworks: [], source_files: 0 }), null)).toBe("new project · code · 0 files · code map: not built yet");
  });

  it("writes the orientation brief for a first prompt", () => {
    expect(projectOrientation(analysis(), { indexed: true, symbols: 12 })).toBe(
      "Project orientation — existing TypeScript/CSS/HTML (react, vite) project, 47 source files. About: A todo app "
      + "Specification docs (READ THESE FIRST — they define the project and are not in the code graph): SPEC.md. Other docs: README.md. "
      + "Tests run with: npm test. Entry points: src/main.tsx. Top-level layout: src, docs. It is indexed in tessik (12 symbols). "
      + "Follow the existing conventions of this repo. Validate with TDD, then functionally and visually.",
    );
    expect(projectOrientation(analysis({ languages: [], docs: [{ path: "a.md" }], test_command: null, entry_points: [], layout: [], summary: null, has_nestrel_structure: true }), null)).toBe(
      "Project orientation — existing docs-only (react, vite) project, 47 source files. Other docs: a.md. No test command detected. It is not yet indexed in tessik. "
      + "This project uses the Vemra structure (_project_specs/, CLAUDE.md) — keep it current. Follow the existing conventions of this repo. Validate with TDD, then functionally and visually.",
    );
  });

  it("reads the back end's answers as choices", () => {
    expect([choiceOf("yes"), choiceOf("no"), choiceOf(null), choiceOf("maybe")]).toEqual(["on", "off", null, null]);
    expect([answerOf(true), answerOf(false)]).toEqual(["yes", "no"]);
  });

  it.each([
    ["nothing kept by the page", {}, { code: null, docs: null }, null, { code: null, docs: null }],
    ["both kept by the page only", { "nestrel.uploadCode.app": "on", "nestrel.indexDocs.app": "off" }, { code: null, docs: null },
      { code: "yes", docs: "no" }, { code: "yes", docs: "no" }],
    ["the back end's answer wins", { "nestrel.uploadCode.app": "on" }, { code: "no", docs: null }, null, { code: "no", docs: null }],
    ["an unreadable page answer is none", { "nestrel.uploadCode.app": "maybe", "nestrel.indexDocs.app": "on" }, { code: null, docs: null },
      { docs: "yes" }, { code: null, docs: "yes" }],
  ])("hands the page's old answers to the back end once: %s", async (_, stored, backEnd, sent, answer) => {
    const store = new Map(Object.entries(stored));
    const storage = { getItem: (k) => store.get(k) ?? null, removeItem: (k) => store.delete(k) };
    const changes = [];
    const api = {
      uploadConsent: async () => backEnd,
      setUploadConsent: async (folder, change) => {
        changes.push([folder, change]);
        return { ...backEnd, ...change };
      },
    };
    expect(await readUploadConsent(api, "/src/app", "app", storage)).toEqual(answer);
    expect(changes).toEqual(sent ? [["/src/app", sent]] : []);
    expect([...store.keys()]).toEqual([]);
  });
});
