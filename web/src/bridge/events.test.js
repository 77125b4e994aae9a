import { afterEach, describe, expect, it, vi } from "vitest";
import { emitPageEvent, installEventDispatch, listenEvent, pageBus } from "./events.js";
import { installFakeShell } from "../testing/kit.jsx";

afterEach(() => vi.unstubAllGlobals());

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("event fan-out", () => {
  it("delivers an event dispatched by the shell to every listener of its name", async () => {
    const { win } = installFakeShell();
    const seen = [];
    const offA = await listenEvent("task-output", (event) => seen.push(["a", event]));
    const offB = await listenEvent("task-output", (event) => seen.push(["b", event.payload.line]));
    const offOther = await listenEvent("task-exit", () => seen.push(["other"]));

    win.__ostley_dispatch("task-output", { task_id: "t1", line: "{}" });

    expect(seen).toEqual([
      ["a", { event: "task-output", payload: { task_id: "t1", line: "{}" } }],
      ["b", "{}"],
    ]);
    offA();
    offB();
    offOther();
  });

  it("stops delivery after unsubscribing, and unsubscribing twice is harmless", async () => {
    const { win } = installFakeShell();
    const seen = [];
    const off = await listenEvent("ping", (event) => seen.push(event.payload));
    win.__ostley_dispatch("ping", 1);
    off();
    off();
    win.__ostley_dispatch("ping", 2);
    expect(seen).toEqual([1]);
  });

  it("keeps delivering to the others when one listener throws", async () => {
    const { win } = installFakeShell();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen = [];
    const offBad = await listenEvent("x", () => {
      throw new Error("listener bug");
    });
    const offGood = await listenEvent("x", (event) => seen.push(event.payload));
    win.__ostley_dispatch("x", "still here");
    expect(seen).toEqual(["still here"]);
    expect(error).toHaveBeenCalledOnce();
    offBad();
    offGood();
  });

  it("lets a listener unsubscribe itself while the event is being delivered", async () => {
    const { win } = installFakeShell();
    const seen = [];
    let offFirst;
    offFirst = await listenEvent("y", () => {
      seen.push("first");
      offFirst();
    });
    const offSecond = await listenEvent("y", () => seen.push("second"));
    win.__ostley_dispatch("y", null);
    win.__ostley_dispatch("y", null);
    expect(seen).toEqual(["first", "second", "second"]);
    offSecond();
  });

  it("dispatches a batch in order and answers once the page has drawn its next frame", async () => {
    const { win } = installFakeShell();
    const frames = [];
    vi.stubGlobal("requestAnimationFrame", (run) => frames.push(run));
    const seen = [];
    const off = await listenEvent("task-output", (event) => seen.push(event.payload.seq));
    let answered = false;
    win.__ostley_dispatch_batch([["task-output", { seq: 1 }], ["other", {}], ["task-output", { seq: 2 }]]).then(() => (answered = true));
    expect(seen).toEqual([1, 2]);
    await flush();
    expect(answered).toBe(false);
    frames.forEach((run) => run());
    await flush();
    expect(answered).toBe(true);
    off();
  });

  it("answers a batch in a page that draws no frames after a short wait", async () => {
    const { win } = installFakeShell();
    installEventDispatch();
    vi.stubGlobal("requestAnimationFrame", () => {});
    vi.useFakeTimers();
    try {
      let answered = false;
      win.__ostley_dispatch_batch([]).then(() => (answered = true));
      await vi.advanceTimersByTimeAsync(150);
      expect(answered).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("ignores an event nobody listens to", () => {
    const { win } = installFakeShell();
    installEventDispatch();
    expect(() => win.__ostley_dispatch("nobody", {})).not.toThrow();
  });
});

describe("emitPageEvent", () => {
  it("asks the shell to broadcast the event and returns nothing", async () => {
    const { calls } = installFakeShell({ shell_emit_event: () => undefined });
    expect(emitPageEvent("checks-sync", { sender: "w1" })).toBeUndefined();
    await flush();
    expect(calls).toEqual([{ cmd: "shell_emit_event", args: { event: "checks-sync", payload: { sender: "w1" } } }]);
  });

  it("swallows a failure of the shell", async () => {
    installFakeShell({
      shell_emit_event: () => {
        throw new Error("no");
      },
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    emitPageEvent("quality-changed", null);
    await flush();
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("is paired with listenEvent on the page bus", () => {
    expect(pageBus.emit).toBe(emitPageEvent);
    expect(pageBus.listen).toBe(listenEvent);
  });
});
