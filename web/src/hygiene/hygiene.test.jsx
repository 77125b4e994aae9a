// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest, settle } from "../testing/kit.jsx";
import { ArchivePrompt } from "./ArchivePrompt.jsx";
import { CleanupCard } from "./CleanupCard.jsx";
import { resetPendingArchives } from "./hygieneApi.js";
import { archiveHeading, archiveSize, cardPath, cardSize, homePath, lastRunLine, migrationSummary, reasonText } from "./hygieneText.js";
import { LegacyMigrationBlock } from "./LegacyMigrationBlock.jsx";

describe("the clean-up words", () => {
  it.each([
    [null, "size unknown", "size unknown"],
    [999, "999 B", "999 B"],
    [1_499, "1 KB", "1.5 KB"],
    [1_500_000, "2 MB", "1.5 MB"],
    [1_499_999_999, "1.5 GB", "1.5 GB"],
    [2_000_000_000, "2 GB", "2.0 GB"],
    [7_300_000_000_000, "7300 GB", "7.3 TB"],
  ])("writes %s bytes as %j on the card and %j in the archive", (bytes, card, archive) => {
    expect(cardSize(bytes)).toBe(card);
    expect(archiveSize(bytes)).toBe(archive);
  });

  it.each([
    ["merged, clean", "it has unmerged commits; it has uncommitted files"],
    ["no_live_task", "a task is using it"],
    ["locked, old_enough", "locked; it was used recently"],
    ["changed since the preview: merged", "changed since the preview: merged"],
    ["Refused: it is busy", "Refused: it is busy"],
  ])("reads the reason %j as %j", (reason, text) => {
    expect(reasonText(reason)).toBe(text);
  });

  it("shortens paths, counts the old copies and the last parallel run", () => {
    expect(cardPath("/p/app/.nestrel/worktrees/t1", "/p/app/")).toBe(".nestrel/worktrees/t1");
    expect(cardPath("/p/other/x", "/p/app")).toBe("/p/other/x");
    expect(homePath("/home/ada/.nestrel/ostley/worktrees/t1")).toBe("~/.nestrel/ostley/worktrees/t1");
    expect(homePath("/Users/ada")).toBe("~");
    expect(homePath("/srv/home/ada")).toBe("/srv/home/ada");
    expect(archiveHeading(1)).toBe("1 old worktree has unmerged work: archived to refs, remove the folder?");
    expect(archiveHeading(2)).toBe("2 old worktrees have unmerged work: archived to refs, remove the folders?");
    expect(lastRunLine({ state: "done", removed: 1, archived: 0, kept: 2, delta: -500 })).toBe("Last parallel run (done): removed 1 lane copy, 2 kept, freed 0 B.");
    expect(lastRunLine({ state: "stopped", removed: 3, archived: 1, kept: 0, delta: 2_000_000 })).toBe("Last parallel run (stopped): removed 3 lane copies, 1 archived first, freed 2 MB.");
    expect(migrationSummary([{ state: "movable" }, { state: "dirty" }])).toBe("1 can move into its project · 1 stays where it is");
    expect(migrationSummary([{ state: "movable" }, { state: "movable" }, { state: "live" }, { state: "conflict" }])).toBe("2 can move into their projects · 2 stay where they are");
  });
});

const page = pageForEachTest();
const shown = (element) => {
  const copy = element.cloneNode(true);
  copy.querySelectorAll("[hidden]").forEach((e) => e.remove());
  return copy.textContent;
};
// A button of the open question first, else of the card.
const press = (text) => {
  const question = document.querySelector(".confirm-dialog");
  const button = (question && [...question.querySelectorAll("button")].find((b) => b.textContent === text)) ?? page.button(text);
  if (!button) throw new Error(`no button "${text}"`);
  return page.click(button);
};

