// The Plan tab's lanes: the parallel run of this task (or of its safe copy), its lanes grouped by
// milestone or phase, each with its progress and what it is doing or waiting for.
import { isFinishedLane, laneStateText, reasonText, useParallelRuns } from "../flows/parallelRuns.js";

const SPLIT_REASONS = {
  parallel: "independent items run side by side",
  independent_items: "independent items run side by side",
  overlapping_files: "two items change the same files",
  no_files_owned: "an item does not say which files it changes",
  single_item: "only one item can start now",
  no_free_slots: "no free agent slot",
  light_task: "a light task runs in one go",
  dirty_repo: "the repository has uncommitted changes",
  disabled_by_policy: "parallel work is turned off by policy",
  invalid_plan: "the plan could not be checked",
  dependencies_serialize: "each item depends on the one before",
  tools_run_one_at_a_time: "tools run one at a time",
};

const newest = (runs) => runs.reduce((best, r) => (!best || String(r.snapshot.updated_at ?? "") > String(best.snapshot.updated_at ?? "") ? r : best), null);

/** The run the task's lanes come from, or null. */
export function runOfTask(runs, task) {
  const own = newest(runs.filter((r) => r.snapshot.task_id === task.id));
  if (own) return own;
  return task.workspace && task.workspace !== task.cwd ? newest(runs) : null;
}

export function splitReason(code) {
  if (!code) return "reason not recorded";
  return SPLIT_REASONS[code] ?? code.replace(/_/g, " ");
}

/** The lanes in groups: by milestone when every lane with a plan item maps to one, else by phase. */
export function laneGroups(snapshot, progress) {
  const lanes = snapshot.lanes.filter((l) => l.state !== "dropped");
  const items = new Map((progress?.items ?? []).map((i) => [i.id, i]));
  const withItem = lanes.filter((l) => l.item_id);
  const byMilestone = (progress?.milestones?.length ?? 0) > 0 && withItem.length > 0 && withItem.every((l) => items.get(l.item_id)?.milestone);
  let groups;
  if (byMilestone) {
    groups = progress.milestones.map((m) => ({ key: m.id, title: m.title, lanes: lanes.filter((l) => l.item_id && items.get(l.item_id)?.milestone === m.id) }));
    groups.push({ key: "merge", title: "Merge", lanes: lanes.filter((l) => !l.item_id) });
  } else {
    const ids = [...snapshot.phases.map((p) => p.phase_id), ...lanes.map((l) => l.phase_id)].filter((id, i, all) => all.indexOf(id) === i);
    groups = ids.map((id) => ({ key: id, title: snapshot.phases.find((p) => p.phase_id === id)?.title || id, lanes: lanes.filter((l) => l.phase_id === id) }));
  }
  return groups.filter((g) => g.lanes.length);
}

function laneDetail(lane, all) {
  if (lane.state !== "queued") return lane.step;
  const deps = Array.isArray(lane.depends_on) ? lane.depends_on : [];
  if (lane.reason_code === "waiting_dependency" && deps.length) {
    return "After " + deps.map((id) => all.find((l) => l.lane_id === id)?.label || id).join(", ");
  }
  return lane.reason_code ? reasonText(lane.reason_code) : lane.step;
}

export function LanesSection({ task, active }) {
  const runs = useParallelRuns(task.cwd, active);
  const run = runOfTask(runs, task);
  if (!run) return null;
  const snap = run.snapshot;
  const lanes = snap.lanes.filter((l) => l.state !== "dropped");
  const sequential = snap.mode === "sequential";
  const running = lanes.filter((l) => !isFinishedLane(l) && l.state !== "queued").length;
  const queued = lanes.filter((l) => l.state === "queued").length;
  const groups = laneGroups(snap, task.chat?.work?.progress);
  return (
    <section className="plan-section plan-lanes" aria-label="Lanes">
      <h3 className="plan-head">Lanes <span className="muted">{sequential ? "Sequential" : "Parallel"} · {running} running · {queued} queued</span></h3>
      {sequential && <p className="muted">Sequential: {splitReason(snap.split?.reason_code)}</p>}
      {groups.length === 0 ? <p className="muted">No lanes yet.</p> : groups.map((g) => (
        <div key={g.key} className="lane-group">
          <p className="lane-group-title">{g.title}</p>
          {g.lanes.map((l) => {
            const pct = Math.round(Math.min(1, Math.max(0, l.progress)) * 100);
            return (
              <div key={l.lane_id} className={"lane-row is-" + l.state}>
                <span className="lane-label">{l.label || l.lane_id}</span>
                <span className="mini-track" aria-hidden="true"><span className="mini-fill" style={{ width: pct + "%", display: "block" }} /></span>
                <span className="muted">{pct}%</span>
                <span className="lane-state">{laneStateText(l)}</span>
                <span className="muted lane-detail">{laneDetail(l, lanes)}</span>
              </div>
            );
          })}
        </div>
      ))}
    </section>
  );
}
