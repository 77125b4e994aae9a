// The Overview tab: a low-disk warning for the task's workspace and the task's plan board.
import { useEffect, useMemo, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { useChecks, useQuality } from "../tasks/checksStore.js";
import { taskChecks } from "../tasks/lanes.js";
import { reportStageOutcomes, taskLanes } from "../tasks/stageOutcome.js";
import { activityLine } from "../tasks/work.js";
import { PlanBoardView } from "./PlanBoardView.jsx";
import { tabForPiece } from "./planBoard.js";
import { taskPanelApi } from "./taskPanelApi.js";

function FreeSpace({ workspace }) {
  const text = useRead(workspace, () => taskPanelApi.freeSpaceWarning(workspace)).value;
  if (!text) return null;
  return <p className="vemra-alert is-needs free-space" role="status">{text}. Clean up on the project page lists what Vemra can remove.</p>;
}

function useTicking(on) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return now;
}

/** The lanes of a task with its current check entries. */
export function useTaskBoard(task) {
  const runs = useChecks(task.id).runs;
  const quality = useQuality(task.workspace);
  const rev = task.chat?.work?.changeRev ?? 0;
  const checks = useMemo(() => taskChecks(runs, rev, quality), [runs, rev, quality]);
  const board = useMemo(() => taskLanes(task, checks), [task, checks]);
  return { board, checks };
}

export function OverviewTab({ task, running, onTab }) {
  const { board, checks } = useTaskBoard(task);
  const working = running && !task.chat?.idle;
  const now = useTicking(working);
  useEffect(() => reportStageOutcomes([task]), [board, checks]); // eslint-disable-line react-hooks/exhaustive-deps
  const line = working ? activityLine(task.chat) : null;
  const since = task.chat?.work?.turnSince;
  return (
    <div className="tab-overview">
      <FreeSpace workspace={task.workspace} />
      <PlanBoardView
        board={board}
        running={running}
        elapsedMs={working && typeof since === "number" ? now - since : undefined}
        activity={line?.label}
        onPiece={(piece) => onTab(tabForPiece(piece))}
      />
    </div>
  );
}