const BUDGET = { project_bytes: 3_000_000_000, project_budget_bytes: 10_000_000_000, global_bytes: 4_000_000_000, global_budget_bytes: 50_000_000_000, free_bytes: null, warnings: [] };
const item = (kind, path, bytes, reason = "finished copy: merged, clean, unused and idle 30 days") => ({ kind, path, bytes, reason });
const PLAN = {
  items: [item("worktree", "/p/app/.nestrel/worktrees/t1", 2_000_000), item("cache", "/p/app/.nestrel/worktrees/t2/node_modules", null, "ignored build cache")],
  kept: [{ path: "/p/app/.nestrel/worktrees/t3", reason: "merged, clean" }, { path: "/p/app/.nestrel/worktrees/t4", reason: "old_enough" }],
  advice: [{ path: "/home/ada/.npm/_cacache", bytes: 5_000, why: "npm's cache (npm cache clean --force)" }],
  budget: BUDGET,
  busy: false,
};

// The list scrolls in a box of its own: rows are drawn only for its height, so a test gives the rows their size.
const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get() { return this.classList.contains("vrows") ? 300 : 0; } });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get() { return this.classList.contains("vrows-slot") ? 30 : 0; } });
});
afterAll(() => {
  delete HTMLElement.prototype.clientHeight;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
});
beforeEach(() => resetPendingArchives());

