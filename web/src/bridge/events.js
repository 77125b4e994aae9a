// Events reach the page when the shell evaluates window.__ostley_dispatch(name, payload, line) in it;
// this module owns that entry point and fans each event out to the listeners of its name.

import { callCommand } from "./transport.js";
import { SHELL } from "./shellCommands.js";
import { keepLineValue } from "./lineValue.js";

/** @type {Map<string, Set<(event: {event: string, payload: any}) => void>>} */
const listeners = new Map();

// `line`, when the shell sends it, is the payload's line as the shell read it (see lineValue.js).
function dispatch(name, payload, line) {
  if (line !== undefined && payload && typeof payload === "object") keepLineValue(payload, line);
  const set = listeners.get(name);
  if (!set) return;
  const event = { event: name, payload };
  // A copy, so a listener that unsubscribes (or subscribes) while being called changes no delivery.
  for (const listener of [...set]) {
    try {
      listener(event);
    } catch (failure) {
      console.error("[bridge] listener of " + name + " failed:", failure);
    }
  }
}

/** Installs the dispatch entry point into the page's window; harmless to call again. */
export function installEventDispatch() {
  const win = globalThis.window;
  if (win && win.__ostley_dispatch !== dispatch) win.__ostley_dispatch = dispatch;
}

/**
 * Subscribes to an event from any source: the back end or a page of any window.
 * @param {string} name kebab-case event name
 * @param {(event: {event: string, payload: any}) => void} callback
 * @returns {Promise<() => void>} the unsubscribe function
 */
export async function listenEvent(name, callback) {
  installEventDispatch();
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  // Each subscription gets its own entry, so subscribing one callback twice needs two unsubscribes.
  const entry = (event) => callback(event);
  set.add(entry);
  return () => {
    set.delete(entry);
    if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
  };
}

/**
 * Broadcasts an event to the page of every window, this one included. Failures are ignored.
 * @param {string} name
 * @param {any} payload
 */
export function emitPageEvent(name, payload) {
  callCommand(SHELL.emitEvent, { event: name, payload: payload ?? null }).catch(() => {});
}

/** What the stores that keep windows in step are handed. */
export const pageBus = Object.freeze({ emit: emitPageEvent, listen: listenEvent });

installEventDispatch();
