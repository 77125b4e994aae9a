import { describe, expect, it } from "vitest";
import { newChat } from "../tasks/chat.js";
import { periodCostText, periodMetrics, periodWindow, tokenText } from "./period.js";

const NOW = Date.UTC(2026, 5, 1, 12);
const HOUR = 3_600_000;

describe("the period's window", () => {
  it.each([
    ["the last hour", "1h", {}, [NOW - HOUR, NOW]],
    ["the last day", "24h", {}, [NOW - 24 * HOUR, NOW]],
    ["the last week", "7d", {}, [NOW - 7 * 24 * HOUR, NOW]],
    ["a custom span given backwards", "custom", { from: "2026-06-01T10:00", to: "2026-05-31T10:00" }, [new Date("2026-05-31T10:00").getTime(), new Date("2026-06-01T10:00").getTime()]],
    ["a custom span with only its start", "custom", { from: "2026-06-01T10:00", to: "" }, [NOW, NOW]],
    ["a custom end that is no date, counted as now", "custom", { from: "2026-06-01T10:00", to: "soon" }, [new Date("2026-06-01T10:00").getTime(), NOW]],
  ])("%s", (_, period, inputs, [startMs, endMs]) => {
    expect(periodWindow(period, inputs, NOW)).toEqual({ startMs, endMs });
  });
});

describe("what a period adds up to", () => {
  const task = (id, activeAt, over = {}) => ({ id, prompt: id, cwd: "/p", activeAt, exitCode: null, chat: { ...newChat(id) }, ...over });
  const tasks = [
    task("ok", NOW - 10, { exitCode: 0 }),
    task("bad", NOW - 20, { exitCode: 1 }),
    task("live", NOW - 30),
    task("old", NOW - 2 * HOUR, { exitCode: 1 }),
    task("never", undefined),
  ];

  it("counts the tasks active in the window, ends included, with the error rate", () => {
    const m = periodMetrics(tasks, [], { startMs: NOW - HOUR, endMs: NOW - 10 });
    expect([m.totalTasks, m.completedTasks, m.erroredTasks, m.inFlightTasks]).toEqual([3, 1, 1, 1]);
    expect(Math.round(m.errorRate * 100)).toBe(33);
    expect(periodMetrics([], [], { startMs: NOW, endMs: NOW }).errorRate).toBe(0);
  });

  it("adds up the usage records of the window, models by their tokens, and says when no cost was measured", () => {
    const usage = [
      { timestamp: NOW - 5, model: "small", project: "a", promptTokens: 100, completionTokens: 50, costUsd: 0.01 },
      { timestamp: NOW - 6, model: "big", project: "b", promptTokens: 900, completionTokens: 300, costUsd: 0.2 },
      { timestamp: NOW - 7, model: "small", project: "", promptTokens: 10, completionTokens: 0, costUsd: null },
      { timestamp: NOW - 2 * HOUR, model: "old", project: "c", promptTokens: 5, completionTokens: 5, costUsd: 1 },
    ];
    const m = periodMetrics([], usage, { startMs: NOW - HOUR, endMs: NOW });
    expect([m.promptTokens, m.completionTokens, m.totalTokens, m.costUsd.toFixed(2), m.projects]).toEqual([1010, 350, 1360, "0.21", ["a", "b"]]);
    expect(m.models).toEqual([{ model: "big", calls: 1, tokens: 1200 }, { model: "small", calls: 2, tokens: 160 }]);
    expect(periodCostText(m.costUsd)).toBe("$0.21");
    const none = periodMetrics([], usage.slice(2, 3), { startMs: NOW - HOUR, endMs: NOW });
    expect([none.costUsd, periodCostText(none.costUsd), periodCostText(periodMetrics([], [], { startMs: 0, endMs: NOW }).costUsd)])
      .toEqual([null, "cost unknown", "cost unknown"]);
  });

  it.each([[1260, "1.3k"], [999, "999"], [2_500_000, "2.5M"], [0, "0"], [1000, "1.0k"]])("writes %s tokens as %s", (n, text) => {
    expect(tokenText(n)).toBe(text);
  });
});
