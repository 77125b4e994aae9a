import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { parseRoute, routeHash } from "./routes.js";

/**
 * The route follows the window's hash; navigation only writes the hash. `onRoute(route)` is told of
 * each new route as the hash changes, in the same event that shows it.
 */
export function useRoute(onRoute) {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash));
  const told = useRef(onRoute);
  useLayoutEffect(() => {
    told.current = onRoute;
  });
  const shown = useRef(window.location.hash);
  useEffect(() => {
    const onHash = () => {
      shown.current = window.location.hash;
      const next = parseRoute(shown.current);
      setRoute(next);
      told.current?.(next);
    };
    window.addEventListener("hashchange", onHash);
    // The hash may have changed between the first drawing and now, its event gone before anyone
    // listened: a navigation right after the page loads would otherwise be lost.
    if (window.location.hash !== shown.current) onHash();
    return () => window.removeEventListener("hashchange", onHash);
  }, []);
  const go = useCallback((next) => {
    const hash = routeHash(next);
    if (window.location.hash !== hash) window.location.hash = hash;
  }, []);
  return [route, go];
}
