import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { reportStageOutcomes } from "./stageOutcome.js";
import { TaskStore } from "./taskStore.js";

const EngineContext = createContext(null);

/** Owns the window's task engine: listens to the task events and loads the tasks once. */
export function EngineProvider({ children }) {
  const [store] = useState(() => new TaskStore());
  const tasks = useSyncExternalStore(store.subscribe, store.getTasks);
  useEffect(() => {
    let stop = null;
    let live = true;
    store.listen().then((unlisten) => {
      if (!live) return unlisten();
      stop = unlisten;
      return store.firstLoad();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [store]);
  useEffect(() => reportStageOutcomes(tasks), [tasks]);
  // The operations are bound once, so effects that call one need not run again for every change
  // of the task list; only `tasks` (and `loaded`) make a new engine object.
  const ops = useMemo(() => boundOperations(store), [store]);
  const engine = useMemo(() => Object.freeze({ tasks, loaded: store.loaded, ...ops }), [store, tasks, ops]);
  return <EngineContext.Provider value={engine}>{children}</EngineContext.Provider>;
}

function boundOperations(store) {
  const bind = (name) => store[name].bind(store);
  const ops = [
    "start", "hydrate", "createFirstCommit", "workInFolder", "continueStopped", "resumeById", "resumeSession", "resumeWorktree",
    "forkSession", "continueExternal", "forkExternal", "sendFollow", "continueTask", "useFull",
    "approve", "answer", "cancel", "setVerdict", "merge", "mergeInfo", "discard", "remove", "openWindow",
  ];
  return Object.fromEntries(ops.map((op) => [op, bind(op)]));
}

export function useEngine() {
  const engine = useContext(EngineContext);
  if (!engine) throw new Error("useEngine outside <EngineProvider>");
  return engine;
}
