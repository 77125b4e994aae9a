// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { useAction } from "./useAction.js";
import { useRead } from "./useRead.js";

const view = useTestRoot();
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function deferred() {
  let resolve, reject;
  const promise = new Promise((ok, no) => ((resolve = ok), (reject = no)));
  return { promise, resolve, reject };
}

let seen;
function Reader({ k, read, options }) {
  seen = useRead(k, read, options);
  return <p>{JSON.stringify(seen.value)}|{seen.error}|{seen.loading ? "loading" : ""}</p>;
}

afterEach(() => vi.useRealTimers());

describe("useRead", () => {
  it("drops an answer for a key that is no longer asked about", async () => {
    const answers = { a: deferred(), b: deferred() };
    const read = (k) => () => answers[k].promise;
    await view.render(<Reader k="a" read={read("a")} options={{ fallback: [] }} />);
    await view.render(<Reader k="b" read={read("b")} options={{ fallback: [] }} />);
    answers.b.resolve(["b"]);
    await settle();
    answers.a.resolve(["a"]);
    await settle();
    expect(view.host.textContent).toBe('["b"]||');
  });

  it("shows the fallback, not the last key's value, while a new key is read", async () => {
    await view.render(<Reader k="a" read={() => Promise.resolve("one")} options={{ fallback: "none" }} />);
    await settle();
    expect(seen.value).toBe("one");
    await view.render(<Reader k="b" read={() => new Promise(() => {})} options={{ fallback: "none" }} />);
    expect(seen).toMatchObject({ value: "none", loading: true });
  });

  it("reads nothing for an empty key", async () => {
    const read = vi.fn(() => Promise.resolve(1));
    await view.render(<Reader k="" read={read} options={{ fallback: 0 }} />);
    await settle();
    expect(read).not.toHaveBeenCalled();
    expect(seen).toMatchObject({ value: 0, loading: false });
  });

  it("tells a failure in words and falls back, or keeps the last answer with keep", async () => {
    let fail = false;
    const read = () => (fail ? Promise.reject("The folder is gone.") : Promise.resolve(["x"]));
    for (const [keep, value] of [[false, []], [true, ["x"]]]) {
      fail = false;
      await view.render(<Reader k={"k" + keep} read={read} options={{ fallback: [], keep }} />);
      await settle();
      fail = true;
      act(() => seen.reload());
      await settle();
      expect(seen).toMatchObject({ value, error: "The folder is gone.", loading: false });
    }
  });

  it("polls only after each answer, and stops when unmounted", async () => {
    vi.useFakeTimers();
    let pending = null;
    const read = vi.fn(() => new Promise((resolve) => (pending = resolve)));
    await view.render(<Reader k="p" read={read} options={{ every: 1000 }} />);
    expect(read).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(read).toHaveBeenCalledTimes(1); // the first answer has not come
    await act(async () => pending("one"));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(read).toHaveBeenCalledTimes(2);
    act(() => view.root.unmount());
    view.root = { unmount: () => {} };
    await act(async () => pending("two"));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(read).toHaveBeenCalledTimes(2);
  });

  it("skips poll ticks while paused", async () => {
    vi.useFakeTimers();
    const read = vi.fn(() => Promise.resolve(1));
    await view.render(<Reader k="p" read={read} options={{ every: 1000, paused: true }} />);
    await act(() => vi.advanceTimersByTimeAsync(3500));
    expect(read).toHaveBeenCalledTimes(1);
    await view.render(<Reader k="p" read={read} options={{ every: 1000, paused: false }} />);
    expect(read).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(read).toHaveBeenCalledTimes(2);
  });
});

let action;
function Actor({ work }) {
  action = useAction(work);
  return <p>{action.busy ? "busy" : ""}|{action.error}|{String(action.result ?? "")}</p>;
}

describe("useAction", () => {
  it("is busy while the work runs, then holds its result", async () => {
    const answer = deferred();
    await view.render(<Actor work={() => answer.promise} />);
    let done;
    act(() => {
      done = action.run();
    });
    expect(view.host.textContent).toBe("busy||");
    await act(async () => answer.resolve("saved"));
    expect(await done).toBe("saved");
    expect(view.host.textContent).toBe("||saved");
  });

  it("resolves a failure as undefined and holds it in words", async () => {
    await view.render(<Actor work={() => Promise.reject(new Error("The key was refused."))} />);
    let answer = "unset";
    await act(async () => {
      answer = await action.run();
    });
    expect(answer).toBeUndefined();
    expect(view.host.textContent).toBe("|The key was refused.|");
  });

  it("runs the function it is given when it has no work of its own", async () => {
    await view.render(<Actor />);
    await act(async () => {
      await action.run((a, b) => a + b, 2, 3);
    });
    expect(action.result).toBe(5);
  });
});

describe("useRead's set", () => {
  it("sets the value of the key read now, even from a handler made before the key changed", async () => {
    let early = null;
    function Holder({ k }) {
      const read = useRead(k, () => Promise.resolve("read"), { fallback: "none" });
      if (!early) early = read.set;
      return <p>{read.value}</p>;
    }
    await view.render(<Holder k="" />);
    await view.render(<Holder k="b" />);
    await settle();
    act(() => early("set"));
    expect(view.host.textContent).toBe("set");
  });

  it("with hold, changes the last answer still shown while the next key is read, until that key's answer comes", async () => {
    const next = deferred();
    await view.render(<Reader k="a" read={() => Promise.resolve({ n: 1 })} options={{ hold: true }} />);
    await settle();
    await view.render(<Reader k="b" read={() => next.promise} options={{ hold: true }} />);
    expect(seen).toMatchObject({ value: { n: 1 }, loading: true });
    act(() => seen.set((was) => was && { ...was, marked: true }));
    expect(seen).toMatchObject({ value: { n: 1, marked: true }, loading: true });
    await act(async () => next.resolve({ n: 2 }));
    expect(seen).toMatchObject({ value: { n: 2 }, loading: false });
  });
});
