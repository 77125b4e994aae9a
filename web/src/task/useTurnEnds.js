import { useState } from "react";

/** A count that goes up each time the chat turns from busy to idle. */
export function useTurnEnds(idle) {
  const [seen, setSeen] = useState({ idle, ends: 0 });
  if (idle === seen.idle) return seen.ends;
  const ends = seen.ends + (idle ? 1 : 0);
  setSeen({ idle, ends });
  return ends;
}
