// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { useThrottled } from "./useThrottled.js";

const view = useTestRoot();
const shown = [];

function Probe({ value }) {
  shown.push(useThrottled(value, 100, 400));
  return null;
}
const draw = (value) => act(() => view.root.render(<Probe value={value} />));
const typeKey = () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "k" }));
const wait = (ms) => act(() => vi.advanceTimersByTime(ms));
const last = () => shown[shown.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  shown.length = 0;
});
afterEach(() => vi.useRealTimers());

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

  it("while the user types, passes a new value on only every 400 ms", async () => {
    await draw("a");
    await wait(150);
    typeKey();
    await wait(25);
    await draw("b");
    expect(last()).toBe("a");
    // "a" has shown for 175 ms: "b" follows at 400.
    await wait(200);
    expect(last()).toBe("a");
    await wait(30);
    expect(last()).toBe("b");
    // A second after the last key the user counts as no longer typing: 100 ms again.
    await wait(1000);
    await draw("c");
    expect(last()).toBe("c");
  });
});