describe("the clean-up card", () => {
  it("shows the plan with what it keeps and what is not its own, and runs exactly that plan only after a yes", async () => {
    const road = commandRoad({
      hygiene_cleanup_plan: PLAN,
      hygiene_last_run_cleanup: null,
      hygiene_cleanup_run: { removed: [PLAN.items[0]], failed: [{ path: PLAN.items[1].path, reason: "no_live_task, no_process_cwd" }], busy: false, after: { ...BUDGET, free_bytes: 9_000_000_000 } },
    });
    await page.render(<CleanupCard folder="/p/app" />);
    expect(page.$(".cleanup-budget").textContent).toBe("This project: 3 GB of 10 GB · All Vemra data: 4 GB of 50 GB · free space unknown");
    expect(page.$$(".cleanup-row").map((r) => [r.dataset.kind, shown(r)])).toEqual([
      ["worktree", "Finished copy2 MB.nestrel/worktrees/t1finished copy: merged, clean, unused and idle 30 days"],
      ["cache", "Build cachesize unknown.nestrel/worktrees/t2/node_modulesignored build cache"],
    ]);
    expect(page.$(".cleanup-kept summary").textContent).toBe("Kept, and why (2)");
    expect(page.$$(".cleanup-kept-row").map(shown)).toEqual([".nestrel/worktrees/t3 it has unmerged commits; it has uncommitted files", ".nestrel/worktrees/t4 it was used recently"]);
    expect(page.$(".cleanup-advice summary").textContent).toBe("Not Vemra's: listed only, never deleted (1)");
    expect(shown(page.$(".cleanup-advice-row"))).toBe("~/.npm/_cacache 5 KB · npm's cache (npm cache clean --force)");

    await press("Clean up 2 items (2 MB)");
    const question = document.querySelector(".confirm-dialog");
    expect(question.querySelector("h2").textContent).toBe("Clean up 2 items?");
    expect(question.querySelector(".confirm-body").textContent).toBe(
      "This deletes the 2 items (2 MB) listed on the card: Finished copy: 1, Build cache: 1." +
      "They are deleted, not moved to the trash, so this cannot be undone. Anything that changed since the list was made is kept.");
    await press("Cancel");
    expect(road.names()).not.toContain("hygiene_cleanup_run");

    await press("Clean up 2 items (2 MB)");
    await press("Clean up 2 items");
    expect(road.sent("hygiene_cleanup_run")).toEqual([{ repo: "/p/app", items: [
      { kind: "worktree", path: "/p/app/.nestrel/worktrees/t1" }, { kind: "cache", path: "/p/app/.nestrel/worktrees/t2/node_modules" }] }]);
    expect(page.$(".cleanup-result p").textContent).toBe("Removed 1 item, freed 2 MB.");
    expect(page.$$(".cleanup-failed-row").map(shown)).toEqual([".nestrel/worktrees/t2/node_modules stays: a task is using it; a program is using it, or that could not be checked"]);
    expect(page.$(".cleanup-budget").textContent).toBe("This project: 3 GB of 10 GB · All Vemra data: 4 GB of 50 GB · 9 GB free");
    expect(page.$(".cleanup-row")).toBeNull();
    expect(road.sent("hygiene_cleanup_plan")).toHaveLength(1);
  });

  it.each([
    ["the lock is held", () => ({ removed: [], failed: [], busy: true, after: BUDGET }), ["Another clean-up is running; try again in a moment."]],
    ["the call fails", () => { throw "hygiene: the project folder went away"; }, ["Removed 0 items, freed 0 B.", "/p/app stays: hygiene: the project folder went away"]],
  ])("says so when %s", async (_, answer, lines) => {
    let finish;
    commandRoad({ hygiene_cleanup_plan: PLAN, hygiene_last_run_cleanup: null, hygiene_cleanup_run: () => new Promise((resolve, reject) => (finish = () => {
      try { resolve(answer()); } catch (failure) { reject(failure); }
    })) });
    await page.render(<CleanupCard folder="/p/app" />);
    await press("Clean up 2 items (2 MB)");
    await press("Clean up 2 items");
    expect(page.$(".cleanup-go").textContent).toBe("Cleaning up…");
    expect(page.$(".cleanup-go").disabled).toBe(true);
    await act(async () => finish());
    await settle(0);
    expect([page.$(".cleanup-result p"), ...page.$$(".cleanup-failed-row")].map(shown)).toEqual(lines);
  });

  it.each([
    ["an empty plan", { ...PLAN, items: [], kept: [], advice: [] }, null, ""],
    ["a failed plan", () => { throw "no such folder"; }, null, ""],
    ["an empty plan under a budget warning", { ...PLAN, items: [], budget: { ...BUDGET, warnings: ["This project uses 12 GB, over its 10 GB budget."] } }, null,
      "This project uses 12 GB, over its 10 GB budget.|Nothing to clean up."],
    ["an empty plan after a parallel run", { ...PLAN, items: [], kept: [], advice: [] }, { state: "done", removed: 2, archived: 0, kept: 0, delta: 3_000 },
      "Last parallel run (done): removed 2 lane copies, freed 3 KB.|Nothing to clean up."],
  ])("shows %s as it should", async (_, plan, lastRun, lines) => {
    commandRoad({ hygiene_cleanup_plan: plan, hygiene_last_run_cleanup: lastRun });
    await page.render(<CleanupCard folder="/p/app" />);
    expect(page.$$(".cleanup-warn, .cleanup-last, .cleanup-none").map((e) => e.textContent).join("|")).toBe(lines);
    if (!lines) expect(page.host.innerHTML).toBe("");
  });

  it("draws 200 copies a screenful at a time, and the keyboard reaches the last of them", async () => {
    const items = Array.from({ length: 200 }, (_, i) => item("worktree", `/p/app/.nestrel/worktrees/t${i}`, 1_000_000));
    commandRoad({ hygiene_cleanup_plan: { ...PLAN, items }, hygiene_last_run_cleanup: null });
    await page.render(<CleanupCard folder="/p/app" />);
    const drawn = page.$$(".cleanup-row");
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(40);
    expect(page.$(".cleanup-go").textContent).toBe("Clean up 200 items (200 MB)");
    // jsdom scrolls nothing: a scroll here moves the box and tells it, as the window does.
    const scroller = page.$(".cleanup-rows");
    let scrolled = 0;
    Object.defineProperty(scroller, "scrollTop", { configurable: true, get: () => scrolled, set: (top) => (scrolled = top) });
    Object.defineProperty(scroller, "scrollHeight", { configurable: true, get: () => 200 * 30 });
    scroller.scrollTo = ({ top }) => {
      scrolled = top;
      scroller.dispatchEvent(new Event("scroll"));
    };
    const first = page.$(".cleanup-row");
    expect(first.tabIndex).toBe(0);
    await act(async () => first.dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true })));
    await settle(50);
    const last = page.$('.cleanup-row[data-row="199"]');
    expect(shown(last)).toContain(".nestrel/worktrees/t199");
    expect(document.activeElement).toBe(last);
  });
});

