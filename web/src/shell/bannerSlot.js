// Where the shell draws the active project's banner: the project page's slot while one is shown,
// else a detached element, so that the banner goes on reporting on every route.
import { useSyncExternalStore } from "react";

let slot = null;
const listeners = new Set();

export const bannerSlot = {
  set(element) {
    if (slot === element) return;
    slot = element;
    for (const listener of listeners) listener();
  },
  clear(element) {
    if (slot === element) bannerSlot.set(null);
  },
  subscribe(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  get: () => slot,
};

export const useBannerSlot = () => useSyncExternalStore(bannerSlot.subscribe, bannerSlot.get);
