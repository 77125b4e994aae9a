import { describe, expect, it } from "vitest";
import {
  isInsideFolder, isRepoUrl, isScratchFolder, normalizePath, projectIdFor, projectSlug, projectsByUpdated, recentContinuable, sessionFolder,
} from "./projects.js";
import { promptTitle } from "./promptTitle.js";

describe("project helpers", () => {
  it.each([
    ["abc", "abc-22ci"],
    ["", "default-0"],
  ])("the id of %j is %s", (folder, id) => expect(projectIdFor(folder)).toBe(id));

  it("names a folder of only odd characters proj", () => expect(projectIdFor("/home/ada/%%%")).toMatch(/^proj-[0-9a-z]+$/));

  it("compares Windows paths without case and others with it", () => {
    expect(normalizePath("C:\\Repo\\")).toBe("c:/repo");
    expect(normalizePath("C:")).toBe("c:/");
    expect(isInsideFolder("/home/Ada/app/src", "/home/Ada/app")).toBe(true);
    expect(isInsideFolder("/home/Ada/application", "/home/Ada/app")).toBe(false);
    expect(isInsideFolder("/x", "")).toBe(true);
  });
});

describe("more project helpers", () => {
  it.each([
    ["/home/ada/My App!!/", "my-app"],
    ["/home/ada/.hidden_", "hidden"],
    ["/home/ada/" + "a".repeat(70), "a".repeat(64)],
    ["", "default"],
    ["/home/ada/---", "default"],
  ])("the slug of %j is %s", (folder, slug) => expect(projectSlug(folder)).toBe(slug));

  it.each([
    ["git@github.com:ada/app.git", true],
    [" https://github.com/ada/app ", true],
    ["ssh://host/app", true],
    ["git://host/app", true],
    ["ftp://host/app", false],
    ["/home/ada/app", false],
  ])("%j is a repository address: %s", (text, yes) => expect(isRepoUrl(text)).toBe(yes));

  it.each([
    ["/tmp", true],
    ["/private/var/folders/x/y", true],
    ["/home/ada/app/.nestrel/worktrees/a", true],
    ["/home/ada/app/node_modules/x", true],
    ["/home/ada/tmp/app", false],
    ["", false],
  ])("%j is a scratch folder: %s", (path, yes) => expect(isScratchFolder(path)).toBe(yes));

  it("orders projects newest first and finds a session's folder", () => {
    expect(projectsByUpdated([{ id: "a", updated: 1 }, { id: "b", updated: 3 }, { id: "c" }]).map((p) => p.id)).toEqual(["b", "a", "c"]);
    expect(sessionFolder({ project: "/repo", cwd: "/repo/.nestrel/worktrees/a" })).toBe("/repo");
    expect(sessionFolder({ project: "", cwd: "/other" })).toBe("/other");
  });

  it("offers the latest session of another tool for 12 hours", () => {
    const now = 100 * 3600000;
    const at = (hours) => ({ path: "/s/" + hours, updated_ms: now - hours * 3600000 });
    expect(recentContinuable([at(5), at(12), at(1)], now)).toEqual(at(1));
    expect(recentContinuable([at(12), at(20)], now)).toEqual(at(12));
    expect(recentContinuable([at(12.01)], now)).toBeNull();
    expect(recentContinuable(null, now)).toBeNull();
  });
});

describe("display titles", () => {
  it.each([
    ["Resume this task where it stopped: Add a login page\n\nCheck the workspace first (git status).", "Add a login page"],
    ["Continue this task where it stopped: Fix the tests\n\nEarlier work is already in this folder.", "Fix the tests"],
    ['Fork of "Old work" — continue this work as a new task from where it stopped', "Fork: Old work"],
    ["Project orientation — repo map\n\nTask: make it faster", "make it faster"],
    ["Continue where a previous Codex session in this folder left off.\n\nTask: Continue where the previous session left off.", "Continued Codex session"],
    ["just a task", "just a task"],
  ])("%j", (prompt, title) => expect(promptTitle(prompt)).toBe(title));
});
