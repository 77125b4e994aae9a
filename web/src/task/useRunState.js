// A task's run state on the task page (and the classic task card): whether it runs, the preview's
// reload counter, the checks' verdict, and applying its safe copy to the project.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { STALE_MERGE } from "../tasks/taskCommands.js";
import { taskApi } from "./taskApi.js";
import { useTurnEnds } from "./useTurnEnds.js";

const ended = (task) => task.exitCode !== null && task.exitCode !== undefined;
const SETTLED = new Set(["validated", "failed"]);

/** Whether "Apply to project" is offered for the task. */
export function canApply(task, engine) {
  return ended(task) && task.isolation === "worktree" && Boolean(task.branch) && typeof engine.merge === "function" && task.merged?.branch !== task.branch;
}

/**
 * The checks' verdict. A `none` that arrives before anything else was reported says only that no
 * check ran in this view yet, so it does not wipe a verdict the task already carries.
 */
function useVerdict(task, engine) {
  const [val, setVal] = useState(task.verdict ?? "none");
  const current = useRef(val);
  const reported = useRef(false);
  // One setter for the page's lifetime, so that the views it is handed to need not draw again
  // for a new one at every line of the agent; it reads the task as it is when called.
  const latest = useRef(task);
  latest.current = task;
  const { setVerdict } = engine;
  const report = useCallback((verdict) => {
    const task = latest.current;
    const first = !reported.current;
    reported.current = true;
    if (verdict === "none" && first && SETTLED.has(task.verdict)) return;
    const changed = verdict !== current.current;
    current.current = verdict;
    setVal(verdict);
    setVerdict(task.id, verdict);
    if (changed && SETTLED.has(verdict) && task.isolation === "worktree") {
      // Only a note for the copy's record: the verdict shown does not depend on it.
      taskApi.recordCopyChecks(task.workspace, verdict === "validated");
    }
  }, [setVerdict]);
  return [val, report];
}

/** The merge facts, fetched while the task can be applied, and the merge itself. */
function useApply(task, engine, onApplied) {
  const can = canApply(task, engine);
  const { mergeInfo } = engine;
  const [merging, setMerging] = useState(false);
  const [mergeErr, setMergeErr] = useState("");
  const [refetch, setRefetch] = useState(0);
  // The facts read for an earlier revision stay until the new ones come; a failure reads as none.
  const read = useRead(can && [task.id, task.revision ?? null, refetch], () => mergeInfo(task.id).catch(() => null), { hold: true });
  const setFacts = read.set;
  const latest = useRef(null);
  latest.current = read.value;
  const apply = async () => {
    setMerging(true);
    setMergeErr("");
    try {
      await engine.merge(task, latest.current ?? undefined);
      onApplied();
    } catch (failure) {
      const text = errorText(failure);
      setMergeErr(text);
      if (text.includes(STALE_MERGE)) {
        setFacts(null);
        setRefetch((n) => n + 1);
      }
    } finally {
      setMerging(false);
    }
  };
  return { canMerge: can, merging, mergeErr, staleMerge: mergeErr.includes(STALE_MERGE), apply };
}

export function useRunState(task, engine, { onApplied = () => {} } = {}) {
  const previewRefresh = useTurnEnds(Boolean(task.chat?.idle));
  const [val, reportVerdict] = useVerdict(task, engine);
  const merge = useApply(task, engine, onApplied);
  return { running: !ended(task), previewRefresh, val, reportVerdict, ...merge };
}
