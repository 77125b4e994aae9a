import { describe, expect, it } from "vitest";
import { activityTime, changeSummary, copiesHeader, moreCommits, safeCopyAdvice, safeCopyTitle } from "./safeCopies.js";

const NOW = 1_700_000_000;
const DAY = 86400;
const copy = (over = {}) => ({
  path: "/r/.nestrel/worktrees/a", branch: "nestrel/a", taskId: "a", prompt: "add tests", status: "done", testsPassed: true, base: "main",
  filesChanged: 2, insertions: 10, deletions: 3, testFiles: 0, commits: [], lastActivity: NOW - 3600, dirty: false, conflicts: false, ...over,
});

describe("the advice for a safe copy", () => {
  it.each([
    ["no files and no commits, even when its task failed", { filesChanged: 0, status: "failed" }, "discard", "No changes vs main — nothing to keep"],
    ["idle for 15 days with conflicts", { lastActivity: NOW - 15 * DAY, conflicts: true }, "discard", "Stale — no activity in 15 days"],
    ["idle for 13 days with conflicts", { lastActivity: NOW - 13 * DAY, conflicts: true }, "resume", "Conflicts with main — continue the task to sort them out before applying"],
    ["a task that was paused", { status: "paused" }, "resume", "Task was paused (sleep, shutdown, quit or network) — continue the task to continue it"],
    ["failing tests", { testsPassed: false }, "resume", "Tests failed — continue the task to fix them"],
    ["tests not run", { testsPassed: null }, "resume", "Finished, but tests haven't run — continue the task to validate"],
    ["a finished copy with passing tests", {}, "merge", "Applies cleanly to main and tests passed"],
  ])("for %s", (_, over, action, reason) => {
    expect(safeCopyAdvice(copy(over), NOW)).toEqual({ action, reason });
  });
});

describe("a safe copy's card texts", () => {
  it("summarises its changes", () => {
    expect(changeSummary(copy({ testFiles: 1, dirty: true }))).toBe("2 files · +10 \u22123 · 1 test file · uncommitted");
    expect(changeSummary(copy({ filesChanged: 1, testFiles: 2 }))).toBe("1 file · +10 \u22123 · 2 test files");
    expect(changeSummary(copy({ filesChanged: 0 }))).toBe("no changes");
  });
  it("counts the commits beyond three", () => {
    const commits = (n) => Array.from({ length: n }, (_, i) => ({ sha: "abc000" + i, subject: "c" }));
    expect(moreCommits(commits(3))).toBe("");
    expect(moreCommits(commits(4))).toBe("+1 more commit");
    expect(moreCommits(commits(5))).toBe("+2 more commits");
  });
  it("shows an age only for a plausible time", () => {
    expect(activityTime(0, NOW)).toBeNull();
    expect(activityTime(NOW + 2 * DAY, NOW)).toBeNull();
    expect(activityTime(NOW - 60, NOW)).toBe(new Date((NOW - 60) * 1000).toISOString());
  });
  it("takes its title from the task, after an orientation brief, else the branch", () => {
    expect(safeCopyTitle(copy({ prompt: "Project orientation — existing JS project.\n\nTask: fix the login\nmore" }))).toBe("fix the login");
    expect(safeCopyTitle(copy({ prompt: "" }))).toBe("nestrel/a");
    const changed = { filesChanged: 1 };
    const empty = { filesChanged: 0, commits: [] };
    expect([[changed], [changed, changed], [changed, empty], [empty]].map(copiesHeader)).toEqual([
      "⎇ 1 task with changes to apply", "⎇ 2 tasks with changes to apply", "⎇ 1 task with changes to apply", "⎇ 1 task with nothing to apply",
    ]);
  });
});
