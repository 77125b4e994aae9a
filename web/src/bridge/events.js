// Events reach the page when the shell calls window.__ostley_dispatch_batch(batch) in it, or
// window.__ostley_dispatch(name, payload, line) for each event; this module owns those entry points
// and fans each event out to the listeners of its name.

import { callCommand } from "./transport.js";
import { SHELL } from "./shellCommands.js";
import { keepLineValue } from "./lineValue.js";
import { pageCollector } from "./collect.js";
import { justTyped, typing } from "./typing.js";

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

// How long a page that draws no frames (hidden, say) keeps the shell's next batch waiting.
const ANSWER_MS = 100;

// What the listeners of the batch being dispatched have still to do after it: a store that applies
// a flood of lines a few milliseconds a frame holds the batch's answer until it has applied them.
let holds = null;

/**
 * Holds the answer to the batch being dispatched until `done` settles, so the shell sends no more
 * while the page still works through this one. Outside a batch's dispatch it does nothing.
 * @param {Promise<unknown>} done
 */
export function holdBatchAnswer(done) {
  holds?.add(done);
}

/**
 * A batch of `[name, payload, line]` entries from the shell, dispatched in order; `bytes` is the
 * length of the text it came in. The promise it answers resolves once the page has done what the
 * batch's events held it to and drawn the frame after that; the shell sends the next batch then,
 * so batches never queue up in front of the user's keys while the page is busy drawing.
 */
function dispatchBatch(batch, bytes = 0) {
  // Through the window's entry point, so that whatever wraps it sees these events too.
  const one = globalThis.window?.__ostley_dispatch ?? dispatch;
  const outer = holds;
  const held = (holds = new Set());
  try {
    for (const [name, payload, line] of batch) {
      try {
        one(name, payload, line);
      } catch (failure) {
        console.error("[bridge] event " + name + " failed:", failure);
      }
    }
  } finally {
    holds = outer;
  }
  const collector = pageCollector(typing);
  collector?.noteBatch(bytes);
  // A hidden page draws no frames; the other windows must not wait for it.
  if (globalThis.document?.visibilityState === "hidden") {
    collector?.afterFrame(false);
    return Promise.resolve();
  }
  if (!held.size) return answerAfterFrame(collector);
  // The work ends inside a frame; the answer comes once that frame is drawn.
  return Promise.allSettled(held).then(() => answerAfterFrame(collector, true));
}

// Resolves once the frame now coming is drawn, or, with `drawing`, the frame now under way.
function answerAfterFrame(collector, drawing = false) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ANSWER_MS);
    const frame = globalThis.requestAnimationFrame;
    if (typeof frame !== "function") return;
    // While the user types, the next batch comes a frame later: the page takes half as many.
    const frames = (typing() ? 2 : 1) - (drawing ? 1 : 0);
    let drawn = 0;
    const step = () => {
      if (++drawn < frames) return frame(step);
      clearTimeout(timer);
      if (!collector) return resolve();
      // This frame draws a key typed since the last one; the collection waits until it is drawn.
      const drewKey = justTyped();
      setTimeout(() => {
        collector.afterFrame(drewKey);
        resolve();
      }, 0);
    };
    if (frames > 0) frame(step);
    else step();
  });
}

/** Installs the dispatch entry points into the page's window; harmless to call again. */
export function installEventDispatch() {
  const win = globalThis.window;
  if (!win) return;
  if (win.__ostley_dispatch !== dispatch) win.__ostley_dispatch = dispatch;
  if (win.__ostley_dispatch_batch !== dispatchBatch) win.__ostley_dispatch_batch = dispatchBatch;
}

/**
 * Subscribes to an event from any source: the back end or a page of any window. The subscription
 * holds from this call on, so a component can subscribe in an effect and hand back the answer.
 * @param {string} name kebab-case event name
 * @param {(event: {event: string, payload: any}) => void} callback
 * @returns {() => void} the unsubscribe function
 */
export function onEvent(name, callback) {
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
 * `onEvent` for callers that await the subscription.
 * @returns {Promise<() => void>} the unsubscribe function
 */
export async function listenEvent(name, callback) {
  return onEvent(name, callback);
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
