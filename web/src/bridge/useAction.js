// The one way a view runs a back-end action: whether it is busy, its failure in words, its result.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "./transport.js";

const IDLE = { busy: false, error: "", result: undefined };

/**
 * `run(...args)` calls `work(...args)` (or, without `work`, runs the function it is given) and
 * resolves with its result, or with undefined after a failure, which `error` then holds in words;
 * it never rejects. Nothing is set after the view has gone. `clear()` forgets the error and result.
 */
export function useAction(work) {
  const [state, setState] = useState(IDLE);
  const workRef = useRef(work);
  const alive = useRef(true);
  useEffect(() => {
    workRef.current = work;
  });
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const run = useCallback(async (...args) => {
    const job = workRef.current ?? args.shift();
    setState((was) => ({ ...was, busy: true, error: "" }));
    try {
      const result = await job(...args);
      if (alive.current) setState({ busy: false, error: "", result });
      return result;
    } catch (failure) {
      if (alive.current) setState((was) => ({ ...was, busy: false, error: errorText(failure) }));
      return undefined;
    }
  }, []);
  const clear = useCallback(() => setState(IDLE), []);
  const fail = useCallback((failure) => setState((was) => ({ ...was, busy: false, error: failure ? errorText(failure) : "" })), []);

  return { run, clear, fail, ...state };
}
