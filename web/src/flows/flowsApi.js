// The flows area's commands, each named once: the parallel runs' reads and controls, their mail,
// the decisions behind a split, the flow files and the preview servers the background panel stops.
import { callCommand } from "../bridge/index.js";
import { readRunList } from "./runSnapshot.js";

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lane = (cwd, runId, laneId) => (laneId ? { cwd, runId, laneId } : { cwd, runId });

export const flowsApi = {
  /** The folder's runs, checked and cleaned. */
  runs: (cwd) => callCommand("par_runs_read", { cwd, runId: null }).then((answer) => readRunList(answer, cwd)),
  /** Parks a lane, or the whole run without a lane. */
  pause: (cwd, runId, laneId) => callCommand("par_pause", lane(cwd, runId, laneId)),
  /** Picks a paused lane up again. */
  resumeLane: (cwd, runId, laneId) => callCommand("par_resume", { cwd, runId, laneId }),
  /** Resumes a held run (paused by the user or at its budget). */
  resumeHeld: (cwd, runId, unattended) => callCommand("flow_resume", { cwd, runId, unattended }),
  /** Stops a lane, or the whole run without a lane. */
  stop: (cwd, runId, laneId) => callCommand("par_stop", lane(cwd, runId, laneId)),
  /** Raises a lane's budget (by half, within the organisation's cap). */
  raiseBudget: (cwd, runId, laneId) => callCommand("par_raise_budget", lane(cwd, runId, laneId)),
  /** Starts an agent on a run that no agent is running. */
  resumeRun: (cwd, runId) => callCommand("par_run_resume", { cwd, runId }),
  /** Sends a message to the lanes; answers the text the agent said back. */
  send: (cwd, mail) => callCommand("par_mail_send", { cwd, mail }).then((said) => (typeof said === "string" ? said : "")),
  /** The run's mailboxes by box name (`coordinator` and one per lane). */
  inbox: (cwd, runId) => callCommand("par_mail_inbox", { cwd: cwd ?? "", runId }).then((answer) => (isObject(answer?.boxes) ? answer.boxes : {})),
  /** The orchestration decisions of the task that started a run; none after a failure. */
  decisions: (id, cwd) =>
    callCommand("agent_session_orchestration", cwd ? { id, cwd } : { id }).then((list) => (Array.isArray(list) ? list : []), () => []),
  /** A flow's files (`ids`, `events`, `plan_progress`, `decisions`), or the list of flow ids without one. */
  flow: (cwd, flowId) => callCommand("flow_events_read", { cwd, flowId }).then((answer) => (isObject(answer) ? answer : {})),
  /** Stops a preview server the page started. */
  stopServer: (key) => callCommand("stop_web", { key }),
};
