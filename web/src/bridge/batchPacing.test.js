import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../testing/kit.jsx";

// The user's keys, as the page's typing module reports them.
const keys = vi.hoisted(() => ({ typing: false, justTyped: false }));
vi.mock("./typing.js", () => ({ typing: () => keys.typing, justTyped: () => keys.justTyped }));

const { installEventDispatch } = await import("./events.js");

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
let frames;
const nextFrame = () => frames.splice(0).forEach((run) => run());

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (run) => frames.push(run));
  Object.assign(keys, { typing: false, justTyped: false });
});
afterEach(() => vi.unstubAllGlobals());

function batch(win, bytes) {
  const state = { answered: false };
  win.__ostley_dispatch_batch([["task-output", {}]], bytes).then(() => (state.answered = true));
  return state;
}

describe("the pace of event batches around the user's keys", () => {
  it("takes the next batch a frame later while the user types", async () => {
    const { win } = installFakeShell();
    installEventDispatch();
    keys.typing = true;
    const sent = batch(win, 10);
    nextFrame();
    await flush();
    expect(sent.answered).toBe(false);
    nextFrame();
    await flush();
    expect(sent.answered).toBe(true);
  });

  it("collects after enough batches once the frame that draws a key is drawn, never before it", async () => {
    const { win } = installFakeShell();
    installEventDispatch();
    const collect = vi.fn(() => 20);
    collect.every = 100;
    win.__ostley_collect = collect;
    keys.typing = true;

    const first = batch(win, 150);
    nextFrame();
    nextFrame();
    await flush();
    expect(first.answered).toBe(true);
    expect(collect).not.toHaveBeenCalled();

    const second = batch(win, 10);
    nextFrame();
    keys.justTyped = true;
    nextFrame();
    expect(collect).not.toHaveBeenCalled();
    await flush();
    expect(collect).toHaveBeenCalledWith(false);
    expect(second.answered).toBe(true);
    delete win.__ostley_collect;
  });
});
