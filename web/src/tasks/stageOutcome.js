// When a task's session ends, the page tells the service how far the work got: its plan, its lanes
// and its checks. The same facts are sent once per session and window; a failed send tries again
// at the next change.
import { clientSurface } from "../account/platformWords.js";
import { callCommand } from "../bridge/index.js";
import { taskAttention } from "./attention.js";
import { checksStore, qualityRows } from "./checksStore.js";
import { laneInput, progressLanes, taskChecks } from "./lanes.js";

const SESSION_ID = /^[A-Za-z0-9_.:-]{1,128}$/;
const PROJECT_NAME = /^[A-Za-z0-9._-]{1,64}$/;
const SLUG = /^[a-z0-9_-]{1,64}$/;
const NEEDS_YOU = new Set(["approval", "decision", "your-turn"]);
const LIMIT = 32;

const ended = (task) => task.exitCode !== null && task.exitCode !== undefined;
const working = (task) => !ended(task) && !task.chat?.idle;

/** The lanes of a task from its work, its check entries and whether it needs the user. */
export function taskLanes(task, checks) {
  const needsYou = NEEDS_YOU.has(taskAttention(task).kind);
  return progressLanes(laneInput(task.chat?.work, { checks, needsYou }));
}

/** The checks of a task as its stores hold them. */
export function checksOfTask(task, { checks = checksStore, quality = qualityRows } = {}) {
  return taskChecks(checks.get(task.id).runs, task.chat?.work?.changeRev ?? 0, quality.getQuality(task.workspace));
}

/** The outcome body of one task, without the fields that change with every send. */
export function outcomeBody(task, checks) {
  const lanes = taskLanes(task, checks);
  const project = String(task.cwd ?? "").replace(/[\\/]+$/, "").split(/[\\/]/).pop() ?? "";
  let status;
  if (working(task)) status = "running";
  else if (NEEDS_YOU.has(taskAttention(task).kind)) status = "needs_you";
  else if (checks.some((c) => c.state === "fail")) status = "checks_failed";
  else if (ended(task) && task.exitCode !== 0) status = "failed";
  else status = "done";
  return {
    v: 1,
    surface: clientSurface(),
    project: PROJECT_NAME.test(project) ? project : null,
    path: lanes.source === "flow" ? "flow" : "unknown",
    status,
    plan: { produced: lanes.source === "plan" || lanes.source === "flow", source: lanes.source, items: lanes.total },
    lanes: lanes.lanes.filter((l) => SLUG.test(l.id)).slice(0, LIMIT).map((l) => ({ phase_id: l.id, done: l.done, total: l.total })),
    checks: checks.filter((c) => SLUG.test(c.gate)).slice(0, LIMIT).map((c) => ({ gate: c.gate, state: c.state })),
  };
}

export class StageOutcomeReporter {
  constructor({ send, now = () => Date.now(), stores } = {}) {
    this.sent = new Map();
    this.send = send ?? ((path, body) => callCommand("gateway_post", { path, body }));
    this.now = now;
    this.stores = stores;
  }

  report(tasks) {
    for (const task of tasks ?? []) {
      const session = task.session;
      if (!session || working(task) || !SESSION_ID.test(session)) continue;
      const body = outcomeBody(task, checksOfTask(task, this.stores));
      const key = JSON.stringify(body);
      if (this.sent.get(session) === key) continue;
      this.sent.set(session, key);
      const at = this.now();
      const { v, surface, project, path, status, ...rest } = body;
      const full = { v, seq: at, surface, project, path, status, updated_at: new Date(at).toISOString(), ...rest };
      Promise.resolve()
        .then(() => this.send("/v1/sessions/" + session + "/stage-outcome", JSON.stringify(full)))
        .catch(() => {
          if (this.sent.get(session) === key) this.sent.delete(session);
        });
    }
  }
}

const reporter = new StageOutcomeReporter();

/** Reports the stage outcome of every ended task of the list that has a session. */
export function reportStageOutcomes(tasks) {
  reporter.report(tasks);
}
