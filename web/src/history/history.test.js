import { describe, expect, it } from "vitest";
import { buildHistoryView, formatCost, mergeOlder, timeAgo } from "./historyView.js";
import { buildSessionSummary, durationWords, nextSteps, tokenCount } from "./sessionSummary.js";

const item = (key, over = {}) => ({
  key, source: "nestrel", id: key, title: "task " + key, project: "/home/u/app", real_project: "/home/u/app",
  folder_exists: true, updated_ms: 1000, status: "completed", ...over,
});

describe("the history view", () => {
  it("files rows by folder, newest group first, with Other last", () => {
    const view = buildHistoryView([
      item("a", { updated_ms: 10 }),
      item("b", { real_project: "/home/u/web", project: "/home/u/web", updated_ms: 30 }),
      item("c", { real_project: "/gone", project: "/gone", folder_exists: false, updated_ms: 50 }),
      item("d", { updated_ms: 20 }),
    ], {});
    expect(view.groups.map((g) => [g.label, g.rows.map((r) => r.item.key)])).toEqual([["web", ["b"]], ["app", ["d", "a"]], ["Other", ["c"]]]);
  });

  it("keeps a scratch folder hidden after an unhide, and puts it in Other when hidden rows show", () => {
    const entries = [item("t", { real_project: "/tmp/x", project: "/tmp/x" })];
    const prefs = { hiddenHistory: [] };
    expect(buildHistoryView(entries, prefs).groups).toEqual([]);
    expect(buildHistoryView(entries, prefs).hiddenCount).toBe(1);
    expect(buildHistoryView(entries, prefs, "", true).groups.map((g) => g.label)).toEqual(["Other"]);
  });

  it("moves a located folder's row into the group of the chosen folder", () => {
    const entries = [item("m", { real_project: "/old/app", project: "/old/app", folder_exists: false }), item("n", { real_project: "/new/app", project: "/new/app" })];
    expect(buildHistoryView(entries, {}).groups.map((g) => g.label)).toEqual(["app", "Other"]);
    const located = buildHistoryView(entries, { historyRemap: { "/old/app": "/new/app" } });
    expect(located.groups).toHaveLength(1);
    expect(located.groups[0].rows.map((r) => [r.item.key, r.missing])).toEqual([["m", false], ["n", false]]);
  });

  it("finds every Codex entry by the source's label, and counts only own hidden rows as clearable", () => {
    const entries = [item("x", { source: "codex", title: "refactor" }), item("y", { title: "refactor" }), item("z", { source: "claude" })];
    expect(buildHistoryView(entries, {}, " CODEX ").groups.flatMap((g) => g.rows.map((r) => r.item.key))).toEqual(["x"]);
    const hidden = buildHistoryView(entries, { hiddenHistory: ["x", "y", "z"] });
    expect([hidden.hiddenCount, hidden.clearable.map((i) => i.key)]).toEqual([3, ["y"]]);
  });

  it("merges an older page by key, keeping the newer copy once", () => {
    const merged = mergeOlder([item("a", { updated_ms: 50, title: "new" }), item("b", { updated_ms: 40 })], [item("a", { updated_ms: 5, title: "old" }), item("c", { updated_ms: 45 })]);
    expect(merged.map((e) => [e.key, e.title])).toEqual([["a", "new"], ["c", "task c"], ["b", "task b"]]);
  });

  it.each([
    [null, "—"], [0.004, "<$0.01"], [0, "$0.00"], [1.5, "$1.50"],
  ])("shows a cost of %s as %s", (cost, text) => expect(formatCost(cost)).toBe(text));

  it("writes a relative time and nothing for a time that cannot be right", () => {
    const now = Date.UTC(2026, 5, 1);
    expect([now - 5000, now - 5 * 60_000, now - 3 * 3600_000, now - 2 * 86_400_000].map((t) => timeAgo(t, now))).toEqual(["just now", "5m ago", "3h ago", "2d ago"]);
    expect([0, now + 2 * 86_400_000, NaN].map((t) => timeAgo(t, now))).toEqual(["", "", ""]);
  });
});

describe("the session summary", () => {
  const overview = (over = {}) => ({ startedMs: 0, endedMs: 3_725_000, inputTokens: 1500, outputTokens: 2000, costUsd: 0.5, checks: [], writes: [], ...over });

  it("says a paused session stopped, even with every check passing, and leaves continuing to do", () => {
    const s = buildSessionSummary(item("p", { status: "paused" }), [], overview({ checks: [{ kind: "tests", command: "npm test", ok: true, runs: 1 }] }));
    expect([s.outcome.label, s.outcome.kind]).toEqual(["Stopped", "stopped"]);
    expect(s.left).toEqual(["Continue the task to finish it"]);
  });

  it("names failed checks in the outcome and what is left, and plan items left", () => {
    const s = buildSessionSummary(item("f", { progress: { total: 4, left: 1, stale: 0 } }), [],
      overview({ checks: [{ kind: "types", command: "tsc", ok: false, runs: 2 }, { kind: "lint", command: "eslint", ok: true, runs: 1 }] }));
    expect(s.outcome).toEqual({ kind: "partial", label: "Partly done", reason: "Finished, but the last type check run failed." });
    expect(s.left).toEqual(["Fix the failing type check (tsc)", "1 of 4 plan items are still open"]);
  });

  it("takes the first five items under a next-steps heading of the reply", () => {
    const reply = "All set.\n\n## **Next steps**\n- one\n- **two**\n* three\n1. four\n2) five\n- six\n\nLater text";
    expect(nextSteps(reply)).toEqual(["one", "two", "three", "four", "five"]);
    expect(nextSteps("Some todo-ish words\nnone here")).toEqual([]);
    const s = buildSessionSummary(item("r"), [{ role: "user", text: "Do it" }, { role: "assistant", text: reply }], null);
    expect([s.asked, s.reply, s.left.length, s.hasOverview]).toEqual(["Do it", "All set.", 5, false]);
  });

  it("groups changed files by folder, marks created ones, and picks out proof files", () => {
    const s = buildSessionSummary(item("w"), [], overview({
      writes: [{ name: "edit_file", path: "src\\a.js" }, { name: "write_file", path: "src/a.js" }, { name: "write_file", path: "README.md" },
        { name: "create_file", path: "docs/validation/run.txt" }, { name: "write_file", path: "out/PROOF.html" }],
    }));
    expect(s.files.groups.map((g) => [g.dir, g.files.map((f) => f.name + ":" + f.op)])).toEqual([
      ["", ["README.md:create"]], ["docs/validation", ["run.txt:create"]], ["out", ["PROOF.html:create"]], ["src", ["a.js:edit"]],
    ]);
    expect(s.proof).toEqual(["docs/validation/run.txt", "out/PROOF.html"]);
    expect([s.time, s.tokens, s.cost]).toEqual(["1 h 2 min", "1.5k in · 2k out", "$0.50"]);
  });

  it.each([[59_400, "59 s"], [3_725_000, "1 h 2 min"], [600_000, "10 min"]])("writes %s ms as %s", (ms, text) => expect(durationWords(ms)).toBe(text));
  it.each([[999, "999"], [1500, "1.5k"], [2000, "2k"]])("writes %s tokens as %s", (n, text) => expect(tokenCount(n)).toBe(text));
});
