import { afterEach, describe, expect, it, vi } from "vitest";
import {
  currentTaskWindowId,
  currentWindowLabel,
  isOffScreen,
  mainWindowAlive,
  openTaskWindow,
  reportWindowView,
  viewForRoute,
} from "./windows.js";
import { installFakeShell } from "../testing/kit.jsx";

afterEach(() => vi.unstubAllGlobals());

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("window label", () => {
  it.each([
    ["main", "main", null],
    ["task-abc_1-2", "task-abc_1-2", "abc_1-2"],
    ["task-", "task-", null],
    ["task-" + "a".repeat(64), "task-" + "a".repeat(64), "a".repeat(64)],
    ["task-" + "a".repeat(65), "task-" + "a".repeat(65), null],
    ["task-a b", "task-a b", null],
    ["task-ü", "task-ü", null],
    ["other", "other", null],
    [undefined, "main", null],
  ])("label %s reads as %s with task id %s", (label, expectedLabel, taskId) => {
    installFakeShell({}, label === undefined ? {} : { label });
    expect(currentWindowLabel()).toBe(expectedLabel);
    expect(currentTaskWindowId()).toBe(taskId);
  });
});

describe("mainWindowAlive", () => {
  it.each([
    [["main", "task-1"], true],
    [["task-1"], false],
  ])("windows %j give %s", async (labels, alive) => {
    installFakeShell({ shell_window_list: () => labels });
    await expect(mainWindowAlive()).resolves.toBe(alive);
  });

  it("answers true when the shell cannot be asked", async () => {
    installFakeShell({});
    await expect(mainWindowAlive()).resolves.toBe(true);
  });
});

describe("window view", () => {
  it.each([
    [{ name: "task", id: "t-1", tab: "checks" }, "t-1"],
    [{ name: "mission" }, "*"],
    [{ name: "home" }, null],
    [{ name: "project", folder: "/x" }, null],
  ])("route %j shows %s", (route, view) => {
    expect(viewForRoute(route)).toBe(view);
  });

  it("reports the view and ignores a failure", async () => {
    const { calls } = installFakeShell({
      set_window_view: () => {
        throw new Error("gone");
      },
    });
    expect(reportWindowView(null)).toBeUndefined();
    reportWindowView("*");
    await flush();
    expect(calls.map((call) => call.args)).toEqual([{ taskId: null }, { taskId: "*" }]);
  });

  it("passes the failure of opening a task window to the caller", async () => {
    installFakeShell({
      open_task_window: () => {
        throw new Error("invalid task id");
      },
    });
    await expect(openTaskWindow("bad id")).rejects.toBe("invalid task id");
  });
});

describe("isOffScreen", () => {
  const area = { w: 800, h: 600 };
  it.each([
    [{ x: 0, y: 0 }, false],
    [{ x: 799, y: 599 }, false],
    [{ x: -1, y: 10 }, true],
    [{ x: 10, y: -1 }, true],
    [{ x: 800, y: 10 }, true],
    [{ x: 10, y: 600 }, true],
  ])("%j is off screen: %s", (point, off) => {
    expect(isOffScreen(point, area)).toBe(off);
  });
});
