import { describe, expect, it } from "vitest";
import { memoryStorage } from "../shell/memoryStorage.js";
import { readUiMode, setUiMode, UI_MODE_KEY } from "../shell/uiMode.js";
import { readClassicTiles, TILES_KEY, writeClassicTiles } from "./classicTiles.js";
import { buildSessionDays, dayLabel, diffBlocks, focusedTask, greeting, isOpenFolder, sessionTitle, startFolder } from "./classicView.js";

// Noon of a local day, so that a day's arithmetic never crosses midnight by a time zone.
const at = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime();
const NOW = at(2026, 12, 17, 15);

describe("the layout mode", () => {
  it.each([
    ["classic", "classic"],
    ["v2", "v2"],
    ["Classic", "v2"],
    ["", "v2"],
    [null, "v2"],
  ])("stored as %j reads as %s", (stored, mode) => {
    const storage = memoryStorage(stored === null ? {} : { [UI_MODE_KEY]: stored });
    expect(readUiMode(storage)).toBe(mode);
  });

  it("is written and announced on the page, so the root switches without a reload", () => {
    const storage = memoryStorage();
    const heard = [];
    const listener = () => heard.push(readUiMode(storage));
    const target = new EventTarget();
    globalThis.window = target;
    target.addEventListener("nestrel-ui-mode", listener);
    try {
      setUiMode("classic", storage);
      setUiMode("anything", storage);
    } finally {
      delete globalThis.window;
    }
    expect(heard).toEqual(["classic", "v2"]);
    expect(storage.dump()[UI_MODE_KEY]).toBe("v2");
  });
});

describe("the session list's days", () => {
  const sessions = [
    { id: "a", summary: "Fix  the\nlogin", title: "x", project: "/home/u/app", model: "m1", updated: at(2026, 12, 17, 9) },
    { id: "b", summary: "", title: "Add tests", cwd: "/home/u/app", model: "m2", updated: at(2026, 12, 16) },
    { id: "c", title: "Old work", cwd: "/home/u/lib", model: "m1", updated: at(2025, 3, 4) },
    { id: "d", title: "Probe", cwd: "/tmp/probe-1", model: "m1", updated: at(2026, 12, 17, 11) },
    { id: "e", title: "No time", cwd: "/home/u/app", model: "m3", updated: null },
    { id: "f", title: "Bench", project: "/home/u/x-benchmark/builds/7", cwd: "/home/u", model: "m1", updated: at(2026, 12, 10) },
  ];
  const ids = (view) => view.days.map((d) => [d.label, d.sessions.map((s) => s.id)]);

  it("groups the sessions newest first by local day, hiding and counting the throwaway ones", () => {
    const view = buildSessionDays(sessions, "", false, NOW);
    expect(ids(view)).toEqual([["Today", ["a"]], ["Yesterday", ["b"]], ["Tue, Mar 4, 2025", ["c"]], ["Earlier", ["e"]]]);
    expect([view.shown, view.total, view.hiddenEphemeral, view.throwawayIds]).toEqual([4, 6, 2, ["d", "f"]]);
  });

  it("shows the throwaway sessions when asked, and filters on summary, title, folder and model", () => {
    expect(ids(buildSessionDays(sessions, "", true, NOW))[0]).toEqual(["Today", ["d", "a"]]);
    expect(ids(buildSessionDays(sessions, "  LOGIN ", false, NOW))).toEqual([["Today", ["a"]]]);
    expect(ids(buildSessionDays(sessions, "lib", false, NOW))).toEqual([["Tue, Mar 4, 2025", ["c"]]]);
    expect(ids(buildSessionDays(sessions, "m3", false, NOW))).toEqual([["Earlier", ["e"]]]);
  });

  it("keeps the throwaway ids whatever the filter, and leaves no day when every session is throwaway", () => {
    const view = buildSessionDays(sessions.filter((s) => ["d", "f"].includes(s.id)), "", false, NOW);
    expect(view.days).toEqual([]);
    expect(buildSessionDays(sessions, "nothing matches", false, NOW).throwawayIds).toEqual(["d", "f"]);
  });

  it.each([
    [at(2026, 12, 17, 0), "Today"],
    [at(2026, 12, 16, 23), "Yesterday"],
    [at(2026, 12, 12), "Sat, Dec 12"],
    [at(2024, 12, 17), "Tue, Dec 17, 2024"],
  ])("labels the day of %d %s", (ms, label) => {
    const d = new Date(ms);
    d.setHours(0, 0, 0, 0);
    expect(dayLabel(d.getTime(), NOW)).toBe(label);
  });

  it.each([
    [{ summary: "  two\n\nlines ", title: "t" }, "two lines"],
    [{ summary: "   ", title: " a  title " }, "a title"],
    [{}, "(untitled)"],
  ])("titles %j as %j", (session, title) => expect(sessionTitle(session)).toBe(title));
});

