import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { reportStageOutcomes } from "./stageOutcome.js";
import { TaskStore } from "./taskStore.js";

const EngineContext = createContext(null);

/**
 * Owns the window's task engine: listens to the task events and loads the tasks once. Its context
 * holds only the engine's operations, which never change; the tasks are read through the selector
 * hooks below, so a line of one task draws again only what shows that task.
 */
export function EngineProvider({ children, store: given = null }) {
  const [store] = useState(() => given ?? new TaskStore());
  const [engine] = useState(() => boundOperations(store));
  useEffect(() => {
    // Listening starts before the load, so no line between the list's answer and the listening is lost.
    const stop = store.listen();
    store.firstLoad();
    return stop;
  }, [store]);
  useEffect(() => {
    let last = null;
    const report = () => {
      if (store.getTasks() === last) return;
      last = store.getTasks();
      reportStageOutcomes(last);
    };
    report();
    return store.subscribe(report);
  }, [store]);
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

function boundOperations(store) {
  const bind = (name) => store[name].bind(store);
  const ops = [
    "start", "hydrate", "createFirstCommit", "workInFolder", "continueStopped", "resumeById", "resumeSession", "resumeWorktree",
    "forkSession", "continueExternal", "forkExternal", "sendFollow", "continueTask", "useFull",
    "approve", "answer", "cancel", "setVerdict", "merge", "mergeInfo", "discard", "remove", "openWindow",
  ];
  return Object.freeze({
    ...Object.fromEntries(ops.map((op) => [op, bind(op)])),
    // For code that follows the list without drawing it (announcements, reports).
    subscribe: store.subscribe,
    getTasks: store.getTasks,
    isLoaded: () => store.loaded,
    on: store.on,
  });
}

/** The engine's operations; the same object for the window's whole life. */
/** The engine, or null outside an <EngineProvider> (a panel drawn on its own). */
export const useEngineIfAny = () => useContext(EngineContext);

export function useEngine() {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error("useEngine outside <EngineProvider>");
  return engine;
}

const isPlainObject = (value) => value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype;

function shallowSame(a, b) {
  if (Object.is(a, b)) return true;
  if (!isPlainObject(a) || !isPlainObject(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && Object.is(a[k], b[k]));
}

/**
 * Whether two selections show the same thing: the same value, plain objects with the same fields,
 * or lists whose items are each the same value or plain objects with the same fields. A selection
 * of rows built afresh from the tasks thus stays the same while none of its rows changes.
 */
export function sameSelection(a, b) {
  if (shallowSame(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, i) => shallowSame(item, b[i]));
}

/**
 * What `select` makes of the engine's task list; the component draws again only when that changes
 * (by `isEqual`, `sameSelection` unless told).
 */
export function useTaskList(select, isEqual = sameSelection) {
  const engine = useEngine();
  const memo = useRef(null);
  const snapshot = () => {
    const tasks = engine.getTasks();
    const was = memo.current;
    if (was && was.tasks === tasks && was.select === select) return was.value;
    const value = select(tasks);
    const kept = was && isEqual(was.value, value) ? was.value : value;
    memo.current = { tasks, select, value: kept };
    return kept;
  };
  return useSyncExternalStore(engine.subscribe, snapshot);
}

/** One task of the engine's list (undefined when it is not there); changes only with that task. */
export function useTask(id) {
  const engine = useEngine();
  return useSyncExternalStore(engine.subscribe, () => engine.getTasks().find((t) => t.id === id));
}

/** Whether the engine has loaded the tasks the back end had when the window opened. */
export function useTasksLoaded() {
  const engine = useEngine();
  return useSyncExternalStore(engine.subscribe, engine.isLoaded);
}
