import { describe, expect, it } from "vitest";
import { taskStatusMark } from "../tasks/statusMark.js";
import { newChat } from "../tasks/chat.js";
import { recentTooltip } from "./RecentItem.jsx";
import { recentItems } from "./recentItems.js";
import { missionBadge, shortcutLabel, sidebarProjects } from "./Sidebar.jsx";
import { runningSummary, taskSummaries } from "./taskSummaries.js";

const task = (id, over = {}, chat = {}) => ({ id, prompt: id, cwd: "/p/" + id, exitCode: null, ...over, chat: { ...newChat(id), ...chat } });

describe("sidebar pieces", () => {
  it("lists an open but unregistered folder first", () => {
    const list = sidebarProjects([{ local_path: "/a", name: "a" }], "/work/b");
    expect(list.map((p) => p.name)).toEqual(["b", "a"]);
  });

  it("orders tasks by what they need from the user, then as the engine lists them", () => {
    const rows = taskSummaries([
      task("done", { exitCode: 0, verdict: "validated" }),
      task("running"),
      task("approval", {}, { pendingPerm: { tool: "bash", input: {} } }),
      task("paused", { exitCode: 75, paused: { cause: "sleep" } }),
    ]);
    expect(rows.map((r) => r.id)).toEqual(["approval", "paused", "running", "done"]);
    expect(rows.map((r) => r.dot)).toEqual(["needs", "paused", "run", "ok"]);
    expect(runningSummary(rows)).toBe("1 running · 1 needs you");
    expect(runningSummary([])).toBe("Nothing running");
  });

  it("draws a finished task's dot by its checks' verdict, alike in the rows, the recent list and the task's header", () => {
    const cases = [["validated", "ok"], ["failed", "fail"], [undefined, "warn"], ["unproven", "warn"]];
    for (const [verdict, dot] of cases) {
      const t = task("t", { exitCode: 0, verdict });
      const header = taskStatusMark(t).tone;
      expect([taskSummaries([t])[0].dot, recentItems([t], [])[0].mark.tone, header]).toEqual([dot, dot, dot]);
    }
  });

  it("writes shortcuts in the platform's words", () => {
    expect(shortcutLabel("⌘⇧M", "Linux x86_64")).toBe("Ctrl+Shift+M");
    expect(shortcutLabel("⌘K", "MacIntel")).toBe("⌘K");
  });

  it.each([
    ["one needing the user beside two running", [task("a", {}, { pendingPerm: { tool: "bash", input: {} } }), task("b"), task("c")], { needs: true, text: "1 needs you" }],
    ["two needing the user", [task("a", {}, { pendingPerm: { tool: "bash", input: {} } }), task("b", {}, { pendingPerm: { tool: "bash", input: {} } })], { needs: true, text: "2 need you" }],
    ["none needing the user", [task("a"), task("b"), task("c", { exitCode: 0 })], { needs: false, text: "2" }],
    ["nothing left to stop", [task("c", { exitCode: 0 }), task("d", { exitCode: 1 })], null],
  ])("badges Mission Control: %s", (_, tasks, badge) => {
    expect(missionBadge(taskSummaries(tasks))).toEqual(badge);
  });
});

describe("the sidebar's recent list", () => {
  const entry = (id, over = {}) => ({ key: "k-" + id, id, source: "nestrel", title: "past " + id, project: "/w/shop", real_project: "/w/shop", folder_exists: true, status: "completed", updated_ms: 100, ...over });

  it("lists a history entry that shares a live task's id once, as the live task", () => {
    const items = recentItems([task("t1")], [entry("t1", { updated_ms: 999 }), entry("h1")]);
    expect(items.map((i) => i.key)).toEqual(["live:t1", "k-h1"]);
  });

  it("leaves out hidden, throwaway and moved-away entries, and repeats of one session", () => {
    const history = [
      entry("hidden"),
      entry("scratch", { real_project: "/tmp/try" }),
      entry("gone", { folder_exists: false, real_project: "/w/old" }),
      entry("found", { folder_exists: false, real_project: "/w/older", updated_ms: 50 }),
      entry("twice", { key: "a", updated_ms: 300 }),
      entry("twice", { key: "b", updated_ms: 200 }),
    ];
    const items = recentItems([], history, { hidden: ["k-hidden"], remap: { "/w/older": "/w/new" } });
    expect(items.map((i) => i.key)).toEqual(["a", "k-found"]);
  });

  it("keeps eight, live tasks first, and maps the history's statuses", () => {
    const statuses = ["paused", "interrupted", "cancelled", "error", "failed", "completed", "empty"];
    const history = statuses.map((status, n) => entry("h" + n, { status, updated_ms: 1000 - n }));
    const items = recentItems([task("live1"), task("live2", { exitCode: 0 })], history);
    // An interrupted or cancelled session was stopped, as the project's rows and the task's own header say.
    expect(items.map((i) => i.status)).toEqual(["running", "done", "paused", "stopped", "stopped", "failed", "failed", "done"]);
  });

  it.each([
    [{ title: "fix login", project: "shop", source: "claude", status: "done" }, "fix login · shop · Claude Code"],
    [{ title: "add tests", project: "shop", source: "live", status: "needs-you", detail: "Needs approval: run: ls" }, "add tests · shop · Needs approval: run: ls"],
    [{ title: "add tests", project: "shop", source: "nestrel", status: "needs-you" }, "add tests · shop · needs you"],
  ])("explains each row in its tooltip: %#", (item, text) => {
    expect(recentTooltip(item)).toBe(text);
  });
});

