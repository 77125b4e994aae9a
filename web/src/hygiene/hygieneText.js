// The words and numbers of the clean-up, archive and migration blocks: sizes, paths, the clause of
// each reason code, and the sentences that count things.

const CLAUSES = {
  archived: "it changed after it was archived",
  user_confirmed: "no yes was recorded for it",
  no_live_task: "a task is using it",
  no_process_cwd: "a program is using it, or that could not be checked",
  not_open_in_ostley: "it is open in Ostley",
  old_enough: "it was used recently",
  managed: "it is outside Vemra's folders",
  not_main: "it is the main worktree",
  merged: "it has unmerged commits",
  clean: "it has uncommitted files",
};

const KIND_LABELS = {
  worktree: "Finished copy",
  cache: "Build cache",
  prune: "Missing copy",
  tmp: "Scratch",
  frames: "Frames",
  video: "Old video",
};

export const plural = (count, one, many) => (count === 1 ? one : many);

/** A reason code's clause; a code without one is itself. */
export const clauseOf = (code) => CLAUSES[code] ?? String(code);

/** The label of an item's kind; an unknown kind is itself. */
export const kindLabel = (kind) => KIND_LABELS[kind] ?? String(kind);

/** The clauses of a list of codes, joined by "; ". */
export const clausesOf = (codes) => (codes ?? []).map(clauseOf).join("; ");

/** A kept or failed item's reason: a list of codes reads as their clauses; any other text as it is. */
export function reasonText(reason) {
  const text = String(reason ?? "");
  if (/^[a-z_]+(, [a-z_]+)*$/.test(text)) return clausesOf(text.split(", "));
  return text;
}

/** A size on the clean-up card: GB with one decimal (none when whole), whole MB and KB, or bytes. */
export function cardSize(bytes) {
  if (bytes === null || bytes === undefined) return "size unknown";
  const n = Number(bytes);
  if (n >= 1e9) return `${String(Math.round(n / 1e8) / 10)} GB`;
  if (n >= 1e6) return `${Math.round(n / 1e6)} MB`;
  if (n >= 1e3) return `${Math.round(n / 1e3)} KB`;
  return `${n} B`;
}

const ARCHIVE_UNITS = ["B", "KB", "MB", "GB", "TB"];

/** A size in the archive block: divided by 1,000 while it can be, bytes whole, the rest with one decimal. */
export function archiveSize(bytes) {
  if (bytes === null || bytes === undefined) return "size unknown";
  let value = Number(bytes);
  let unit = 0;
  while (value >= 1000 && unit < ARCHIVE_UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${unit === 0 ? String(value) : value.toFixed(1)} ${ARCHIVE_UNITS[unit]}`;
}

/** A path on the card: relative to the project folder when it lies under it. */
export function cardPath(path, folder) {
  const base = String(folder ?? "").replace(/\/+$/, "");
  const text = String(path ?? "");
  return base && text.startsWith(base + "/") ? text.slice(base.length + 1) : text;
}

/** A path with a user's home folder shown as "~". */
export function homePath(path) {
  return String(path ?? "").replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, "~");
}

/** The sum of the items' sizes, a missing size counting as none. */
export const summedBytes = (items) => (items ?? []).reduce((sum, item) => sum + (Number(item?.bytes) || 0), 0);

export const itemCount = (count) => `${count} ${plural(count, "item", "items")}`;

/** The archive prompt's question. */
export function archiveHeading(count) {
  return `${count} old ${plural(count, "worktree has", "worktrees have")} unmerged work: archived to refs, remove the ${plural(count, "folder", "folders")}?`;
}

/** Why an old copy was not simply removed. */
export function pendingWhy(failed) {
  const codes = failed ?? [];
  const parts = [];
  if (codes.includes("merged")) parts.push("unmerged commits");
  if (codes.includes("clean")) parts.push("uncommitted or untracked files");
  return parts.join(" and ");
}

/** What became of one archived copy's folder. */
export function removalText(outcome, refName) {
  if (outcome.removed) return `Removed. The work is kept at ${refName}`;
  if (outcome.error) return `Kept: ${outcome.error}`;
  return `Kept: ${clausesOf(outcome.failed)}`;
}

/** The disclosure line of the archive refs. */
export function refsSummary(list) {
  const count = list.refs.length;
  return `Archived work: ${count} ${plural(count, "ref", "refs")}, ${archiveSize(list.bytes)}`;
}

/** The migration block's summary before a move. */
export function migrationSummary(items) {
  const movable = items.filter((i) => i.state === "movable").length;
  const others = items.length - movable;
  const parts = [];
  if (movable > 0) parts.push(`${movable} can move into ${plural(movable, "its project", "their projects")}`);
  if (others > 0) parts.push(`${others} ${plural(others, "stays where it is", "stay where they are")}`);
  return parts.join(" · ");
}

/** One migration row's state in words. */
export function migrationState(item) {
  const detail = item.detail ?? "";
  switch (item.state) {
    case "movable":
      return "will move to " + homePath(item.dest);
    case "moved":
      return "moved to " + homePath(item.moved_to ?? item.dest);
    case "dirty":
      return "stays: uncommitted work" + (detail ? ` (${detail})` : "");
    case "live":
      return "stays: a task is using it";
    case "conflict":
      return "stays: " + detail;
    case "unregistered":
      return "left alone: " + detail;
    case "failed":
      return "not moved, left in place: " + detail;
    default:
      return String(item.state ?? "");
  }
}

/** The budget line of the clean-up card. */
export function budgetLine(budget) {
  const free = budget.free_bytes === null || budget.free_bytes === undefined ? "free space unknown" : `${cardSize(budget.free_bytes)} free`;
  return `This project: ${cardSize(budget.project_bytes)} of ${cardSize(budget.project_budget_bytes)} · All Vemra data: ${cardSize(budget.global_bytes)} of ${cardSize(budget.global_budget_bytes)} · ${free}`;
}

/** The line of the last parallel run's clean-up. */
export function lastRunLine(run) {
  const removed = Number(run.removed) || 0;
  const parts = [`removed ${removed} lane ${plural(removed, "copy", "copies")}`];
  if (Number(run.archived) > 0) parts.push(`${run.archived} archived first`);
  if (Number(run.kept) > 0) parts.push(`${run.kept} kept`);
  return `Last parallel run (${run.state}): ${parts.join(", ")}, freed ${cardSize(Math.max(0, Number(run.delta) || 0))}.`;
}

/** The sentence after a clean-up run. */
export function runLine(result) {
  if (result.busy) return "Another clean-up is running; try again in a moment.";
  const removed = result.removed ?? [];
  return `Removed ${itemCount(removed.length)}, freed ${cardSize(summedBytes(removed))}.`;
}
