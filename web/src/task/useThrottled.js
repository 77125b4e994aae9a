import { useEffect, useReducer, useRef } from "react";
import { justTyped, keyDueSoon, keyDueUntil, keyFramePainted, onKeyFramePainted, typing } from "../bridge/index.js";

const TYPED_WAIT_MS = 20;
// While the user types, a held value waits for the pause after a key, when the next key is furthest
// off: from this share of `typingMs` on it shows once a key's frame has been painted, and at the
// second share unless the next key is due soon by the keys' pace, in which case it shows after that
// key's frame, or once the key is late. A drawing on a clock of its own would meet a key now and
// then, and keys a little slower or faster than that clock would meet it many times in a row.
const AFTER_KEY_FROM = 0.8;
const AT_LATEST = 1.2;

/**
 * The value as it was at most `ms` ago: a new value shows at once when the last one has shown for
 * that long, else when that time is up, whatever came between. A value that changes rarely is never
 * held back but for a frame in which the user typed; one that changes on every frame is passed on a
 * few times a second, and about every `typingMs` while the user types, once a key's frame has been
 * painted (see typing.js).
 */
export function useThrottled(value, ms, typingMs = ms) {
  const held = useRef(null);
  const [, wake] = useReducer((n) => n + 1, 0);
  held.current ??= { shown: value, at: performance.now() };
  const state = held.current;
  const due = (now) => {
    const since = now - state.at;
    if (!typing(now)) return since >= ms;
    if (since >= typingMs * AFTER_KEY_FROM && keyFramePainted(now)) return true;
    return since >= typingMs * AT_LATEST && !keyDueSoon(now);
  };
  // Not in a frame where the user typed: that frame is the typed character's (see typing.js).
  const now = performance.now();
  if (value !== state.shown && due(now) && (!justTyped(now) || keyFramePainted(now))) {
    state.shown = value;
    state.at = now;
  }
  useEffect(() => {
    if (value === state.shown) return undefined;
    const now = performance.now();
    if (!typing(now)) {
      const timer = setTimeout(wake, Math.max(justTyped(now) ? TYPED_WAIT_MS : 0, state.at + ms - now));
      return () => clearTimeout(timer);
    }
    const afterKeyFrom = state.at + typingMs * AFTER_KEY_FROM;
    const latest = setTimeout(wake, Math.max(justTyped(now) ? TYPED_WAIT_MS : 0, state.at + typingMs * AT_LATEST - now, keyDueUntil(now) - now));
    // A key's frame before the share changes nothing: the value is looked at again then.
    const early = now < afterKeyFrom ? setTimeout(wake, afterKeyFrom - now) : null;
    const stop = onKeyFramePainted(() => {
      if (performance.now() >= afterKeyFrom) wake();
    });
    return () => {
      clearTimeout(latest);
      clearTimeout(early);
      stop();
    };
  });
  return state.shown;
}
