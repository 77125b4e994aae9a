// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { afterTypedFrame, justTyped } from "./typing.js";

afterEach(() => vi.unstubAllGlobals());

function frames() {
  const queue = [];
  vi.stubGlobal("requestAnimationFrame", (run) => queue.push(run));
  return () => queue.splice(0).forEach((run) => run());
}

describe("work that gives a typed character its frame", () => {
  it("runs on the next frame when nobody typed, and one frame later after a key", () => {
    const nextFrame = frames();
    const run = vi.fn();
    vi.spyOn(performance, "now").mockReturnValue(10_000);
    afterTypedFrame(run);
    nextFrame();
    expect(run).toHaveBeenCalledOnce();

    afterTypedFrame(run);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "k", bubbles: true }));
    expect(justTyped()).toBe(true);
    nextFrame();
    expect(run).toHaveBeenCalledOnce();
    nextFrame();
    expect(run).toHaveBeenCalledTimes(2);
    vi.restoreAllMocks();
  });

  it("forgets a key once a frame has passed", () => {
    vi.spyOn(performance, "now").mockReturnValue(20_000);
    document.dispatchEvent(new Event("input"));
    expect(justTyped(20_010)).toBe(true);
    expect(justTyped(20_030)).toBe(false);
    vi.restoreAllMocks();
  });
});