const PENDING = [
  { path: "/p/app/.nestrel/worktrees/old1", branch: "nestrel/old1", failed: ["merged"], archive: { ref_name: "refs/vemra/archive/old1", commit: "abc123" }, error: null },
  { path: "/p/app/.nestrel/worktrees/old2", branch: "nestrel/old2", failed: ["merged", "clean"], archive: { ref_name: "refs/vemra/archive/old2", commit: "def456" }, error: null },
  { path: "/p/app/.nestrel/worktrees/old3", branch: "nestrel/old3", failed: ["clean"], archive: null, error: "the hygiene lock is held" },
];
const REFS = { refs: [{ name: "refs/vemra/archive/old1", bytes: 1_234 }, { name: "refs/vemra/archive/old2", bytes: null }], bytes: 2_500_000, warn: false };

describe("the archive prompt", () => {
  it("removes only the archived folders after a yes that names them, and says what became of each", async () => {
    const road = commandRoad({
      hygiene_archive_pending: PENDING,
      hygiene_archive_refs: REFS,
      hygiene_remove_archived: [{ path: PENDING[0].path, removed: true, failed: [], error: null }, { path: PENDING[1].path, removed: false, failed: ["no_live_task"], error: null }],
    });
    await page.render(<ArchivePrompt folder="/p/app" />);
    expect(page.$(".archive-prompt h2").textContent).toBe("3 old worktrees have unmerged work: archived to refs, remove the folders?");
    expect(page.$$(".archive-row").map(shown)).toEqual([
      "nestrel/old1unmerged commitsrefs/vemra/archive/old1",
      "nestrel/old2unmerged commits and uncommitted or untracked filesrefs/vemra/archive/old2",
      "nestrel/old3uncommitted or untracked filesnot archived, so it stays: the hygiene lock is held",
    ]);
    expect(page.$(".archive-refs summary").textContent).toBe("Archived work: 2 refs, 2.5 MB");
    expect(page.$$(".archive-refs li").map((li) => li.textContent)).toEqual(["refs/vemra/archive/old1 1.2 KB", "refs/vemra/archive/old2 size unknown"]);

    await press("Remove the folders");
    const body = document.querySelector(".confirm-dialog .confirm-body").textContent;
    expect(body).toContain("These folders are deleted, with everything in them:");
    expect(body).toContain("/p/app/.nestrel/worktrees/old1 → refs/vemra/archive/old1");
    expect(body).not.toContain("old3");
    expect(body).toContain("The deletion cannot be undone here, but the work is not lost");
    expect(road.names()).not.toContain("hygiene_remove_archived");
    await press("Remove the folders");
    expect(road.sent("hygiene_remove_archived")).toEqual([{ repo: "/p/app", items: [
      { path: PENDING[0].path, ref_name: "refs/vemra/archive/old1" }, { path: PENDING[1].path, ref_name: "refs/vemra/archive/old2" }] }]);
    expect(page.$$(".archive-outcome").map((o) => o.textContent)).toEqual(["Removed. The work is kept at refs/vemra/archive/old1", "Kept: a task is using it"]);
    expect(page.$$(".archive-row").map((r) => r.className)).toEqual(["archive-row removed", "archive-row", "archive-row"]);
    expect(road.sent("hygiene_archive_refs")).toHaveLength(2);
    await press("Done");
    expect(page.$(".archive-prompt")).toBeNull();
    expect(page.$(".archive-refs")).not.toBeNull();
  });

  it("archives once per project while the page lives, asks again after a removal or a failure, and keeps a failed removal's folders", async () => {
    let pendingAnswer = () => { throw "git is busy"; };
    const road = commandRoad({
      hygiene_archive_pending: () => pendingAnswer(),
      hygiene_archive_refs: { refs: [], bytes: null, warn: false },
      hygiene_remove_archived: () => { throw "the hygiene lock is held by another clean-up"; },
    });
    await page.render(<ArchivePrompt folder="/p/app" />);
    expect(page.host.innerHTML).toBe("");
    pendingAnswer = () => PENDING.slice(0, 1);
    await page.render(<ArchivePrompt key="again" folder="/p/app" />);
    expect(page.$(".archive-prompt h2").textContent).toBe("1 old worktree has unmerged work: archived to refs, remove the folder?");
    await page.render(<ArchivePrompt key="third" folder="/p/app" />);
    expect(road.sent("hygiene_archive_pending")).toHaveLength(2);
    await press("Remove the folders");
    expect(document.querySelector(".confirm-dialog h2").textContent).toBe("Remove 1 folder?");
    await press("Remove the folders");
    expect(page.$(".archive-outcome").textContent).toBe("Kept: the hygiene lock is held by another clean-up");
    await page.render(<ArchivePrompt key="fourth" folder="/p/app" />);
    expect(road.sent("hygiene_archive_pending")).toHaveLength(3);
  });

  it("cannot remove anything when no old copy has an archive, and closes on Keep them", async () => {
    commandRoad({ hygiene_archive_pending: [PENDING[2]], hygiene_archive_refs: { refs: [], bytes: null, warn: false } });
    await page.render(<ArchivePrompt folder="/p/app" />);
    expect(page.button("Remove the folders").disabled).toBe(true);
    await press("Keep them");
    expect(page.host.innerHTML).toBe("");
  });

  it("warns when the archived work takes a lot of space", async () => {
    commandRoad({ hygiene_archive_pending: [], hygiene_archive_refs: { ...REFS, warn: true } });
    await page.render(<ArchivePrompt folder="/p/app" />);
    expect(page.$(".archive-prompt")).toBeNull();
    expect(page.$(".archive-warn").textContent).toBe(
      "Archived work is taking a lot of space (over 50 refs or 5 GB). Delete the ones you no longer need with git update-ref -d <ref>.");
  });
});

