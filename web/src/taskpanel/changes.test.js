import { describe, expect, it } from "vitest";
import { changeRows, detailLines, fetchKey, groupRows, lineClass, parseDiff, selectedRow } from "./changes.js";

const DIFF = [
  "diff --git a/src/app.js b/src/app.js", "index 1..2 100644", "--- a/src/app.js", "+++ b/src/app.js", "@@ -1,2 +1,2 @@", " keep", "-old", "+new", "+more",
  "diff --git a/notes.md b/notes.md", "new file mode 100644", "--- /dev/null", "+++ b/notes.md", "@@ -0,0 +1 @@", "+hello",
  "diff --git a/gone.txt b/gone.txt", "deleted file mode 100644", "--- a/gone.txt", "+++ /dev/null", "@@ -1 +0,0 @@", "-bye",
  "diff --git a/old/name.js b/new/name.js", "similarity index 90%", "--- a/old/name.js", "+++ b/new/name.js", "@@ -1 +1 @@", "-a", "+b",
].join("\n") + "\n";

describe("the task's diff", () => {
  it("cuts it into files with their operation, path and counts", () => {
    expect(parseDiff(DIFF).map((e) => [e.path, e.op, e.adds, e.dels])).toEqual([
      ["src/app.js", "edit", 2, 1], ["notes.md", "create", 1, 0], ["gone.txt", "delete", 0, 1], ["new/name.js", "edit", 1, 1],
    ]);
    expect(parseDiff("")).toEqual([]);
    expect(parseDiff("not a diff")).toEqual([]);
  });

  it("shows a file's lines without its header, each with its class", () => {
    const lines = detailLines(parseDiff(DIFF)[0].text);
    expect(lines).toEqual(["@@ -1,2 +1,2 @@", " keep", "-old", "+new", "+more"]);
    expect(lines.map(lineClass)).toEqual(["hunk", "ctx", "del", "add", "add"]);
  });
});

describe("the rows of the Changes tab", () => {
  const entries = parseDiff(DIFF);
  const records = [
    { path: "/work/copy/src/app.js", op: "edit", status: "done", edits: 2 },
    { path: "./draft.txt", op: "create", status: "writing", edits: 1 },
  ];
  const rows = changeRows(records, entries, "/work/copy");

  it("lists the agent's records first, matched by relative path, then the files changed by hand", () => {
    expect(rows.map((r) => [r.path, r.op, r.status, r.adds ?? null, r.fromAgent])).toEqual([
      ["src/app.js", "edit", "done", 2, true], ["draft.txt", "create", "writing", null, true],
      ["notes.md", "create", "done", 1, false], ["gone.txt", "delete", "done", 0, false], ["new/name.js", "edit", "done", 1, false],
    ]);
    expect(groupRows(rows).map((g) => `${g.title} · ${g.rows.length}`)).toEqual(["Created · 2", "Edited · 2", "Deleted · 1"]);
  });

  it("shows an agent's record only while the diff it was fetched for has not answered, or when that diff confirms it", () => {
    const said = [
      { path: "src/app.js", op: "edit", status: "done", edits: 1 },
      { path: "build", op: "delete", status: "done", edits: 1 },
      { path: "cache/tmp.txt", op: "create", status: "failed", edits: 1 },
      { path: "draft.txt", op: "create", status: "writing", edits: 1 },
    ];
    const paths = (confirmed) => changeRows(said, entries, "/w", { confirmed }).filter((r) => r.fromAgent).map((r) => r.path);
    expect(paths(false)).toEqual(["src/app.js", "build", "cache/tmp.txt", "draft.txt"]);
    // A folder removed that never existed, and a write that failed, changed nothing in the copy.
    expect(paths(true)).toEqual(["src/app.js", "draft.txt"]);
  });

  it("selects the chosen row while it is listed, else the agent's last row", () => {
    expect(selectedRow(rows, null).path).toBe("draft.txt");
    expect(selectedRow(rows, "gone.txt").path).toBe("gone.txt");
    expect(selectedRow(rows, "vanished.txt").path).toBe("draft.txt");
    expect(selectedRow(changeRows([], entries, "/w"), null).path).toBe("src/app.js");
  });

  it("fetches again when the revision or a record's state moves", () => {
    expect(fetchKey(3, records)).toBe("3#/work/copy/src/app.js:done:2|./draft.txt:writing:1");
  });
});
