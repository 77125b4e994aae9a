import { describe, expect, it } from "vitest";
import { dropTile, moveTile, readTilesPrefs, tileGrid, tileOrder } from "./tiles.js";

describe("the tiles", () => {
  it("reads unknown layouts and odd lists as their defaults", () => {
    expect(readTilesPrefs({ layout: "4x4", order: ["a", 3], pinned: "x" })).toEqual({ view: "list", layout: "auto", order: ["a"], pinned: [] });
    expect(readTilesPrefs(null)).toEqual({ view: "list", layout: "auto", order: [], pinned: [] });
  });
  it("orders pinned tiles first, then new ones, then the saved order", () => {
    expect(tileOrder(["a", "b", "c", "d"], { pinned: ["c", "gone"], order: ["b", "a"] })).toEqual(["c", "d", "b", "a"]);
  });
  it("lays out an automatic grid by the number of tiles", () => {
    expect([1, 2, 3, 5].map((n) => tileGrid("auto", n).cols)).toEqual([1, 2, 2, 3]);
    expect(tileGrid("2x2", 9)).toEqual({ cols: 2, rows: 2 });
  });
  it("moves a tile by one and by dragging, nothing past the ends", () => {
    expect(moveTile(["a", "b", "c"], "b", -1)).toEqual(["b", "a", "c"]);
    expect(moveTile(["a", "b", "c"], "c", 1)).toEqual(["a", "b", "c"]);
    expect(dropTile(["a", "b", "c"], "c", "a")).toEqual(["c", "a", "b"]);
  });
});
