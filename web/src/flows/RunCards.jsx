// The cards of a folder's parallel runs above a composer: each run's lanes as cells, the detail of
// the lane opened, the offer to resume a run that no agent is running, and "Why this split".
import { useRef, useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { DecisionsDialog } from "./DecisionsDialog.jsx";
import { flowsApi } from "./flowsApi.js";
import {
  LANE_GLYPHS, canRaiseBudget, isActiveRun, laneBudgetText, laneStateText, reasonText, runMeta, runName, runStatusText, shownLanes,
} from "./parallelRuns.js";

/**
 * The lanes of a run as cells. With `onToggle` each cell is a button that opens its lane's detail
 * (`open` names the lane shown); without, the cells only show.
 */
export function LaneCells({ snapshot, lanes = shownLanes(snapshot), open = null, onToggle }) {
  return (
    <span className="par-cells">
      {lanes.map((l) => {
        const tip = `${l.label}: ${laneStateText(l)}`;
        const inner = (
          <>
            <span className="par-glyph" aria-hidden="true">{LANE_GLYPHS[l.state] ?? "□"}</span>
            <span className="par-cell-label">{l.label}</span>
          </>
        );
        if (!onToggle) return <span key={l.lane_id} className={"par-cell is-" + l.state} title={tip} data-lane={l.lane_id}>{inner}</span>;
        return (
          <Tooltip key={l.lane_id} text={tip}>
            <button type="button" className={"par-cell is-" + l.state} data-lane={l.lane_id} aria-expanded={open === l.lane_id}
              onClick={() => onToggle(l.lane_id)}>
              {inner}
            </button>
          </Tooltip>
        );
      })}
    </span>
  );
}

/** "Raise budget" for a lane that stopped at its budget; the next poll shows what came of it. */
export function RaiseBudget({ cwd, snapshot, lane }) {
  if (!canRaiseBudget(snapshot, lane)) return null;
  const raise = () => flowsApi.raiseBudget(cwd, snapshot.run_id, lane.lane_id).catch(() => {});
  return (
    <Tooltip text="Raise this lane's budget by 50 % (never above the org cap)">
      <button type="button" className="mini par-raise" aria-label={`Raise budget for ${lane.label}`} onClick={raise}>Raise budget</button>
    </Tooltip>
  );
}

function LaneDetail({ cwd, snapshot, lane, onClose }) {
  const budget = laneBudgetText(lane);
  return (
    <div className="par-lane-detail" role="group" aria-label={lane.label}>
      <div className="par-lane-head">
        <strong>{lane.label}</strong>
        <span className={"par-status is-" + lane.state}>{laneStateText(lane)}{lane.reason_code ? " · " + reasonText(lane.reason_code) : ""}</span>
      </div>
      <progress className="par-progress" max={1} value={lane.progress} aria-label={`${lane.label} progress`} />
      {lane.step && <p className="par-step">{lane.step}</p>}
      {lane.last_finding_ref && <p className="par-finding">Last finding: <code>{lane.last_finding_ref}</code></p>}
      {budget && <p className={"par-budget is-" + (lane.budget_status ?? "ok")}>Spend: {budget}</p>}
      <div className="par-lane-actions">
        <RaiseBudget cwd={cwd} snapshot={snapshot} lane={lane} />
        <button type="button" className="mini" onClick={onClose}>Close</button>
      </div>
    </div>
  );
}

/** The offer to resume a run whose agent is gone: a button, or the terminal command when it asks before changes. */
function ResumeOffer({ entry }) {
  const s = entry.snapshot;
  const resume = useAction(() => flowsApi.resumeRun(entry.cwd, s.run_id).then(() => true));
  const reason = s.run.reason_code ? " · " + reasonText(s.run.reason_code) : "";
  if (entry.resumeInTerminal) {
    return (
      <p className="par-resume" role="status">
        No agent is running this run{reason}. It asks before each change, so resume it in a terminal where you can approve them:{" "}
        <code>nestrelctl tasks resume {s.run_id}</code>
      </p>
    );
  }
  // After a resume that went through, the button stays off until a poll no longer offers it.
  const sent = resume.result === true;
  return (
    <div className="par-resume" role="status">
      <span>No agent is running this run{reason}. Resume picks up where it stopped; finished steps are kept.</span>
      <button type="button" className="mini primary" aria-label={`Resume ${runName(s)}`} disabled={resume.busy || sent} onClick={() => resume.run()}>
        {resume.busy ? "Resuming…" : "Resume"}
      </button>
      {resume.error && <span className="par-error" role="alert">{resume.error}</span>}
    </div>
  );
}

function RunCard({ entry, onDetails }) {
  const s = entry.snapshot;
  const [open, setOpen] = useState(null);
  const [why, setWhy] = useState(false);
  const card = useRef(null);
  const lanes = shownLanes(s);
  const lane = lanes.find((l) => l.lane_id === open) ?? null;
  const name = runName(s);
  const close = () => {
    const id = open;
    setOpen(null);
    [...(card.current?.querySelectorAll(".par-cell") ?? [])].find((cell) => cell.dataset.lane === id)?.focus();
  };
  const onKeyDown = (event) => {
    if (event.key !== "Escape" || !lane || event.defaultPrevented) return;
    event.preventDefault();
    close();
  };
  return (
    <div className="par-card" role="group" aria-label={`Workflow: ${name}`} ref={card} onKeyDown={onKeyDown}>
      <div className="par-head">
        <span className="par-name">{name}</span>
        <span className="par-meta muted">{runMeta(s)}</span>
        <span className="par-head-actions">
          <button type="button" className="linkbtn" onClick={() => setWhy(true)}>Why this split</button>
          <button type="button" className="linkbtn" onClick={onDetails}>Details</button>
        </span>
      </div>
      <div className="par-row">
        <LaneCells snapshot={s} lanes={lanes} open={open} onToggle={(id) => setOpen((was) => (was === id ? null : id))} />
        <span className="par-count">{s.run.done ?? 0}/{s.run.total ?? 0}</span>
        <span className={"par-status is-" + s.run.state}>{runStatusText(s)}</span>
      </div>
      {entry.resumable && s.caps.can_resume === true && (s.result === undefined || s.result === null) && <ResumeOffer entry={entry} />}
      {lane && <LaneDetail cwd={entry.cwd} snapshot={s} lane={lane} onClose={close} />}
      {why && <DecisionsDialog taskId={s.task_id} cwd={entry.cwd} onClose={() => setWhy(false)} />}
    </div>
  );
}

/** The runs worth a card: the active ones and, on a task's page, every run that task started. */
export const cardRuns = (runs, taskId) => runs.filter((r) => isActiveRun(r.snapshot) || (taskId && r.snapshot.task_id === taskId));

export function RunCards({ runs, taskId, onDetails }) {
  const shown = cardRuns(runs, taskId);
  if (!shown.length) return null;
  return (
    <div className="par-cards">
      {shown.map((r) => <RunCard key={r.cwd + "\n" + r.snapshot.run_id} entry={r} onDetails={onDetails} />)}
    </div>
  );
}
