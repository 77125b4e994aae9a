// What the quality ledger's views share in a window: the scanners' install decisions with the
// installs under way, and the two records every window of the app keeps in local storage, the
// security fixes asked of the agent and the auto-fix loop's state, each per task.
import { useSyncExternalStore } from "react";
import { pageStorage, readItem, writeItem } from "../shell/storage.js";

export const FIXES_KEY = "vemra.quality.fixes.v1";
export const AUTO_FIX_KEY = "vemra.checks.autofix.v1";

const EMPTY_OBJECT = Object.freeze({});

function parseObject(text) {
  if (!text) return EMPTY_OBJECT;
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : EMPTY_OBJECT;
  } catch {
    return EMPTY_OBJECT;
  }
}

/**
 * A record of task id → entry in local storage, which several windows write. Every change reads the
 * stored record again and changes only its own task's entry in what it read, so a window never
 * writes back another window's older copy of the other tasks (or of this one).
 */
export class SharedTaskRecord {
  constructor(key, { storage = pageStorage } = {}) {
    this.key = key;
    this.storage = storage;
    this.listeners = new Set();
    this.text = null;
    this.value = EMPTY_OBJECT;
  }

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The whole record as stored now (the same object while the stored text is the same). */
  all = () => {
    const text = readItem(this.storage(), this.key);
    if (text !== this.text) {
      this.text = text;
      this.value = parseObject(text);
    }
    return this.value;
  };

  get = (task) => this.all()[task] ?? null;

  /** Changes one task's entry: `change(entry or null)` answers the new entry, or null to drop it. */
  change(task, change) {
    const fresh = { ...this.all() };
    const next = change(fresh[task] ?? null);
    if (next === null || next === undefined) delete fresh[task];
    else fresh[task] = next;
    writeItem(this.storage(), this.key, JSON.stringify(fresh));
    this.notify();
    return next ?? null;
  }

  notify() {
    for (const listener of [...this.listeners]) listener();
  }
}

export const fixRecord = new SharedTaskRecord(FIXES_KEY);
export const autoFixRecord = new SharedTaskRecord(AUTO_FIX_KEY);

// Another window's write reaches this one's views through the storage event.
globalThis.window?.addEventListener?.("storage", (event) => {
  if (event.key === FIXES_KEY) fixRecord.notify();
  if (event.key === AUTO_FIX_KEY) autoFixRecord.notify();
});

export function useTaskRecord(record, task) {
  return useSyncExternalStore(record.subscribe, () => record.get(task));
}

const NO_SCANNERS = Object.freeze({ loaded: false, decisions: EMPTY_OBJECT, live: EMPTY_OBJECT, inflight: Object.freeze([]) });

/** The scanners' decisions (loaded once per page; this page's own win), and the installs under way. */
export class ScannerStore {
  constructor() {
    this.state = NO_SCANNERS;
    this.listeners = new Set();
    this.loading = null;
    this.mine = new Set();
    this.unlisten = null;
  }

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get = () => this.state;

  set(change) {
    this.state = { ...this.state, ...change(this.state) };
    for (const listener of [...this.listeners]) listener();
  }

  /** Reads the stored decisions once; a failure counts as none. */
  load(api) {
    if (this.loading) return this.loading;
    this.loading = api.decisions().then((found) => found, () => ({})).then((found) => {
      const decisions = { ...(found && typeof found === "object" ? found : {}) };
      for (const tool of this.mine) decisions[tool] = this.state.decisions[tool];
      this.set(() => ({ loaded: true, decisions }));
    });
    return this.loading;
  }

  decide(tool, decision) {
    this.mine.add(tool);
    this.set((s) => ({ decisions: { ...s.decisions, [tool]: decision } }));
  }

  /** Installs `tool` unless it is under way; answers its decision, or null when it was. */
  async install(api, tool, hint, lineLimit) {
    if (this.state.inflight.includes(tool)) return null;
    if (!this.unlisten) {
      this.unlisten = api.onInstallOutput((name, line) => {
        if (!this.state.inflight.includes(name)) return;
        this.set((s) => ({ live: { ...s.live, [name]: [...(s.live[name] ?? []), line].slice(-lineLimit) } }));
      });
    }
    this.set((s) => ({ inflight: [...s.inflight, tool], live: { ...s.live, [tool]: [] } }));
    let decision;
    try {
      decision = await api.install(tool);
    } catch (failure) {
      decision = { state: "skipped", reason: api.errorText(failure), enable: hint, at: Date.now() };
    }
    this.set((s) => {
      const live = { ...s.live };
      delete live[tool];
      return { inflight: s.inflight.filter((t) => t !== tool), live };
    });
    this.decide(tool, decision);
    return decision;
  }

  async skip(api, tool, hint) {
    let decision;
    try {
      decision = await api.skip(tool);
    } catch {
      decision = { state: "skipped", reason: "skipped by you", enable: hint, at: Date.now() };
    }
    this.decide(tool, decision);
    return decision;
  }
}

export const scannerStore = new ScannerStore();

export function useScanners(store = scannerStore) {
  return useSyncExternalStore(store.subscribe, store.get);
}
