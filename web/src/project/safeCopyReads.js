// Every read of a folder's safe copies goes through here, and the number each read finds is kept
// per folder for the shell's "to apply" counts. The project page's panel reads the list anyway, so
// the shell takes its count from that read instead of asking the back end for the same list again
// (for a project with hundreds of copies, a second read runs git in every copy while the page is
// drawing the first).
import { useSyncExternalStore } from "react";
import { projectApi } from "./projectApi.js";
import { holdsChanges } from "./safeCopies.js";

let reads = 0;
const counts = new Map();
const listeners = new Set();

/**
 * The copies of a folder; a failure reads as none. What the read finds becomes the folder's count,
 * unless a read started after it has answered already.
 */
export async function readSafeCopies(repo) {
  const read = ++reads;
  const items = await projectApi.safeCopies(repo).catch(() => []);
  if ((counts.get(repo)?.read ?? 0) < read) {
    counts.set(repo, { read, count: items.filter(holdsChanges).length });
    for (const listener of listeners) listener();
  }
  return items;
}

const subscribe = (listener) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** How many copies holding changes the latest read of the folder found; 0 before the first answer. */
export const useSafeCopyCount = (repo) => useSyncExternalStore(subscribe, () => counts.get(repo)?.count ?? 0);
