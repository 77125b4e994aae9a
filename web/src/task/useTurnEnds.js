import { useEffect, useRef, useState } from "react";

/** A count that goes up each time the chat turns from busy to idle. */
export function useTurnEnds(idle) {
  const [ends, setEnds] = useState(0);
  const wasIdle = useRef(idle);
  useEffect(() => {
    if (idle && !wasIdle.current) setEnds((n) => n + 1);
    wasIdle.current = idle;
  }, [idle]);
  return ends;
}
