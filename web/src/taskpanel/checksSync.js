// Keeps the check runs of every window in step: each local change of a task's entry goes out as
// "checks-sync" with the entry's flags and only the runs it changed, each one from another window is
// merged in run by run, and a task window asks the others for its task's whole entry once it
// listens. A closing window first releases the runs it held busy.
import { currentWindowLabel, pageBus, taskIdFromLabel } from "../bridge/index.js";
import { checksStore } from "../tasks/checksStore.js";

/** Installs the sync for this window; answers the function that removes it (safe to call twice). */
export function installChecksSync({ store = checksStore, bus = pageBus, label = currentWindowLabel(), target = globalThis.window } = {}) {
  const send = (task, entry) => bus.emit("checks-sync", { task_id: task, from: label, entry });
  store.setSyncHook(send);
  let removed = false;
  let offs = [];
  const foreign = (payload) => payload && typeof payload.task_id === "string" && payload.from !== label;
  Promise.all([
    bus.listen("checks-sync", ({ payload }) => {
      if (foreign(payload) && payload.entry && typeof payload.entry === "object") store.mergeRemote(payload.task_id, payload.entry);
    }),
    bus.listen("checks-request", ({ payload }) => {
      if (foreign(payload) && store.has(payload.task_id)) send(payload.task_id, store.get(payload.task_id));
    }),
  ]).then((list) => {
    offs = list;
    if (removed) return list.forEach((off) => off());
    const own = taskIdFromLabel(label);
    if (own) bus.emit("checks-request", { task_id: own, from: label });
  });
  const remove = () => {
    if (removed) return;
    removed = true;
    if (store.busyTaskIds().length) store.resetBusy();
    store.setSyncHook(null);
    offs.forEach((off) => off());
    target?.removeEventListener?.("pagehide", remove);
  };
  target?.addEventListener?.("pagehide", remove);
  return remove;
}