const LEGACY = [
  { path: "/home/ada/.nestrel/ostley/worktrees/t1", repo: "/p/app", branch: "nestrel/t1", dest: "/home/ada/p/app/.nestrel/worktrees/t1", state: "movable", detail: null, moved_to: null },
  { path: "/home/ada/.nestrel/ostley/worktrees/t2", repo: "/p/app", branch: "nestrel/t2", dest: "/p/app/.nestrel/worktrees/t2", state: "dirty", detail: "2 uncommitted files", moved_to: null },
  { path: "/home/ada/.nestrel/ostley/worktrees/junk", repo: null, branch: null, dest: null, state: "unregistered", detail: "not a git worktree", moved_to: null },
];

describe("the migration block", () => {
  it("moves only the movable copies and shows the back end's list afterwards", async () => {
    const road = commandRoad({
      hygiene_legacy_preview: LEGACY,
      hygiene_legacy_migrate: [{ ...LEGACY[0], state: "moved", moved_to: "/home/ada/p/app/.nestrel/worktrees/t1" }, LEGACY[1], LEGACY[2]],
    });
    await page.render(<LegacyMigrationBlock folder="/p/app" />);
    expect(page.$(".legacy-migrate h2").textContent).toBe("Old worktree location: ~/.nestrel/ostley/worktrees");
    expect(page.$(".legacy-summary").textContent).toBe("1 can move into its project · 2 stay where they are");
    expect(page.$$(".legacy-row").map(shown)).toEqual([
      "nestrel/t1 will move to ~/p/app/.nestrel/worktrees/t1",
      "nestrel/t2 stays: uncommitted work (2 uncommitted files)",
      "~/.nestrel/ostley/worktrees/junk left alone: not a git worktree",
    ]);
    await press("Move 1 worktree");
    expect(road.sent("hygiene_legacy_migrate")).toEqual([{ paths: [LEGACY[0].path] }]);
    expect(shown(page.$(".legacy-row"))).toBe("nestrel/t1 moved to ~/p/app/.nestrel/worktrees/t1");
    expect(page.$(".legacy-summary")).toBeNull();
    expect(page.$(".legacy-move")).toBeNull();
  });

  it("stays as it was when the move fails, and shows nothing when nothing is in the old place", async () => {
    commandRoad({ hygiene_legacy_preview: LEGACY, hygiene_legacy_migrate: () => { throw "the old folder could not be read"; } });
    await page.render(<LegacyMigrationBlock folder="/p/app" />);
    await press("Move 1 worktree");
    expect(page.$(".legacy-move").textContent).toBe("Move 1 worktree");
    expect(page.$(".legacy-summary").textContent).toBe("1 can move into its project · 2 stay where they are");
    expect(page.$(".legacy-migrate .error").textContent).toBe("the old folder could not be read");
    commandRoad({ hygiene_legacy_preview: [] });
    await page.render(<LegacyMigrationBlock key="other" folder="/p/other" />);
    expect(page.host.innerHTML).toBe("");
  });
});
