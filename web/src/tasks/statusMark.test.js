import { describe, expect, it } from "vitest";
import { newChat } from "./chat.js";
import { groupStatusMark, recordedGroup, recordedStatusMark, taskStatusMark } from "./statusMark.js";
import { qualityRows } from "./checksStore.js";

const task = (over = {}, chat = {}) => ({ id: "t", prompt: "t", cwd: "/p", exitCode: null, ...over, chat: { ...newChat("t"), ...chat } });

describe("a live task's mark", () => {
  it("takes its workspace's quality report from the window's store, as the head, the sidebar and the tiles read it", () => {
    const rows = [{ kind: "security", state: "findings", counts: { open: 1, high: 1 } }];
    qualityRows.setQuality("/ws/marked", { schema: "vemra.quality.v1", overall: "needs work", rows });
    const mark = taskStatusMark(task({ workspace: "/ws/marked" }), { attention: { kind: "done" }, verdict: "validated" });
    expect(mark).toMatchObject({ tone: "fail", label: "Done · 1 check failed", verification: "failed" });
    expect(mark.chip.label).toBe("1 check failed — view");
  });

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

describe("a live task's short label and quality chip, for a tile", () => {
  const QUALITY = {
    clean: { schema: "vemra.quality.v1", overall: "ok", rows: [{ kind: "code_review", state: "clean", counts: {} }, { kind: "adversarial", state: "clean", counts: { refuted: 2, stands: 1 } }] },
    notRun: { schema: "vemra.quality.v1", overall: "partial", rows: [{ kind: "code_review", state: "not_run" }, { kind: "security", state: "not_run" }, { kind: "adversarial", state: "partial" }] },
    findings: { schema: "vemra.quality.v1", overall: "attention", rows: [{ kind: "security", state: "findings", counts: { open: 3, critical: 1, medium: 2 } }] },
  };
  it.each([
    // attention, verdict, quality, tile label, chip label and tone
    ["an approval names no command", { kind: "approval", action: "run: rm -rf build" }, "none", null, "Needs approval", null],
    ["a decision names no question", { kind: "decision", question: "Which one?", more: 2 }, "none", null, "Needs a decision", null],
    ["your turn after failed checks", { kind: "your-turn", question: "Go on?", options: [] }, "failed", null, "Your turn · checks failed", null],
    ["a finished task, unverified", { kind: "done" }, "none", null, "Done · unverified", null],
    ["a suggestion, verified with a clean ledger", { kind: "suggest", question: "Want docs?", options: [] }, "validated", "clean", "Done · suggestion · verified", ["Verified", "ok"]],
    ["a finished task whose ledger has checks not run", { kind: "done" }, "validated", "notRun", "Done · unverified", ["Unverified · 2 not run, 1 incomplete — view", "muted"]],
    ["a finished task with findings", { kind: "idle", message: "" }, "validated", "findings", "Done · 1 check failed", ["1 check failed — view", "bad"]],
    ["a failed check with findings", { kind: "done" }, "failed", "findings", "Done · checks failed", ["Checks failed — view", "bad"]],
    ["a queued task", { kind: "queued", reason: "waiting for a slot" }, "none", null, "Queued", null],
  ])("%s", (_, attention, verdict, quality, tileLabel, chip) => {
    const mark = taskStatusMark(task(), { attention, verdict, quality: quality ? QUALITY[quality] : undefined });
    expect([mark.tileLabel, mark.chip && [mark.chip.label, mark.chip.tone]]).toEqual([tileLabel, chip]);
  });

  it("titles the chip with the quality line", () => {
    const line = (quality) => taskStatusMark(task(), { attention: { kind: "done" }, verdict: "validated", quality }).chip.title;
    expect(line(QUALITY.clean)).toBe("quality: ok — code review clean · adversarial 2 refuted / 1 stand");
    expect(line(QUALITY.findings)).toBe("quality: attention — security 3 open (1 critical, 2 medium)");
  });

  it("says the program's exit stopped a task", () => {
    expect(taskStatusMark(task({ exitCode: -1, stale: "quit" })).tileLabel).toBe("Stopped when Ostley quit");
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
