// A task's run state on the task page (and the classic task card): whether it runs, the preview's
// reload counter, the checks' verdict, and applying its safe copy to the project.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { STALE_MERGE } from "../tasks/taskCommands.js";
import { taskApi } from "./taskApi.js";
import { useTurnEnds } from "./useTurnEnds.js";

/** Whether the task's agent has exited. */
export const taskEnded = (task) => task.exitCode !== null && task.exitCode !== undefined;
const SETTLED = new Set(["validated", "failed"]);

/** Whether "Apply to project" is offered for the task. */
export function canApply(task, engine) {
  return taskEnded(task) && task.isolation === "worktree" && Boolean(task.branch) && typeof engine.merge === "function" && task.merged?.branch !== task.branch;
}

/**
 * The verdict shown: the checks' own (`checked`, null until their lists are read). A `none` that
 * comes before any other says only that no check ran in this view yet, so it does not wipe a verdict
 * the task already carries. The engine's record of the task follows what is shown, for the views that
 * draw the task elsewhere, and a settled verdict of a safe copy is noted in the copy's record.
 */
function useVerdict(task, engine, checked) {
  // What the checks said last, what is shown, and whether anything the checks said was taken.
  const [seen, setSeen] = useState(() => ({ checked: null, shown: task.verdict ?? "none", taken: false }));
  let { shown, taken } = seen;
  if (checked !== null && checked !== seen.checked) {
    const keep = checked === "none" && seen.checked === null && SETTLED.has(task.verdict);
    if (!keep) {
      shown = checked;
      taken = true;
    }
    setSeen({ checked, shown, taken });
  }
  const noted = useRef(task.verdict ?? "none");
  const { setVerdict } = engine;
  const { id, isolation, workspace } = task;
  useEffect(() => {
    if (!taken) return;
    setVerdict(id, shown);
    if (shown === noted.current) return;
    noted.current = shown;
    // Only a note for the copy's record: the verdict shown does not depend on it.
    if (SETTLED.has(shown) && isolation === "worktree") taskApi.recordCopyChecks(workspace, shown === "validated");
  }, [taken, shown, setVerdict, id, isolation, workspace]);
  return shown;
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

/** `checked` is the verdict of the task's checks (`useTaskChecks`), null until they are read. */
export function useRunState(task, engine, { onApplied = () => {}, checked = null } = {}) {
  const previewRefresh = useTurnEnds(Boolean(task.chat?.idle));
  const val = useVerdict(task, engine, checked);
  const merge = useApply(task, engine, onApplied);
  return { running: !taskEnded(task), previewRefresh, val, checksRead: checked !== null, ...merge };
}
