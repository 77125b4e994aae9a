import { describe, expect, it, vi } from "vitest";
import { shortcutActions } from "./MainShell.jsx";

describe("the main shell's shortcuts", () => {
  const context = (route) => ({ route, go: vi.fn(), newTask: vi.fn(), setSearchOpen: vi.fn(), engine: { cancel: vi.fn(() => Promise.resolve()) } });

  it("stops the task of a task route, and nothing elsewhere", async () => {
    const onTask = context({ name: "task", id: "t1" });
    await shortcutActions(onTask)["stop-task"]();
    expect(onTask.engine.cancel).toHaveBeenCalledWith("t1");
    expect(shortcutActions(context({ name: "history" }))["stop-task"]).toBeNull();
  });

  it("opens the search palette", () => {
    const home = context({ name: "home" });
    shortcutActions(home).search();
    expect(home.setSearchOpen).toHaveBeenCalledWith(true);
  });
});
