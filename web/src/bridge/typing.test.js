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
  // A module of its own for each test: the keys of the tests above have left their frames unpainted.
  // The clock moves only when the test types or draws a frame.
  async function freshTyping() {
    vi.resetModules();
    const typing = await import("./typing.js");
    vi.useFakeTimers();
    let clock = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const queue = [];
    vi.stubGlobal("requestAnimationFrame", (run) => queue.push(run));
    const frameAt = (at) => {
      clock = at;
      queue.splice(0).forEach((run) => run(at));
    };
    const eventAt = (at, target, event) => {
      clock = at;
      target.dispatchEvent(event);
    };
    const keyAt = (at, target = document) => eventAt(at, target, new KeyboardEvent("keydown", { key: "k", bubbles: true }));
    const painted = vi.fn();
    const stop = typing.onKeyFramePainted(painted);
    return { ...typing, frameAt, eventAt, keyAt, painted, stop };
  }

  afterEach(() => vi.restoreAllMocks());

  it("comes in the task after the frame that drew the key, and a key typed after that frame began waits for the next", async () => {
    const { keyFramePainted, frameAt, keyAt, painted, stop } = await freshTyping();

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
  });

  it("comes after the frame that drew a change typed into a field, whose input can follow a frame after its key", async () => {
    const { keyFramePainted, frameAt, eventAt, keyAt, painted, stop } = await freshTyping();
    const field = document.createElement("textarea");
    const button = document.createElement("button");
    document.body.append(field, button);
    const frameAndTask = (at) => {
      frameAt(at);
      vi.runOnlyPendingTimers();
    };

    keyAt(1000, field);
    frameAndTask(1005);
    expect(painted).not.toHaveBeenCalled();
    eventAt(1008, field, new Event("input", { bubbles: true }));
    frameAndTask(1021);
    expect(painted).toHaveBeenCalledOnce();
    expect(keyFramePainted()).toBe(true);

    // So is a key that takes a character away.
    eventAt(1500, field, new KeyboardEvent("keydown", { key: "Backspace", bubbles: true }));
    frameAndTask(1505);
    expect(painted).toHaveBeenCalledOnce();
    eventAt(1507, field, new Event("input", { bubbles: true }));
    frameAndTask(1521);
    expect(painted).toHaveBeenCalledTimes(2);

    // A key whose character never comes is waited for a tenth of a second.
    keyAt(2000, field);
    frameAndTask(2016);
    frameAndTask(2083);
    expect(painted).toHaveBeenCalledTimes(2);
    frameAndTask(2101);
    expect(painted).toHaveBeenCalledTimes(3);

    // A key on what takes no text, or a shortcut, types nothing: its own frame drew it.
    keyAt(3000, button);
    frameAndTask(3010);
    expect(painted).toHaveBeenCalledTimes(4);
    eventAt(4000, field, new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));
    frameAndTask(4010);
    expect(painted).toHaveBeenCalledTimes(5);
    field.remove();
    button.remove();
    stop();
  });

  it("holds the next key due from halfway to its time by the last two keys' pace until it is half a gap late", async () => {
    const { keyDueSoon, keyDueUntil, eventAt, keyAt, stop } = await freshTyping();
    // One key gives no pace.
    keyAt(1000);
    expect(keyDueSoon(1300)).toBe(false);
    // The key's input event is the same key: it sets no pace.
    eventAt(1002, document, new Event("input"));
    keyAt(1400);
    expect([1500, 1599, 1600, 1700, 1999, 2000].map((at) => keyDueSoon(at))).toEqual([false, false, true, true, true, false]);
    expect(keyDueUntil(1700)).toBe(2000);
    expect(keyDueUntil(1500)).toBe(1500);
    // A key more than a spell of typing after the one before gives no pace either.
    keyAt(3000);
    expect(keyDueSoon(3800)).toBe(false);
    // The spell ends before a slow pace's key is late.
    keyAt(3900);
    expect(keyDueSoon(4800)).toBe(true);
    expect(keyDueUntil(4800)).toBe(4900);
    expect(keyDueSoon(4900)).toBe(false);
    stop();
  });
});
