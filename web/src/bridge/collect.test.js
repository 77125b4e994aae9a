import { describe, expect, it, vi } from "vitest";
import { QUIET_BYTES, QUIET_MS, SLOW_BYTES, SLOW_MS, createCollector } from "./collect.js";

// A collector with a clock of its own: `tick(ms)` runs the timer that is due.
function collector({ every = 100, typing = false } = {}) {
  const calls = [];
  let timer = null;
  const state = { typing, at: 0 };
  const it = createCollector({
    collect: (quiet) => calls.push(quiet ? "release" : "collect"),
    every,
    typing: () => state.typing,
    setTimer: (run, ms) => (timer = { run, ms }),
    clearTimer: () => (timer = null),
    now: () => state.at,
  });
  const quiet = () => {
    const due = timer;
    timer = null;
    expect(due.ms).toBe(QUIET_MS);
    due.run();
  };
  return { it, calls, state, quiet, pending: () => timer !== null };
}

describe("when the page hands back memory", () => {
  it("collects after enough batches, at a frame, and counts again from there", () => {
    const { it, calls } = collector();
    it.noteBatch(60);
    it.afterFrame(false);
    expect(calls).toEqual([]);
    it.noteBatch(40);
    it.afterFrame(false);
    expect(calls).toEqual(["collect"]);
    it.noteBatch(99);
    it.afterFrame(false);
    expect(calls).toEqual(["collect"]);
  });

  it("collects a slow flood's batches once they have come for a while, and not a trickle's", () => {
    const { it, calls, state } = collector({ every: 100 * SLOW_BYTES });
    const cases = [
      // [ms since the start, bytes of the batch, what the frame after it does]
      [SLOW_MS / 2, SLOW_BYTES, []],
      [SLOW_MS - 1, SLOW_BYTES, []],
      [SLOW_MS, 0, ["collect"]],
      [SLOW_MS * 2 + 1, SLOW_BYTES - 1, []],
      [SLOW_MS * 3, 1, ["collect"]],
    ];
    for (const [at, bytes, after] of cases) {
      const before = calls.length;
      state.at = at;
      it.noteBatch(bytes);
      it.afterFrame(false);
      expect([at, calls.slice(before)]).toEqual([at, after]);
    }
  });

  it("while the user types, collects only right after the frame that drew a key", () => {
    const { it, calls } = collector({ typing: true });
    it.noteBatch(500);
    it.afterFrame(false);
    it.afterFrame(false);
    expect(calls).toEqual([]);
    it.afterFrame(true);
    expect(calls).toEqual(["collect"]);
  });

  it("releases once after a flood has stopped, and not after a trickle", () => {
    const trickle = collector();
    trickle.it.noteBatch(QUIET_BYTES - 1);
    trickle.quiet();
    expect(trickle.calls).toEqual([]);

    // The collections during the flood do not count against the release after it.
    const { it, calls, quiet, pending } = collector({ every: QUIET_BYTES / 4 });
    for (let i = 0; i < 8; i++) {
      it.noteBatch(QUIET_BYTES / 4);
      it.afterFrame(false);
    }
    quiet();
    expect(calls).toEqual([...Array(8).fill("collect"), "release"]);
    expect(pending()).toBe(false);
  });

  it("waits for the user to stop typing before it releases", () => {
    const { it, calls, state, quiet, pending } = collector({ every: Infinity, typing: true });
    it.noteBatch(QUIET_BYTES);
    quiet();
    expect(calls).toEqual([]);
    expect(pending()).toBe(true);
    state.typing = false;
    quiet();
    expect(calls).toEqual(["release"]);
  });

  it("starts the quiet spell again at every batch", () => {
    const setTimer = vi.fn(() => ({}));
    const clearTimer = vi.fn();
    const it = createCollector({ collect: () => {}, typing: () => false, setTimer, clearTimer });
    it.noteBatch(1);
    it.noteBatch(1);
    expect(setTimer).toHaveBeenCalledTimes(2);
    expect(clearTimer).toHaveBeenCalledTimes(1);
  });
});
