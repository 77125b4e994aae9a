// The merged history of agent sessions, as far as the page context holds it: null until the first
// answer, then the entries newest first, 500 a page. It is read again whenever a task of this
// window ends and when asked to; an answer that arrives after a newer read started is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { historyApi, PAGE_SIZE, parseHistoryPage } from "../history/historyApi.js";
import { mergeOlder } from "../history/historyView.js";

/** The entries of a `history_list` answer. */
export const parseHistory = (answer) => parseHistoryPage(answer).items;

/**
 * @param {unknown} again  a value that changes when the history may have changed
 * @returns {{history: object[] | null, hasMore: boolean, loadingOlder: boolean, reload: () => void, loadOlder: () => Promise<void>}}
 */
export function useHistoryFeed(again) {
  const [state, setState] = useState({ history: null, hasMore: false, loadingOlder: false });
  const [tick, setTick] = useState(0);
  const pages = useRef(1);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    historyApi.page(0, PAGE_SIZE * pages.current).then(
      (page) => mine === generation.current && setState((s) => ({ ...s, history: page.items, hasMore: page.hasMore })),
      () => mine === generation.current && setState((s) => ({ ...s, history: [], hasMore: false })),
    );
    return () => {
      // Leaving (or a newer read) drops this answer.
      if (mine === generation.current) generation.current++;
    };
  }, [again, tick]);

  const reload = useCallback(() => setTick((n) => n + 1), []);
  const loadOlder = useCallback(async () => {
    const mine = generation.current;
    setState((s) => ({ ...s, loadingOlder: true }));
    try {
      const page = await historyApi.page(PAGE_SIZE * pages.current, PAGE_SIZE);
      if (mine !== generation.current) return;
      pages.current += 1;
      setState((s) => ({ ...s, history: mergeOlder(s.history, page.items), hasMore: page.hasMore }));
    } catch {
      // An older page that cannot be read leaves the loaded ones as they are.
    } finally {
      setState((s) => ({ ...s, loadingOlder: false }));
    }
  }, []);

  return useMemo(() => ({ ...state, reload, loadOlder }), [state, reload, loadOlder]);
}
