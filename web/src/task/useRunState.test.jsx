// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { useRunState } from "./useRunState.js";
import { commandRoad, it, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
const TASK = { id: "t1", isolation: "worktree", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1", exitCode: 0, chat: { idle: true } };
let calls;
let state;

function Probe({ task, engine, checked = null }) {
  state = useRunState(task, engine, { checked });
  return null;
}

let drawn;
async function mount(task, recordAnswer = () => "") {
  const road = commandRoad({ record_worktree_tests: () => recordAnswer() });
  calls = road.calls;
  const engine = { setVerdict: vi.fn(), merge: vi.fn(), mergeInfo: vi.fn(() => new Promise(() => {})) };
  drawn = { task, engine };
  await act(async () => view.root.render(<Probe task={task} engine={engine} />));
  return engine;
}
const recorded = () => calls.filter(([cmd]) => cmd === "record_worktree_tests").map(([, args]) => args);
// The checks come to a verdict: the page draws again with it.
const report = (checked) => act(async () => view.root.render(<Probe task={drawn.task} engine={drawn.engine} checked={checked} />));

it("draws the verdict the checks come to in the same drawing, not one later", async () => {
  let seenWith = [];
  function Watch({ checked }) {
    const run = useRunState(TASK, { setVerdict: vi.fn(), merge: vi.fn(), mergeInfo: vi.fn(() => new Promise(() => {})) }, { checked });
    seenWith.push([checked, run.val]);
    return null;
  }
  commandRoad({});
  await act(async () => view.root.render(<Watch checked={null} />));
  seenWith = [];
  await act(async () => view.root.render(<Watch checked="failed" />));
  expect(seenWith.every(([, val]) => val === "failed")).toBe(true);
});

describe("the checks' verdict of a task", () => {
  it("records a settled verdict for the safe copy once per change and stores every verdict", async () => {
    const engine = await mount(TASK);
    expect(state.val).toBe("none");
    await report("running");
    await report("validated");
    await report("validated");
    await report("failed");
    expect(recorded()).toEqual([{ path: TASK.workspace, passed: true }, { path: TASK.workspace, passed: false }]);
    expect(engine.setVerdict.mock.calls.map(([, v]) => v)).toEqual(["running", "validated", "failed"]);
    expect(state.val).toBe("failed");
  });

  it("ignores a refused record", async () => {
    await mount(TASK, () => { throw "no such worktree"; });
    await report("validated");
    expect(state.val).toBe("validated");
    expect(recorded()).toHaveLength(1);
  });

  it.each([
    ["a first none keeps the verdict the task carries", { verdict: "validated" }, ["none"], "validated", []],
    ["a none after another report is taken", { verdict: "validated" }, ["running", "none"], "none", ["running", "none"]],
    ["a first none on a task without verdict is taken", {}, ["none"], "none", ["none"]],
  ])("%s", async (_, change, reports, val, stored) => {
    const engine = await mount({ ...TASK, ...change });
    for (const v of reports) await report(v);
    expect(state.val).toBe(val);
    // The engine's record of the task follows what is shown once the checks said something taken.
    expect(engine.setVerdict.mock.calls.map(([, v]) => v)).toEqual(stored);
  });

  it("does not record for a task that works in the folder itself", async () => {
    await mount({ ...TASK, isolation: "shared", branch: "" });
    await report("validated");
    expect(recorded()).toEqual([]);
  });

  it("counts the turns that end for the preview's reload", async () => {
    const engine = { setVerdict: vi.fn(), merge: vi.fn(), mergeInfo: vi.fn() };
    const render = (idle) => act(async () => view.root.render(<Probe task={{ ...TASK, exitCode: null, chat: { idle } }} engine={engine} />));
    await render(false);
    await render(true);
    await render(true);
    await render(false);
    await render(true);
    expect(state.previewRefresh).toBe(2);
    expect(state.running).toBe(true);
  });
});

describe("the merge facts", () => {
  it("are fetched once while only the engine's task list changes", async () => {
    const engine = await mount(TASK);
    // Another task's output gives a new engine object with the same operations.
    await act(async () => view.root.render(<Probe task={TASK} engine={{ ...engine, tasks: [] }} />));
    await act(async () => view.root.render(<Probe task={{ ...TASK, revision: 5 }} engine={{ ...engine }} />));
    expect(engine.mergeInfo.mock.calls).toEqual([["t1"], ["t1"]]);
  });
});
