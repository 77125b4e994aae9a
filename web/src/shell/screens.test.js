import { describe, expect, it } from "vitest";
import { firstScreen } from "./screens.jsx";

describe("the screen a window fetches at once", () => {
  it.each([
    ["a task window, whatever its address", "task-1", "#/settings", "task"],
    ["the main window on its home", null, "", "home"],
    ["the main window opened on a task", null, "#/task/t-9", "task"],
    ["the main window on a project", null, "#/project/%2Fsrc%2Fapp", "project"],
    ["a route whose screen has no chunk of its own", null, "#/mission", null],
  ])("%s", (_, taskWindowId, hash, expected) => {
    expect(firstScreen(taskWindowId, hash)).toBe(expected);
  });
});
