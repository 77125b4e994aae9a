// @vitest-environment jsdom
import { act, StrictMode } from "react";
import { describe, expect } from "vitest";
import { answerCommands, commandRoad, flush, it, useTestRoot } from "../testing/kit.jsx";
import { newChat } from "./chat.js";
import { EngineProvider, sameSelection, useEngine, useTask, useTaskList } from "./EngineProvider.jsx";
import { TaskStore } from "./taskStore.js";

const task = (id) => ({ id, prompt: "task " + id, cwd: "/repo", workspace: "/repo", exitCode: null, chat: newChat("p") });
const titles = (tasks) => tasks.map((t) => ({ id: t.id, title: t.prompt }));

describe("the engine's readers", () => {
  const view = useTestRoot();

  it("draw again only when what they show changes: a line of one task redraws only that task's readers", async () => {
    answerCommands({ list_live_tasks: [], list_restored_tasks: [] });
    const store = new TaskStore({ taskWindowId: null, schedule: (run) => run() });
    const drawn = { a: 0, b: 0, list: 0, engine: 0 };
    const engines = new Set();
    function ShowsTask({ id }) {
      drawn[id]++;
      return <p>{useTask(id)?.chat.items.length}</p>;
    }
    function ShowsTitles() {
      drawn.list++;
      return <p>{useTaskList(titles).map((t) => t.title).join(",")}</p>;
    }
    function UsesOperations() {
      drawn.engine++;
      engines.add(useEngine());
      return null;
    }
    await act(async () => view.render(
      <EngineProvider store={store}>
        <ShowsTask id="a" /><ShowsTask id="b" /><ShowsTitles /><UsesOperations />
      </EngineProvider>,
    ));
    await act(async () => store.update(() => [task("a"), task("b")]));
    const before = { ...drawn };
    await act(async () => store.updateTask("a", (t) => ({ ...t, chat: { ...t.chat, items: [...t.chat.items, { kind: "assistant", text: "hi" }] } })));
    expect(drawn.a - before.a).toBe(1);
    expect({ b: drawn.b - before.b, list: drawn.list - before.list, engine: drawn.engine - before.engine }).toEqual({ b: 0, list: 0, engine: 0 });
    expect(engines.size).toBe(1);
    // A change of what the list shows draws it again.
    await act(async () => store.updateTask("b", (t) => ({ ...t, prompt: "renamed" })));
    expect(view.host.textContent).toContain("task a,renamed");
  });
});

describe("sameSelection", () => {
  it.each([
    [3, 3, true],
    [{ a: 1 }, { a: 1 }, true],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [[{ id: 1, t: "x" }], [{ id: 1, t: "x" }], true],
    [[{ id: 1, t: "x" }], [{ id: 1, t: "y" }], false],
    [[{ id: 1, deep: { n: 1 } }], [{ id: 1, deep: { n: 1 } }], false],
    [[1, 2], [1, 2, 3], false],
    [null, { a: 1 }, false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameSelection(a, b)).toBe(same);
  });
});

describe("the engine's start", () => {
  const view = useTestRoot();

  it("listens once and loads the tasks once when the page mounts it twice, as a strict page does", async () => {
    const road = commandRoad({ list_live_tasks: [], list_restored_tasks: [] });
    const store = new TaskStore({ taskWindowId: null, schedule: (run) => run() });
    await act(async () => view.render(<StrictMode><EngineProvider store={store}><p /></EngineProvider></StrictMode>));
    await flush();
    expect(road.names()).toEqual(["list_live_tasks", "list_restored_tasks"]);
    await act(async () => store.update(() => [task("a")]));
    const line = JSON.stringify({ type: "ostley_user", text: "hello" });
    await act(async () => window.__ostley_dispatch("task-output", { task_id: "a", line, seq: null, rev: 1 }));
    expect(store.find("a").chat.items.map((i) => i.text)).toEqual(["p", "hello"]);
  });

  it("stops listening when it goes away", async () => {
    commandRoad({ list_live_tasks: [], list_restored_tasks: [] });
    const store = new TaskStore({ taskWindowId: null, schedule: (run) => run() });
    await act(async () => view.render(<EngineProvider store={store}><p /></EngineProvider>));
    await act(async () => store.update(() => [task("a")]));
    await act(async () => view.render(<p />));
    window.__ostley_dispatch("task-output", { task_id: "a", line: JSON.stringify({ type: "ostley_user", text: "late" }), seq: null, rev: 1 });
    expect(store.find("a").chat.items.map((i) => i.text)).toEqual(["p"]);
  });
});
