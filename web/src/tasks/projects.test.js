import { describe, expect, it } from "vitest";
import { isInsideFolder, normalizePath, projectIdFor } from "./projects.js";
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