describe("the board's rules", () => {
  it.each([
    ["/home/u/app", true],
    ["   ", false],
    ["https://github.com/u/app", false],
    ["git@github.com:u/app.git", false],
    ["ssh://host/app", false],
  ])("counts %j as an open folder: %s", (text, open) => expect(isOpenFolder(text)).toBe(open));

  it.each([[4, "Working late"], [5, "Good morning"], [12, "Good afternoon"], [18, "Good evening"]])("greets at %d with %s", (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });

  it("starts on the last project, else the first live task's folder", () => {
    const tasks = [{ id: "1", cwd: "" }, { id: "2", cwd: "/w/b" }];
    expect(startFolder("/w/a", tasks)).toBe("/w/a");
    expect(startFolder("", tasks)).toBe("/w/b");
    expect(startFolder(null, [])).toBe("");
  });

  it("focuses the chosen task while it exists, else the first remaining one", () => {
    const tasks = [{ id: "1" }, { id: "2" }];
    expect(focusedTask(tasks, "2").id).toBe("2");
    expect(focusedTask(tasks, "gone").id).toBe("1");
    expect(focusedTask([], "2")).toBeNull();
  });

  it("keeps a folder's tile settings under its own key, merging each change and reading bad values as defaults", () => {
    const storage = memoryStorage({ [TILES_KEY + "/w/a"]: JSON.stringify({ view: "tiles", layout: "4x4", order: ["x", 3], extra: 1 }) });
    expect(readClassicTiles("/w/a", storage)).toEqual({ view: "tiles", layout: "auto", order: ["x"], pinned: [] });
    writeClassicTiles("/w/a", { pinned: ["y"] }, storage);
    expect(JSON.parse(storage.dump()[TILES_KEY + "/w/a"])).toEqual({ view: "tiles", layout: "4x4", order: ["x", 3], extra: 1, pinned: ["y"] });
    expect(readClassicTiles("/w/b", storage).view).toBe("list");
  });
});

describe("the classic Diff tab's blocks", () => {
  const DIFF = [
    "diff --git a/src/app.js b/src/app.js",
    "index 1..2 100644",
    "--- a/src/app.js",
    "+++ b/src/app.js",
    "@@ -1,2 +1,2 @@",
    " keep",
    "-old",
    "+new",
    "+more",
    "",
    "diff --git a/gone.txt b/gone.txt",
    "deleted file mode 100644",
    "--- a/gone.txt",
    "+++ /dev/null",
    "@@ -1 +0,0 @@",
    "-bye",
  ].join("\n");

  it("cuts the diff per file with its path and counts, and classes every line", () => {
    const blocks = diffBlocks(DIFF);
    expect(blocks.map((b) => [b.path, b.adds, b.dels])).toEqual([["src/app.js", 2, 1], ["gone.txt", 0, 1]]);
    expect(blocks[0].lines.map((l) => l.kind)).toEqual(["meta", "meta", "meta", "meta", "hunk", "ctx", "del", "add", "add"]);
  });

  it("names a block from its head when it has no new path, and 'file' when it has neither", () => {
    expect(diffBlocks("diff --git a/x y.txt b/x y.txt\nBinary files differ")[0].path).toBe("x y.txt");
    expect(diffBlocks("diff --git weird\n+a")[0].path).toBe("file");
    expect(diffBlocks("   \n")).toEqual([]);
  });
});
