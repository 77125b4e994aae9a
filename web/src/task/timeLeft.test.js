import { describe, expect, it } from "vitest";
import { timeLeftLabel, timeLeftMs } from "./timeLeft.js";

const MIN = 60_000;
const NOW = 1_000 * MIN;

describe("time left", () => {
  it.each([
    ["10 minutes in, no plan", 10, undefined, 30 * MIN],
    ["10 minutes in, 2 of 4 done", 10, { total: 4, done: 2, left: 2 }, 10 * MIN],
    ["10 minutes in, all done", 10, { total: 4, done: 4, left: 0 }, null],
    ["10 minutes in, nothing done yet", 10, { total: 4, done: 0, left: 4 }, 30 * MIN],
    ["an empty plan counts as none", 10, { total: 0, done: 0, left: 0 }, 30 * MIN],
    ["past the first guess", 45, undefined, null],
    ["a start in the future counts as now", -5, undefined, 40 * MIN],
  ])("%s", (_, minutesIn, progress, expected) => {
    expect(timeLeftMs(NOW - minutesIn * MIN, progress, NOW)).toBe(expected);
  });

  it.each([
    [-1, "~0m"], [0, "~0m"], [0.4, "~0m"], [25.4, "~25m"], [59.4, "~59m"], [60, "~1h"], [65, "~1h 5m"],
    [90.2, "~1h 30m"], [119.6, "~2h"], [120.2, "~2h"], [185, "~3h 5m"],
  ])("%s minutes read %s", (minutes, label) => {
    expect(timeLeftLabel(minutes * MIN)).toBe(label);
  });
});
