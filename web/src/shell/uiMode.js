// Which of the page's two layouts the main window shows: the current one (`v2`) or the classic
// one. The choice is kept in local storage and announced on the page itself with a plain window
// event, on which the root reads it again and switches layouts without a reload.
import { useSyncExternalStore } from "react";
import { pageStorage, readItem, writeItem } from "./storage.js";

export const UI_MODE_KEY = "nestrel-ostley-ui";
export const UI_MODE_EVENT = "nestrel-ui-mode";

/** "classic" when the stored value says so; anything else, or nothing, is "v2". */
export function readUiMode(storage = pageStorage()) {
  return readItem(storage, UI_MODE_KEY) === "classic" ? "classic" : "v2";
}

/** Stores the mode ("classic", or anything else for "v2") and tells the page's root. */
export function setUiMode(mode, storage = pageStorage()) {
  writeItem(storage, UI_MODE_KEY, mode === "classic" ? "classic" : "v2");
  globalThis.window?.dispatchEvent?.(new Event(UI_MODE_EVENT));
}

function subscribe(onChange) {
  const win = globalThis.window;
  win?.addEventListener?.(UI_MODE_EVENT, onChange);
  return () => win?.removeEventListener?.(UI_MODE_EVENT, onChange);
}

/** The mode, read again whenever it is changed on this page. */
export function useUiMode() {
  return useSyncExternalStore(subscribe, () => readUiMode(), () => "v2");
}
