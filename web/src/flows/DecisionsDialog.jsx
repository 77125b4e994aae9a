// "Why this split": the orchestration decisions the agent recorded for the task that started a run.
import { useEffect, useId, useRef } from "react";
import { useRead } from "../bridge/useRead.js";
import { Dialog } from "../ui/Dialog.jsx";
import { decisionView, displayText, keptDecisions } from "./decisions.js";
import { flowsApi } from "./flowsApi.js";

export function DecisionsDialog({ taskId, cwd, onClose }) {
  const heading = useId();
  // Read once for each opening: the dialog is drawn afresh every time it opens.
  const read = useRead(["orch", taskId, cwd], () => flowsApi.decisions(taskId, cwd).then(keptDecisions));
  const entries = read.value;
  const lastSplit = useRef(null);
  useEffect(() => {
    lastSplit.current?.focus();
  }, [entries]);
  const splitAt = entries ? entries.map((e) => e.subject.type).lastIndexOf("split") : -1;
  return (
    <Dialog className="orch-decisions" label="Decisions: why this split" onClose={onClose} closeOnBackdrop
      initialFocus={(box) => box.querySelector(".orch-close")}>
      <div className="orch-head">
        <h2 id={heading}>Decisions · orchestration</h2>
        <button type="button" className="orch-close" onClick={onClose}>Close</button>
      </div>
      {entries && (entries.length === 0 ? (
        <p className="muted">No orchestration decision was recorded for this task.</p>
      ) : (
        <ul className="orch-list">
          {entries.map((e, i) => {
            const view = decisionView(e);
            return (
              <li key={e.id + ":" + i} className={"orch-entry is-" + view.kind} tabIndex={i === splitAt ? -1 : undefined}
                ref={i === splitAt ? lastSplit : undefined}>
                <p className="orch-headline">{displayText(view.headline)}</p>
                {view.lines.map((line, k) => <p key={k} className="orch-line muted">{displayText(line)}</p>)}
              </li>
            );
          })}
        </ul>
      ))}
    </Dialog>
  );
}
