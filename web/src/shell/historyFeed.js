// The merged history of agent sessions, as far as the page context holds it: null until the first
// answer, then the entries newest first. It is read again whenever a task of this window ends.
import { useEffect, useState } from "react";
import { callCommand } from "../bridge/index.js";
import { parseRecord } from "../tasks/projects.js";

const LIMIT = 500;

export function parseHistory(answer) {
  const items = parseRecord(answer)?.items;
  return Array.isArray(items) ? items.filter((e) => e && typeof e === "object") : [];
}

/** @param {string} again  a key that changes when the history may have changed */
export function useHistoryFeed(again) {
  const [history, setHistory] = useState(null);
  useEffect(() => {
    let live = true;
    callCommand("history_list", { offset: 0, limit: LIMIT }).then(
      (answer) => live && setHistory(parseHistory(answer)),
      () => live && setHistory((was) => was ?? []),
    );
    return () => {
      live = false;
    };
  }, [again]);
  return history;
}
