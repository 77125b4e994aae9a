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
  useEffect(() => {
    const onHash = () => {
      const next = parseRoute(window.location.hash);
      setRoute(next);
      told.current?.(next);
    };
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, []);
  const go = useCallback((next) => {
    const hash = routeHash(next);
    if (window.location.hash !== hash) window.location.hash = hash;
  }, []);
  return [route, go];
}
