// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { afterPaint, afterTypedFrame, justTyped } from "./typing.js";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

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

describe("work that waits until the frame is painted", () => {
  // A frame runs only when the test draws one; the task after it only when the test lets timers run.
  function paintedFrames() {
    vi.useFakeTimers();
    const queue = new Map();
    let next = 1;
    vi.stubGlobal("requestAnimationFrame", (run) => {
      queue.set(next, run);
      return next++;
    });
    vi.stubGlobal("cancelAnimationFrame", (id) => queue.delete(id));
    return () => {
      const due = [...queue.values()];
      queue.clear();
      due.forEach((run) => run(performance.now()));
    };
  }

  it("runs in a task of its own after the frame, not in the frame", () => {
    const nextFrame = paintedFrames();
    const run = vi.fn();
    afterPaint(run);
    vi.runAllTimers();
    expect(run).not.toHaveBeenCalled();
    nextFrame();
    expect(run).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(run).toHaveBeenCalledOnce();
  });

  it.each([
    ["before the frame", () => {}],
    ["between the frame and its task", (nextFrame) => nextFrame()],
  ])("never runs once cancelled %s", (_, before) => {
    const nextFrame = paintedFrames();
    const run = vi.fn();
    const cancel = afterPaint(run);
    before(nextFrame);
    cancel();
    nextFrame();
    vi.runAllTimers();
    expect(run).not.toHaveBeenCalled();
  });
});

describe("the moment a key's frame has been painted", () => {
  it("comes in the task after the frame that drew the key, and a key typed after that frame began waits for the next", async () => {
    // A module of its own: the keys of the tests above have left their frames unpainted.
    vi.resetModules();
    const { keyFramePainted, onKeyFramePainted } = await import("./typing.js");
    vi.useFakeTimers();
    let clock = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const queue = [];
    vi.stubGlobal("requestAnimationFrame", (run) => queue.push(run));
    const frameAt = (at) => {
      clock = at;
      queue.splice(0).forEach((run) => run(at));
    };
    const keyAt = (at) => {
      clock = at;
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "k" }));
    };
    const painted = vi.fn();
    const stop = onKeyFramePainted(painted);

    keyAt(1000);
    frameAt(1010);
    expect(keyFramePainted()).toBe(false);
    vi.runOnlyPendingTimers();
    expect(painted).toHaveBeenCalledOnce();
    expect(keyFramePainted(1049)).toBe(true);
    // The pause after it ends.
    expect(keyFramePainted(1050)).toBe(false);

    // The second key comes after the frame began and before the task after it.
    keyAt(1200);
    frameAt(1210);
    keyAt(1212);
    vi.runOnlyPendingTimers();
    expect(keyFramePainted()).toBe(false);
    expect(painted).toHaveBeenCalledOnce();
    frameAt(1226);
    vi.runOnlyPendingTimers();
    expect(keyFramePainted()).toBe(true);
    expect(painted).toHaveBeenCalledTimes(2);
    stop();
    vi.restoreAllMocks();
  });
});
