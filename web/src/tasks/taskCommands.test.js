import { describe, expect, it } from "vitest";
import { branchNameProblem, consentMessage } from "./taskCommands.js";

describe("new branch names", () => {
  it.each([
    ["", "Type a name for the new branch."],
    ["fix login", "A branch name can't have spaces. Try dashes, e.g. fix-login."],
    ["nestrel/x", "Names starting with nestrel/ are kept for safe copies."],
    ["main", "A branch called main already exists. Pick it from the list instead."],
    ["feature.lock", "feature.lock isn't a valid branch name."],
    ["-x", "-x isn't a valid branch name."],
    ["a..b", "a..b isn't a valid branch name."],
    ["a@{b", "a@{b isn't a valid branch name."],
    ["fix-login", null],
  ])("%j", (name, problem) => expect(branchNameProblem(name, ["main"])).toBe(problem));
  it("reads the consent marker", () => {
    expect(consentMessage("needs-consent: You have 1 uncommitted change in this folder (a.txt).")).toBe("You have 1 uncommitted change in this folder (a.txt).");
    expect(consentMessage("git refused")).toBeNull();
  });
});
