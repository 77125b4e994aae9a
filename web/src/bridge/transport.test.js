import { afterEach, describe, expect, it, vi } from "vitest";
import { callCommand, errorText } from "./transport.js";
import { installFakeShell } from "../testing/kit.jsx";

afterEach(() => vi.unstubAllGlobals());

describe("callCommand", () => {
  it("sends the name and arguments and parses the JSON answer", async () => {
    const { calls } = installFakeShell({ get_thing: (args) => ({ got: args.taskId, list: [1, null] }) });
    await expect(callCommand("get_thing", { taskId: "t1" })).resolves.toEqual({ got: "t1", list: [1, null] });
    expect(calls).toEqual([{ cmd: "get_thing", args: { taskId: "t1" } }]);
  });

  it("sends an empty object when there are no arguments", async () => {
    const { calls } = installFakeShell({ ping: () => null });
    await expect(callCommand("ping")).resolves.toBeNull();
    expect(calls[0].args).toEqual({});
  });

  it("gives undefined for a command without a result", async () => {
    installFakeShell({ set_it: () => undefined });
    await expect(callCommand("set_it", {})).resolves.toBeUndefined();
  });

  it("hands a command's own JSON text back as a string", async () => {
    installFakeShell({ list_projects: () => "[]" });
    await expect(callCommand("list_projects")).resolves.toBe("[]");
  });

  it.each([
    ["an error object", () => { throw new Error("invalid task id"); }],
    ["a plain string", () => { throw "invalid task id"; }],
  ])("rejects with the error text when the shell rejects with %s", async (_kind, answer) => {
    installFakeShell({ open_task_window: answer });
    await expect(callCommand("open_task_window", { taskId: "?" })).rejects.toBe("invalid task id");
  });

  it("rejects when the answer is not JSON", async () => {
    vi.stubGlobal("window", { webkit: { messageHandlers: { ostley: { postMessage: async () => "{oops" } } } });
    await expect(callCommand("broken")).rejects.toBe("The answer to broken is not valid JSON.");
  });

  it("rejects with a sentence when there is no shell", async () => {
    vi.stubGlobal("window", {});
    await expect(callCommand("run_task")).rejects.toMatch(/desktop shell is not available/);
  });

  it("rejects when posting throws at once", async () => {
    vi.stubGlobal("window", {
      webkit: { messageHandlers: { ostley: { postMessage: () => { throw new TypeError("cannot clone"); } } } },
    });
    await expect(callCommand("x", { f: () => 1 })).rejects.toBe("cannot clone");
  });
});

describe("errorText", () => {
  it.each([
    [new Error("boom"), "boom"],
    ["plain", "plain"],
    [{ message: "shaped" }, "shaped"],
    [42, "42"],
  ])("%o gives %s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
