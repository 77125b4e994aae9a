// What the classic shell keeps while the window lives: the selected pane and the task board's
// choices. The page root owns one, so a switch to the other layout and back finds them as they were.
import { useCallback, useState } from "react";

/** A store of kept values by name. */
export function createClassicState(initial = {}) {
  const values = new Map(Object.entries(initial));
  return {
    has: (name) => values.has(name),
    get: (name) => values.get(name),
    set: (name, value) => void values.set(name, value),
  };
}

/**
 * useState whose value is kept in `kept` under `name`: a remounted view starts from the value it
 * left, else from `initial` (a value or a function that makes it).
 */
export function useKept(kept, name, initial) {
  const [value, setValue] = useState(() => {
    if (kept.has(name)) return kept.get(name);
    const first = typeof initial === "function" ? initial() : initial;
    kept.set(name, first);
    return first;
  });
  const set = useCallback((next) => {
    setValue((was) => {
      const value = typeof next === "function" ? next(was) : next;
      kept.set(name, value);
      return value;
    });
  }, [kept, name]);
  return [value, set];
}
