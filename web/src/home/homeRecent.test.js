import { describe, expect, it } from "vitest";
import { newChat } from "../tasks/chat.js";
import { homeRelativeWhen, projectMovedEntry, projectRecentEmptyCause, projectRecentItems } from "./homeRecent.js";

const task = (id, over = {}) => ({ id, prompt: "do " + id, cwd: "/repo", exitCode: null, ...over, chat: { ...newChat(id), ...over.chat } });
const entry = (id, over = {}) => ({ key: "k-" + id, id, source: "nestrel", title: "past " + id, status: "completed", updated_ms: 1000, real_project: "/repo", folder_exists: true, ...over });

describe("a project's recent items", () => {
  it("lists a live task once, even when the history holds its id or its session's id", () => {
    const live = task("t1", { exitCode: 0, activeAt: 500, session: "s1" });
    const items = projectRecentItems("/repo", [live], [entry("t1"), entry("s1", { updated_ms: 9000 }), entry("h2")], {});
    expect(items.map((i) => i.key)).toEqual(["live:t1", "k-h2"]);
    // The session's own activity counts as the task's latest time.
    expect(items[0].when).toBe(9000);
  });

  it("puts running and needs-you first, then the rest newest first with unknown times last", () => {
    const items = projectRecentItems("/repo", [
      task("done", { exitCode: 0, activeAt: 2000 }),
      task("running"),
      task("quiet", { exitCode: 0 }),
      task("quit", { exitCode: -1, stale: "quit", activeAt: 1500 }),
      task("slept", { exitCode: 75, paused: { cause: "sleep", at: 3 } }),
    ], [entry("old", { status: "interrupted", updated_ms: 1200 }), entry("bad", { status: "error", updated_ms: 5000 })], {});
    expect(items.map((i) => [i.id, i.status, i.when])).toEqual([
      ["running", "running", null],
      ["bad", "failed", 5000],
      ["slept", "paused", 3000],
      ["done", "done", 2000],
      ["quit", "stopped", 1500],
      ["old", "stopped", 1200],
      ["quiet", "done", null],
    ]);
  });

  it("follows the user's remaps and hides what the user hid", () => {
    const history = [
      entry("moved", { real_project: "C:\\Old\\Repo", folder_exists: false }),
      entry("hidden"),
      entry("elsewhere", { real_project: "/repo-two" }),
      entry("scratch", { real_project: "/tmp/x" }),
    ];
    const prefs = { hiddenHistory: ["k-hidden"], historyRemap: { "c:/old/repo/": "/repo" } };
    expect(projectRecentItems("/repo", [], history, prefs).map((i) => i.id)).toEqual(["moved"]);
    expect(projectRecentItems("", [], history, prefs).map((i) => i.id)).toEqual(["moved", "elsewhere"]);
  });

  it.each([
    ["loading", null, [], null],
    ["with items", [entry("a")], [], null],
    ["all hidden", [entry("a"), entry("b")], ["k-a", "k-b"], { cause: "hidden", count: 2 }],
    ["nothing yet", [entry("x", { real_project: "/other" })], [], { cause: "first-use" }],
  ])("says why the list is empty: %s", (_, history, hiddenHistory, cause) => {
    expect(projectRecentEmptyCause("/repo", [], history, { hiddenHistory })).toEqual(cause);
  });

  it("finds the moved project only when none of its entries has a folder or a remap", () => {
    const gone = [entry("a", { folder_exists: false }), entry("b", { folder_exists: false })];
    expect(projectMovedEntry("/repo", gone, {})?.id).toBe("a");
    expect(projectMovedEntry("/repo", [...gone, entry("c")], {})).toBeNull();
    expect(projectMovedEntry("/repo", gone, { historyRemap: { "/repo": "/new" } })).toBeNull();
    expect(projectMovedEntry("/repo", [], {})).toBeNull();
  });
});

describe("homeRelativeWhen", () => {
  const now = new Date(2026, 5, 10, 15, 0, 0).getTime();
  const at = (...parts) => new Date(2026, 5, ...parts).getTime();
  it.each([
    ["null for a live row", null, true, "now"],
    ["null otherwise", null, false, ""],
    ["before 2000", Date.UTC(1999, 11, 31), false, ""],
    ["more than a day ahead", now + 86400001, false, ""],
    ["not a number", Number.NaN, false, ""],
    ["seconds ago", now - 59000, false, "just now"],
    ["minutes ago", now - 59 * 60000, false, "59m ago"],
    ["earlier today", at(10, 9, 30), false, "5h ago"],
    ["late yesterday, under a day", at(9, 23, 0), false, "yesterday"],
    ["three days back", at(7, 16, 0), false, "3d ago"],
  ])("%s", (_, when, nullIsNow, text) => {
    expect(homeRelativeWhen(when, now, nullIsNow)).toBe(text);
  });
});
