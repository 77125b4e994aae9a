// The read-only board of one flow: its plan progress drawn as the task page's plan board, with the
// waves of the flow's last todo graph, read again every two seconds.
import { useRead } from "../bridge/useRead.js";
import { useNavigation } from "../shell/OstleyContext.jsx";
import { progressLanes } from "../tasks/lanes.js";
import { isProgress } from "../tasks/plan.js";
import { PlanBoardView } from "../taskpanel/PlanBoardView.jsx";
import { flowsApi } from "./flowsApi.js";
import "./flows.css";
import { FlowDecisions, useAdminViewer } from "../reviews/ReviewDecisions.jsx";

const POLL_MS = 2000;
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

function parse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The plan progress of a flow's `plan_progress` text, or null. */
export function flowProgress(text) {
  const value = typeof text === "string" ? parse(text) : null;
  return isObject(value) && isProgress(value.progress) ? value.progress : null;
}

/** The waves of the last todo graph that the flow's events record as proved, or null. */
export function flowWaves(events) {
  if (typeof events !== "string") return null;
  let waves = null;
  for (const line of events.split("\n")) {
    if (!line.trim()) continue;
    const e = parse(line);
    const r = e?.record;
    if (!isObject(e) || e.type !== "evidence" || !isObject(r) || r.kind !== "todo_graph" || r.ok !== true) continue;
    const w = r.data?.waves;
    if (Array.isArray(w) && w.every((ids) => Array.isArray(ids) && ids.every((id) => typeof id === "string"))) waves = w;
  }
  return waves;
}

/** The board of a flow's answer, or null while the flow has no plan. */
export function flowBoard(answer) {
  const progress = flowProgress(answer?.plan_progress);
  if (!progress) return null;
  return progressLanes({ progress, waves: flowWaves(answer?.events) });
}

export function FlowBoardPage({ path, id }) {
  const { go } = useNavigation();
  const admin = useAdminViewer();
  // A failed read shows its reason and keeps the board of the last answer.
  const read = useRead(["flow", path, id], () => flowsApi.flow(path, id), { every: POLL_MS, keep: true });
  const board = read.value ? flowBoard(read.value) : null;
  return (
    <div className="flow-board-page">
      <div className="flow-head">
        <h1>Flow {id}</h1>
        <button type="button" className="flow-back" onClick={() => go({ name: "project", path })}>Back to project</button>
      </div>
      <p className="flow-note">Plan Overview · read-only · the same board as <code>nestrelctl flow status {id} --board</code></p>
      {read.error && <p className="vemra-alert is-failure" role="alert">{read.error}</p>}
      {board ? <PlanBoardView board={board} /> : !read.loading && !read.error && (
        <p className="muted flow-empty">This flow has no plan yet — its board appears once it starts.</p>
      )}
      {read.value && <FlowDecisions decisionsText={typeof read.value.decisions === "string" ? read.value.decisions : ""} path={path} admin={admin} />}
    </div>
  );
}
