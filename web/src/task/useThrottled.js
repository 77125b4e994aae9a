import { useEffect, useReducer, useRef } from "react";
import { justTyped, typing } from "../bridge/index.js";

const TYPED_WAIT_MS = 20;

/**
 * The value as it was at most `ms` ago: a new value shows at once when the last one has shown for
 * that long, else when that time is up, whatever came between. A value that changes rarely is never
 * held back but for a frame in which the user typed; one that changes on every frame is passed on a
 * few times a second, and every `typingMs` while the user types (see typing.js).
 */
export function useThrottled(value, ms, typingMs = ms) {
  const held = useRef(null);
  const [, wake] = useReducer((n) => n + 1, 0);
  held.current ??= { shown: value, at: performance.now() };
  const state = held.current;
  const every = () => (typing() ? typingMs : ms);
  // Not in a frame where the user typed: that frame is the typed character's (see typing.js).
  if (value !== state.shown && performance.now() - state.at >= every() && !justTyped()) {
    state.shown = value;
    state.at = performance.now();
  }
  useEffect(() => {
    if (value === state.shown) return undefined;
    const timer = setTimeout(wake, Math.max(justTyped() ? TYPED_WAIT_MS : 0, state.at + every() - performance.now()));
    return () => clearTimeout(timer);
  });
  return state.shown;
}
