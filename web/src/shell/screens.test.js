import { describe, expect, it } from "vitest";
import { firstScreen } from "./screens.jsx";

describe("the screen a window fetches at once", () => {
  it.each([
    ["a task window, whatever its address", "task-1", "#/settings", "task"],
    ["the main window on its home", null, "", "home"],
    ["the main window opened on a task", null, "#/task/t-9", "task"],
    ["the main window on a project", null, "#/project/%2Fsrc%2Fapp", "project"],
    ["the main window on a project's Explore", null, "#/project/%2Fsrc%2Fapp/explore", "explore"],
    ["the main window on Mission Control", null, "#/mission", "mission"],
    ["the main window on a flow's board", null, "#/project/x/flow/run-1", "flow"],
  ])("%s", (_, taskWindowId, hash, expected) => {
    expect(firstScreen(taskWindowId, hash)).toBe(expected);
  });
});
