import { describe, expect, it } from "vitest";
import { newChat } from "../tasks/chat.js";
import { shortcutLabel, sidebarProjects } from "./Sidebar.jsx";
import { runningSummary, taskSummaries } from "./taskSummaries.js";

const task = (id, over = {}, chat = {}) => ({ id, prompt: id, cwd: "/p/" + id, exitCode: null, ...over, chat: { ...newChat(id), ...chat } });

describe("sidebar pieces", () => {
  it("lists an open but unregistered folder first", () => {
    const list = sidebarProjects([{ local_path: "/a", name: "a" }], "/work/b");
    expect(list.map((p) => p.name)).toEqual(["b", "a"]);
  });

  it("orders tasks by what they need from the user, then as the engine lists them", () => {
    const rows = taskSummaries([
      task("done", { exitCode: 0 }),
      task("running"),
      task("approval", {}, { pendingPerm: { tool: "bash", input: {} } }),
      task("paused", { exitCode: 75, paused: { cause: "sleep" } }),
    ]);
    expect(rows.map((r) => r.id)).toEqual(["approval", "paused", "running", "done"]);
    expect(rows.map((r) => r.dot)).toEqual(["needs", "paused", "run", "ok"]);
    expect(runningSummary(rows)).toBe("1 running · 1 needs you");
    expect(runningSummary([])).toBe("Nothing running");
  });

  it("writes shortcuts in the platform's words", () => {
    expect(shortcutLabel("⌘⇧M", "Linux x86_64")).toBe("Ctrl+Shift+M");
    expect(shortcutLabel("⌘K", "MacIntel")).toBe("⌘K");
  });
});
