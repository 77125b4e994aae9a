// The check runs of each task, shared by every check view of a window, and the quality rows of each
// workspace. Other windows' states are merged in run by run, the later stamp winning.
import { useSyncExternalStore } from "react";

const EMPTY = Object.freeze({ runs: Object.freeze({}), busy: false, pending: false, auto: true });

// The runs a change made or replaced. The other windows are sent these alone beside the entry's
// flags: a pass of many checks with long outputs sent whole after every run would cost the square
// of its output, in this page, in the shell that relays it and in every page it reaches.
function changedRuns(was, now) {
  if (was === now) return {};
  const changed = {};
  for (const [gate, run] of Object.entries(now)) if (was[gate] !== run) changed[gate] = run;
  return changed;
}

export class ChecksStore {
  constructor({ now = () => Date.now() } = {}) {
    this.entries = new Map();
    this.listeners = new Set();
    this.running = new Set();
    this.lastStamp = 0;
    this.now = now;
    this.syncHook = null;
  }

  get = (task) => this.entries.get(task) ?? EMPTY;
  has = (task) => this.entries.has(task);

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  notify() {
    for (const listener of this.listeners) listener();
  }

  set(task, state) {
    this.entries.set(task, state);
    this.notify();
  }

  update(task, change) {
    const was = this.get(task);
    const next = { ...was, ...change(was) };
    this.entries.set(task, next);
    this.notify();
    this.syncHook?.(task, { ...next, runs: changedRuns(was.runs, next.runs) });
    return next;
  }

  /** A stamp that is the time now, yet always after the last one handed out. */
  stamp() {
    this.lastStamp = Math.max(this.now(), this.lastStamp + 1);
    return this.lastStamp;
  }

  recordRun(task, gate, run) {
    const stamp = typeof run.stamp === "number" ? run.stamp : this.stamp();
    return this.update(task, (was) => ({ runs: { ...was.runs, [gate]: { ...run, stamp } } }));
  }

  /** A state received from another window. */
  mergeRemote(task, incoming) {
    const local = this.entries.get(task);
    const runs = { ...(local?.runs ?? {}) };
    for (const [gate, run] of Object.entries(incoming?.runs ?? {})) {
      const mine = runs[gate];
      if (!mine || (run?.stamp ?? 0) >= (mine.stamp ?? 0)) runs[gate] = run;
    }
    const jobHere = this.running.has(task);
    const revs = [incoming?.checkedRev, local?.checkedRev].filter((r) => typeof r === "number");
    const next = {
      ...EMPTY, ...incoming, runs,
      busy: Boolean(incoming?.busy) || jobHere,
      pending: Boolean(incoming?.pending) || (jobHere && Boolean(local?.pending)),
    };
    if (revs.length) next.checkedRev = Math.max(...revs);
    this.entries.set(task, next);
    this.notify();
  }

  /** Runs the job unless one runs for the task; a call meanwhile makes it run once more after. */
  async runExclusive(task, job) {
    if (this.get(task).busy) {
      this.update(task, () => ({ pending: true }));
      return;
    }
    this.running.add(task);
    this.update(task, () => ({ busy: true }));
    try {
      do {
        this.update(task, () => ({ pending: false }));
        await job();
      } while (this.get(task).pending);
    } finally {
      this.running.delete(task);
      this.update(task, () => ({ busy: false, pending: false }));
    }
  }

  busyTaskIds() {
    return [...this.running];
  }

  resetBusy() {
    for (const task of this.running) this.update(task, () => ({ busy: false, pending: false }));
    this.running.clear();
  }

  setSyncHook(hook) {
    this.syncHook = hook;
  }
}

/** The quality report of each workspace, with a counter that moves on every change. */
export class QualityRowsStore {
  constructor() {
    this.reports = new Map();
    this.version = 0;
    this.listeners = new Set();
  }

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setQuality(folder, report) {
    this.reports.set(folder, report);
    this.version += 1;
    for (const listener of this.listeners) listener();
  }

  getQuality = (folder) => this.reports.get(folder) ?? null;
  getVersion = () => this.version;
}

/** The window's stores. */
export const checksStore = new ChecksStore();
export const qualityRows = new QualityRowsStore();

export function useChecks(task, store = checksStore) {
  return useSyncExternalStore(store.subscribe, () => store.get(task));
}

export function useQuality(folder, store = qualityRows) {
  return useSyncExternalStore(store.subscribe, () => store.getQuality(folder));
}

export function useQualityVersion(store = qualityRows) {
  return useSyncExternalStore(store.subscribe, store.getVersion);
}
