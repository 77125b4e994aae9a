import { describe, expect, it, vi } from "vitest";
import { progressLabel } from "./PhaseBar.jsx";
import { standardsChips } from "./StandardsRow.jsx";
import { quickAnswer } from "./TaskBanners.jsx";

describe("the plan's progress label", () => {
  const base = { done: 2, total: 5, pct: 40, left: 3, phase_title: "Build" };
  it.each([
    ["the active phase and what is left", base, "Build · 2 of 5 · 40% · 3 left"],
    ["blocked items are not left but not verified", { ...base, blocked: 1 }, "Build · 2 of 5 · 40% · 2 left · 1 not verified"],
    ["stale items want re-verifying", { ...base, phase_title: null, done: 5, left: 0, pct: 100, stale: 2 }, "Re-verify · 5 of 5 · 100% · 2 to re-verify"],
    ["all done", { ...base, phase_title: null, done: 5, left: 0, pct: 100 }, "Done · 5 of 5 · 100%"],
  ])("%s", (_, progress, label) => {
    expect(progressLabel(progress)).toBe(label);
  });
});

describe("the standards chips", () => {
  it.each([
    ["no record", undefined, []],
    ["unsigned with a status and a reason", { signed: false, status: "policy expired", reason: "signature too old", items: [] },
      [{ label: "policy expired", tip: "signature too old", unsigned: true }]],
    ["unsigned without a status", { signed: false, status: "", items: [] },
      [{ label: "policy unsigned — org standards not applied", tip: "policy unsigned — org standards not applied", unsigned: true }]],
    ["signed, required items first", { signed: true, status: "", items: [
      { id: "a", title: "Prefer small commits", enforcement: "soft" }, { id: "b", title: "No secrets in code", enforcement: "hard" }] },
    [{ label: "No secrets in code", tip: "Required (set by your org)", locked: true }, { label: "Prefer small commits", tip: "Guidance" }]],
  ])("%s", (_, standards, chips) => {
    expect(standardsChips(standards).map(({ key: _key, ...rest }) => rest)).toEqual(chips);
  });
});

describe("a quick answer", () => {
  const engine = () => ({ continueTask: vi.fn(), sendFollow: vi.fn() });
  it.each([
    ["an undelivered continue is continued", { retry: { kind: "continue" }, handback: "undelivered" }, "Keep going", ["continueTask", "t1"]],
    ["an undelivered reply is sent again", { retry: { kind: "reply", text: "add tests" }, handback: "undelivered" }, "Send again", ["sendFollow", "t1", "add tests"]],
    ["Keep going after a stop continues the turn", { handback: "stop" }, "Keep going", ["continueTask", "t1"]],
    ["Try again after an error is a reply", { handback: "error" }, "Try again", ["sendFollow", "t1", "Try again"]],
    ["an offered option is the reply", {}, "Yes", ["sendFollow", "t1", "Yes"]],
  ])("%s", (_, attention, option, [op, ...args]) => {
    const e = engine();
    quickAnswer({ id: "t1" }, { kind: "your-turn", options: [option], ...attention }, e, option);
    expect(e[op]).toHaveBeenCalledWith(...args);
    expect(e[op === "sendFollow" ? "continueTask" : "sendFollow"]).not.toHaveBeenCalled();
  });
});
