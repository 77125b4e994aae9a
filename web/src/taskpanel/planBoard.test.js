import { describe, expect, it } from "vitest";
import { boardBanners, boardElapsed, countLine, pieceTag, stateWords, tabForPiece } from "./planBoard.js";
import { nextTab, firstTab } from "./tabs.js";

const board = (pieces, over = {}) => ({
  title: "", pct: 100, done: 4, total: 4, left: 0, verified: 0, now: null, needsYou: false, failing: [], notRun: [],
  lanes: [{ id: "build", title: "Build", state: "done", done: 4, total: 4, pieces }], ...over,
});
const piece = (over) => ({ key: "p", id: "P-1", title: "t", phase: "build", state: "done", ...over });

describe("the plan board's texts", () => {
  it("counts a finished board complete, or with the pieces to re-verify", () => {
    expect(countLine(board([piece()]))).toBe("4 of 4 · complete");
    expect(countLine(board([piece({ claimed: true, stale: true }), piece({ claimed: true, stale: true })]))).toBe("4 of 4 · 2 to re-verify");
    expect(countLine(board([], { done: 2, left: 2, failing: ["tests"] }))).toBe("2 of 4 · 2 left · checks failed: tests");
  });

  it("tags a piece by the digits ending its id, else by its place", () => {
    expect(pieceTag({ id: "P-1042" }, 1)).toBe("042");
    expect(pieceTag({ id: "tidy" }, 3)).toBe("3");
    expect(pieceTag({ id: "" }, 2)).toBe("2");
  });

  it("names a gate not run, and gates that fail", () => {
    expect(boardBanners(board([], { notRun: ["tests"] }))[0].text).toBe("tests not run — not shipped until it runs and passes");
    expect(boardBanners(board([], { notRun: ["tests", "visual"], failing: ["review"] })).map((b) => b.text)).toEqual([
      "review failing — nothing is verified until it passes", "tests, visual not run — not shipped until they run and pass",
    ]);
  });

  it("describes claimed and blocked pieces", () => {
    expect(stateWords(piece({ claimed: true }))).toBe("done, claimed but unverified");
    expect(stateWords(piece({ state: "blocked", reason: "no browser" }))).toBe("not verified: no browser");
  });

  it("opens Checks for a failed build piece, Changes for other build pieces, else the Plan", () => {
    expect(tabForPiece(piece({ state: "failed" }))).toBe("checks");
    expect(tabForPiece(piece({ phase: "build" }))).toBe("changes");
    expect(tabForPiece(piece({ phase: "ship", gate: "security" }))).toBe("checks");
    expect(tabForPiece(piece({ phase: "spec" }))).toBe("plan");
  });

  it("writes elapsed time in minutes and seconds, from an hour in hours and minutes", () => {
    expect(boardElapsed(65_000)).toBe("1m 05s");
    expect(boardElapsed(3_725_000)).toBe("1h 02m");
  });
});

describe("the side panel's tabs", () => {
  it("starts on the route's tab, else Overview while running and Preview once ended", () => {
    expect(firstTab("changes", true)).toBe("changes");
    expect(firstTab(undefined, true)).toBe("overview");
    expect(firstTab("bogus", false)).toBe("preview");
  });
  it("wraps around with the arrow keys and jumps with Home and End", () => {
    expect(nextTab("overview", "ArrowLeft")).toBe("explore");
    expect(nextTab("explore", "ArrowRight")).toBe("overview");
    expect(nextTab("plan", "End")).toBe("explore");
    expect(nextTab("plan", "Enter")).toBeNull();
  });
});
