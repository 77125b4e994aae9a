// The one way a view reads from the back end: keyed, answers for an old key dropped, nothing set
// after unmount, and an optional poll that waits for each answer before it asks again.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { errorText } from "./transport.js";

/** A key as text: "" (and null, undefined, false) reads nothing. */
function keyText(key) {
  if (key === null || key === undefined || key === false || key === "") return "";
  return typeof key === "string" ? key : JSON.stringify(key);
}

const visible = () => globalThis.document?.visibilityState !== "hidden";

/**
 * Reads with `read()` whenever `key` changes (and, with `every`, again that many milliseconds after
 * each answer). `read` may change at every render; the key alone decides when to read again. It is
 * given a function that tells whether its answer is still wanted, for a read of several steps.
 *
 * Options: `fallback` is the value before the first answer and after a failure (unless `keep`,
 * which holds the last answer of the same key through a failed read); `every` polls; `paused` skips
 * the poll's ticks while true (turning false does not read at once); `whenShown` skips the ticks
 * while the document is hidden and reads at once when the window comes back into focus or view;
 * `delay` waits that long before a key's first read, so a key passed over quickly is never read;
 * `hold` goes on showing the last answer, whatever its key, until the new key's answer comes.
 *
 * Returns `{value, error, loading, reload, set}`: `error` is the failure in words ("" after an
 * answer), `loading` is true until the key's first answer, `reload()` reads the key again and `set`
 * changes the value shown for the current key (a value or an updater, given the value shown) until the
 * next answer.
 */
export function useRead(key, read, options = {}) {
  const { fallback = null, every = 0, delay = 0, keep = false, hold = false, paused = false, whenShown = false } = options;
  const text = keyText(key);
  const [state, setState] = useState({ key: "", value: fallback, error: "", settled: false });
  const [round, setRound] = useState(0);
  const readRef = useRef(read);
  const fallbackRef = useRef(fallback);
  const pausedRef = useRef(paused);
  const holdRef = useRef(hold);
  const askedKey = useRef("");
  const keyRef = useRef(text);
  useLayoutEffect(() => {
    readRef.current = read;
    fallbackRef.current = fallback;
    pausedRef.current = paused;
    holdRef.current = hold;
    keyRef.current = text;
  });

  useEffect(() => {
    if (!text) return undefined;
    let live = true;
    let timer = null;
    const wanted = () => live;
    const once = () => {
      timer = null;
      let asked;
      try {
        asked = Promise.resolve(readRef.current(wanted));
      } catch (failure) {
        asked = Promise.reject(failure);
      }
      asked.then(
        (value) => live && setState({ key: text, value, error: "", settled: true }),
        (failure) => live && setState((was) => ({
          key: text,
          value: keep && was.key === text ? was.value : fallbackRef.current,
          error: errorText(failure),
          settled: true,
        })),
      ).finally(() => {
        if (live && every > 0) timer = setTimeout(tick, every);
      });
    };
    const tick = () => {
      if (pausedRef.current || (whenShown && !visible())) timer = setTimeout(tick, every);
      else once();
    };
    const fresh = askedKey.current !== text;
    askedKey.current = text;
    if (delay > 0 && fresh) timer = setTimeout(once, delay);
    else once();
    const onShown = () => {
      if (!live || pausedRef.current || !visible() || timer === null) return;
      clearTimeout(timer);
      once();
    };
    if (whenShown) {
      globalThis.window?.addEventListener?.("focus", onShown);
      globalThis.document?.addEventListener?.("visibilitychange", onShown);
    }
    return () => {
      live = false;
      clearTimeout(timer);
      if (whenShown) {
        globalThis.window?.removeEventListener?.("focus", onShown);
        globalThis.document?.removeEventListener?.("visibilitychange", onShown);
      }
    };
  }, [text, round, every, delay, keep, whenShown]);

  const reload = useCallback(() => setRound((n) => n + 1), []);
  // The same function at every render: a handler made earlier sets the value of the key read now.
  // With hold, while the key's first answer is still to come, it changes the last answer shown, and
  // that key's answer replaces it.
  const set = useCallback((next) => {
    const now = keyRef.current;
    setState((was) => {
      const held = was.key !== now && holdRef.current && was.settled;
      const value = typeof next === "function" ? next(was.key === now || held ? was.value : fallbackRef.current) : next;
      return held ? { ...was, value } : { ...was, key: now, settled: true, value };
    });
  }, []);

  const current = text !== "" && state.key === text;
  const shown = current || (hold && state.settled);
  return {
    value: shown ? state.value : fallback,
    error: shown ? state.error : "",
    loading: text !== "" && !(current && state.settled),
    reload,
    set,
  };
}
