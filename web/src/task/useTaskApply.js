// Apply as the task's header and the classic task card offer it: the task's failed checks named
// in a confirmation first, and one tooltip that says where the work goes.
import { useEffect, useRef, useState } from "react";
import { useChecks, useQuality } from "../tasks/checksStore.js";
import { folderLabel } from "../tasks/projects.js";
import { failedCheckNames } from "../taskpanel/checkVerdict.js";
import { useApplyConfirm } from "../ui/ApplyConfirm.jsx";

/** What Apply does to the task's work, in words. */
export const applyTooltip = (task) =>
  `Copies this task's changes from its safe copy${task.branch ? ` (branch ${task.branch})` : ""} into your project folder ${folderLabel(task.cwd)}, then removes the safe copy.`;

/**
 * `{request, busy, dialog, tooltip}`: `request()` applies the task's work through `run.apply`,
 * asking first when checks failed. While the checks of the work are still being read or run (after a
 * restart they run again), the request waits for their verdict, so that work about to fail them is
 * never applied unasked. `busy` is true from the press until the apply has ended: the button then
 * reads "Applying…" and cannot be pressed again.
 */
export function useTaskApply(task, run) {
  const runs = useChecks(task.id).runs;
  const quality = useQuality(task.workspace);
  const failed = failedCheckNames(runs, task.chat?.work?.changeRev ?? 0, quality, run.val);
  const confirm = useApplyConfirm(run.apply);
  const unsettled = !run.checksRead || run.val === "running";
  const [waiting, setWaiting] = useState(false);
  const go = useRef();
  go.current = () => confirm.request(failed);
  useEffect(() => {
    if (!waiting || unsettled) return;
    setWaiting(false);
    go.current();
  }, [waiting, unsettled]);
  const request = () => (unsettled ? setWaiting(true) : go.current());
  return { request, busy: run.merging || waiting, dialog: confirm.dialog, tooltip: applyTooltip(task) };
}
