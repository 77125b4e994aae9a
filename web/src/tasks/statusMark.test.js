import { describe, expect, it } from "vitest";
import { newChat } from "./chat.js";
import { groupStatusMark, recordedGroup, recordedStatusMark, taskStatusMark } from "./statusMark.js";

const task = (over = {}, chat = {}) => ({ id: "t", prompt: "t", cwd: "/p", exitCode: null, ...over, chat: { ...newChat("t"), ...chat } });

describe("a live task's mark", () => {
  it.each([
    // attention, verdict, tone, label
    ["a finished task without checks", { kind: "done" }, "none", "warn", "Done · unverified (checks not run)"],
    ["a finished task whose checks still say running", { kind: "done" }, "running", "warn", "Done · unverified (checks not run)"],
    ["a finished task whose checks failed", { kind: "done" }, "failed", "fail", "Done · checks failed"],
    ["a finished task whose checks passed", { kind: "done" }, "validated", "ok", "Done · verified"],
    ["an idle task that passed", { kind: "idle", message: "" }, "validated", "ok", "Finished · verified"],
    ["an idle task whose checks run", { kind: "idle", message: "" }, "running", "warn", "Finished · running checks…"],
    ["a suggestion with nothing to check", { kind: "suggest", question: "Want me to add docs?", options: [] }, "unproven", "warn", "Done · suggestion: Want me to add docs? · unverified (no check applies)"],
    ["your turn before any check", { kind: "your-turn", question: "Go on?", options: [] }, "none", "needs", "Your turn: Go on?"],
    ["your turn after failed checks", { kind: "your-turn", question: "Go on?", options: [] }, "failed", "fail", "Your turn: Go on? · checks failed"],
    ["an approval, whatever the checks say", { kind: "approval", action: "run: ls" }, "failed", "needs", "Needs approval: run: ls"],
    ["a running task", { kind: "running" }, "validated", "run", "Running"],
    ["a queued task", { kind: "queued", reason: "waiting for a slot" }, "none", "paused", "Queued · waiting for a slot"],
    ["a paused task", { kind: "paused", cause: "sleep" }, "none", "paused", "Paused (sleep)"],
    ["a task open in another window", { kind: "elsewhere" }, "none", "paused", "Open in another window"],
    ["a failed run", { kind: "failed" }, "validated", "fail", "Failed"],
    ["a stopped run, not a failure", { kind: "stopped" }, "failed", "paused", "Stopped"],
  ])("%s", (_, attention, verdict, tone, label) => {
    expect(taskStatusMark(task(), { attention, verdict })).toMatchObject({ tone, label });
  });

  it.each([
    ["its stored verdict", task({ exitCode: 0, verdict: "failed" }), "fail", "Done · checks failed"],
    ["a stop by the user (a discard undone)", task({ exitCode: -1 }), "paused", "Stopped"],
    ["a stop by the program's exit", task({ exitCode: -1, stale: "quit" }), "paused", "Stopped when Ostley quit"],
    ["an agent that could not start", task({ exitCode: -1, startFailed: true }), "fail", "Failed"],
  ])("reads the task itself: %s", (_, t, tone, label) => {
    expect(taskStatusMark(t)).toMatchObject({ tone, label });
  });
});

describe("a recorded task's mark", () => {
  it.each([
    // recorded status word, group
    ["paused", "paused"], ["interrupted", "stopped"], ["cancelled", "stopped"], ["stopped", "stopped"], ["incomplete", "stopped"],
    ["failed", "failed"], ["error", "failed"], ["completed", "done"], ["empty", "done"], ["done", "done"],
  ])("%s reads as %s", (status, group) => {
    expect(recordedGroup(status)).toBe(group);
  });

  it.each([
    ["running", "paused", "Stopped"],
    ["needs-you", "needs", "Needs you"],
    ["stopped", "paused", "Stopped"],
    ["done", "ok", "Done"],
    ["failed", "fail", "Failed"],
  ])("the %s group", (group, tone, label) => {
    expect(groupStatusMark(group === "running" ? "stopped" : group)).toMatchObject({ tone, label });
  });

  it.each([
    // a safe copy's record: status, tests passed, tone, label
    ["running", null, "paused", "Stopped"],
    ["unknown", null, "paused", "Stopped"],
    ["failed", null, "fail", "Failed"],
    ["paused", null, "paused", "Paused"],
    ["done", true, "ok", "Done · verified"],
    ["done", false, "fail", "Done · checks failed"],
    ["done", null, "warn", "Done · unverified (checks not run)"],
  ])("a copy whose task is not live, recorded %s with tests passed %s", (status, testsPassed, tone, label) => {
    expect(recordedStatusMark(status, { testsPassed })).toMatchObject({ tone, label });
  });
});
