// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { useThrottled } from "./useThrottled.js";

const view = useTestRoot();
const shown = [];
const shownAt = [];

function Probe({ value }) {
  shown.push(useThrottled(value, 100, 400));
  shownAt.push(performance.now());
  return null;
}
const draw = (value) => act(() => view.root.render(<Probe value={value} />));
const typeKey = () => act(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "k" })));
// Frames are drawn only when a test paints one; what waits for a painted frame runs just after it.
const frames = new Map();
let nextFrame = 1;
const paint = async () => {
  const due = [...frames.values()];
  frames.clear();
  due.forEach((run) => run(performance.now()));
  await wait(0);
};
const wait = (ms) => act(() => vi.advanceTimersByTime(ms));
const last = () => shown[shown.length - 1];
// "a" shown, and "b" held 10 ms later, the user typing since "a".
const holdWhileTyping = async () => {
  await draw("a");
  await typeKey();
  await paint();
  await wait(10);
  await draw("b");
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", (run) => {
    frames.set(nextFrame, run);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id) => frames.delete(id));
  frames.clear();
  shown.length = 0;
  shownAt.length = 0;
});
// The page's watch of a key's frame outlives a test: each ends with its frames painted.
afterEach(async () => {
  await paint();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("a value drawn at most every 100 ms", () => {
  it("shows a value at once after a quiet spell, and the newest of a burst when the time is up", async () => {
    await draw("a");
    expect(last()).toBe("a");
    await wait(150);
    await draw("b");
    expect(last()).toBe("b");
    await wait(30);
    await draw("c");
    await wait(30);
    await draw("d");
    expect(last()).toBe("b");
    await wait(39);
    expect(last()).toBe("b");
    await wait(1);
    expect(last()).toBe("d");
    await wait(500);
    expect(shown.filter((v, i) => v !== shown[i - 1])).toEqual(["a", "b", "d"]);
  });

  it("lets a held value go when it is taken back before its time", async () => {
    await draw("a");
    await draw("b");
    await draw("a");
    await wait(200);
    expect(new Set(shown)).toEqual(new Set(["a"]));
  });

  it("while the user types, shows a held value once a key's frame is painted, when most of 400 ms has passed", async () => {
    await draw("a");
    await wait(150);
    await typeKey();
    await paint();
    await wait(25);
    await draw("b");
    expect(last()).toBe("a");
    // Past 320 ms, the last key long drawn: held, for the pause after the next key.
    await wait(200);
    expect(last()).toBe("a");
    // However late the key's frame comes, the value waits for it.
    await typeKey();
    await wait(60);
    expect(last()).toBe("a");
    await paint();
    expect(last()).toBe("b");
    // A second after the last key the user counts as no longer typing: 100 ms again.
    await wait(1000);
    await draw("c");
    expect(last()).toBe("c");
  });

  it("while the user types, keeps a value held through keys that come early, and shows it at 480 ms at the latest", async () => {
    await holdWhileTyping();
    // Keys whose frames are painted well before 320 ms.
    for (const gap of [90, 100, 60]) {
      await wait(gap);
      await typeKey();
      await paint();
      expect(last()).toBe("a");
    }
    await wait(479 - 260);
    expect(last()).toBe("a");
    await wait(1);
    expect(last()).toBe("b");
  });

  it("while keys come at a steady pace slower than 480 ms, shows a held value after each key's frame, never just before the next key", async () => {
    // The page's record of the keys outlives a test, and each test's clock starts again at 0: ten
    // seconds on, the keys of the tests before are long past.
    await wait(10_000);
    // Time passes in steps of 5 ms, a drawing that a timer asks for coming at the end of its step.
    const pass = async (ms) => {
      for (let step = 0; step < ms; step += 5) await wait(5);
    };
    // A value changes every 50 ms, and a key comes every 500 ms, its frame painted 5 ms later.
    const start = performance.now();
    let value = 0;
    await draw(value);
    for (let key = 0; key < 5; key++) {
      await typeKey();
      await pass(5);
      await paint();
      for (let step = 0; step < 9; step++) {
        await pass(50);
        await draw(++value);
      }
      await pass(45);
    }
    // The keys stop after the one at 2000 ms.
    await pass(1000);
    const changes = shown.flatMap((v, i) => (shownAt[i] >= start && (i === 0 || v !== shown[i - 1]) ? [Math.round(shownAt[i] - start)] : []));
    // At 480 ms the keys' pace is not known yet; from then on each value shows after a key's
    // frame, and the last once the next key is half a gap late.
    expect(changes).toEqual([0, 480, 1005, 1505, 2005, 2750]);
  });

  it("while the user types, shows a held value once the frame of a key that came just before 320 ms is painted", async () => {
    await holdWhileTyping();
    await wait(300);
    await typeKey();
    await wait(15);
    expect(last()).toBe("a");
    await paint();
    expect(last()).toBe("b");
  });
});
