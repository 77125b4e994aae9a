import { useEffect, useState } from "react";

/**
 * The last value that stayed the same for `ms` while `steady` held: the first value at once and,
 * with `now`, each steady value at once. A value that changes several times a second, or is steady
 * only for a moment, is passed over.
 */
export function useRested(value, ms, { steady = true, now = false } = {}) {
  const [rested, setRested] = useState(value);
  const waiting = steady && !Object.is(value, rested);
  useEffect(() => {
    if (!waiting) return undefined;
    const timer = setTimeout(() => setRested(value), now ? 0 : ms);
    return () => clearTimeout(timer);
  }, [waiting, value, ms, now]);
  return now && steady ? value : rested;
}
