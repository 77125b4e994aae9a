// The Changes tab's model: the task's unified diff cut into files, joined with the agent's own
// records of the files it wrote, so that a file shows while it is being written and a file changed
// by hand shows too.

const HIDDEN_HEADS = ["diff --git", "index ", "--- ", "+++ ", "new file mode", "deleted file mode"];
const OP_ORDER = ["create", "edit", "delete"];

/** The diff's files: `path`, `op`, `text`, `adds`, `dels`. */
export function parseDiff(text) {
  const blocks = String(text ?? "").split(/\n(?=diff --git )/).filter((b) => b.startsWith("diff --git"));
  return blocks.map((block) => {
    const lines = block.split("\n");
    const after = lines.find((l) => l.startsWith("+++ b/"));
    const before = lines.find((l) => l.startsWith("--- a/"));
    const head = /^diff --git a\/(.*?) b\//.exec(lines[0]);
    const path = after ? after.slice(6) : before ? before.slice(6) : head ? head[1] : "file";
    let op = "edit";
    if (lines.some((l) => l.startsWith("new file mode") || l.startsWith("--- /dev/null"))) op = "create";
    else if (lines.some((l) => l.startsWith("deleted file mode") || l.startsWith("+++ /dev/null"))) op = "delete";
    const adds = lines.filter((l) => l.startsWith("+") && !l.startsWith("+++")).length;
    const dels = lines.filter((l) => l.startsWith("-") && !l.startsWith("---")).length;
    return { path, op, text: block, adds, dels };
  });
}

/** A path as the diff names it: relative to the workspace, without a leading "./". */
export function relativePath(path, workspace) {
  const text = String(path ?? "").replace(/\\/g, "/");
  const base = String(workspace ?? "").replace(/\\/g, "/").replace(/\/+$/, "");
  if (base && text.startsWith(base + "/")) return text.slice(base.length + 1);
  return text.startsWith("./") ? text.slice(2) : text;
}

const endsWithPath = (a, b) => a.endsWith("/" + b) || b.endsWith("/" + a);

/** The diff entry of a path: the same path, else the first where one path ends with the other. */
export function matchEntry(entries, path, workspace) {
  const rel = relativePath(path, workspace);
  return entries.find((e) => e.path === rel) ?? entries.find((e) => endsWithPath(e.path, rel)) ?? null;
}

/**
 * The rows: the agent's records in their order, then the diff's files no record names. With
 * `confirmed` (the diff answered for the records as they stand) a record the diff does not name is
 * left out unless it is still being written: a command that said it removed or wrote a file
 * changed nothing there (`rm -rf` of a folder that never existed, a write that failed or was
 * undone), and the list is what the user reviews before applying.
 */
export function changeRows(records, entries, workspace, { confirmed = false } = {}) {
  const used = new Set();
  const rows = [];
  for (const f of records ?? []) {
    const entry = matchEntry(entries, f.path, workspace);
    if (!entry && confirmed && f.status !== "writing") continue;
    if (entry) used.add(entry);
    const row = { path: relativePath(f.path, workspace), op: entry?.op ?? f.op ?? "edit", status: f.status ?? "done", fromAgent: true };
    if (entry) Object.assign(row, { adds: entry.adds, dels: entry.dels });
    rows.push(row);
  }
  for (const entry of entries) {
    if (!used.has(entry)) rows.push({ path: entry.path, op: entry.op, status: "done", adds: entry.adds, dels: entry.dels, fromAgent: false });
  }
  return rows;
}

/** The rows grouped as the list shows them: Created, Edited, Deleted. */
export function groupRows(rows) {
  const titles = { create: "Created", edit: "Edited", delete: "Deleted" };
  return OP_ORDER.map((op) => ({ op, title: titles[op], rows: rows.filter((r) => (OP_ORDER.includes(r.op) ? r.op : "edit") === op) })).filter((g) => g.rows.length);
}

/** What the diff is fetched again for: the change revision and the agent's records as they stand. */
export function fetchKey(changeRev, records) {
  return (changeRev ?? 0) + "#" + (records ?? []).map((f) => `${f.path}:${f.status}:${f.edits}`).join("|");
}

/** The row selected: the chosen one while it is listed, else the agent's last, else the first. */
export function selectedRow(rows, chosen) {
  if (chosen) {
    const found = rows.find((r) => r.path === chosen);
    if (found) return found;
  }
  const agent = rows.filter((r) => r.fromAgent);
  return agent.length ? agent[agent.length - 1] : rows[0] ?? null;
}

/** The row a focus request names: the same path, or one ending with the other. */
export function focusedRow(rows, path) {
  const want = String(path ?? "").replace(/\\/g, "/").replace(/^\.\//, "");
  return rows.find((r) => r.path === want) ?? rows.find((r) => endsWithPath(r.path, want)) ?? null;
}

/** The class of one diff line. */
export function lineClass(line) {
  if (/^(\+\+\+|---|diff |index |new file|deleted file)/.test(line)) return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  return "ctx";
}

/** The lines of one file's diff as the detail shows them, without its header lines. */
export function detailLines(entryText) {
  return String(entryText ?? "").replace(/\n$/, "").split("\n").filter((l) => !HIDDEN_HEADS.some((h) => l.startsWith(h)));
}

/** The agent's record of a row's path, for the text it wrote when the diff has none. */
export function recordFor(records, rowPath, workspace) {
  return (records ?? []).find((f) => {
    const rel = relativePath(f.path, workspace);
    return rel === rowPath || rel.endsWith("/" + rowPath);
  }) ?? null;
}

/** The parts of a path: its folder (with the slash) and its file name. */
export function splitPath(path) {
  const at = path.lastIndexOf("/");
  return at < 0 ? ["", path] : [path.slice(0, at + 1), path.slice(at + 1)];
}
