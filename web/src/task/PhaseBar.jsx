// The plan's phases as one bar under the task header, with the build progress and its proof counts.
import { Tooltip } from "../primitives/Tooltip.jsx";
import { progressLabel } from "../tasks/plan.js";

export { progressLabel };

const count = (value) => (typeof value === "number" && value > 0 ? value : 0);

/** The phases that have items, each with its share of the whole plan and its own done share. */
export function phaseSegments(progress) {
  return (progress.phases ?? [])
    .filter((p) => p.total > 0)
    .map((p) => ({
      id: p.id,
      title: p.title,
      share: (p.total / progress.total) * 100,
      fill: Math.floor((p.done / p.total) * 100),
      tip: `${p.title} · ${p.done} of ${p.total}`,
    }));
}

const PROOF = [
  ["confirmed", "confirmed pass", "Vemra ran the tests and booted the app itself on this code"],
  ["claimed", "claimed, unverified", "Marked done, but no passing run proves it yet"],
  ["stale", "stale, re-verify", "Proved on an older version of the code; still counted, re-verified when the tests pass again"],
];

/**
 * `verification` is the task's (verified, failed or unverified): a pass the plan confirmed earlier
 * is not counted while the task's checks fail now.
 */
export function PhaseBar({ progress, verification }) {
  if (!progress || !(progress.total > 0)) return null;
  const proofs = PROOF.filter(([key]) => count(progress[key]) > 0 && !(key === "confirmed" && verification === "failed"));
  const label = progressLabel(progress);
  return (
    <div className="phase-bar">
      <div className="phase-track">
        {phaseSegments(progress).map((s) => (
          <span key={s.id} className="phase-slot" style={{ width: s.share + "%" }}>
            <Tooltip text={s.tip}>
              <span className="phase-seg" tabIndex={0} data-phase={s.id}>
                <span className="phase-fill" style={{ width: s.fill + "%" }} />
              </span>
            </Tooltip>
          </span>
        ))}
      </div>
      <div className="phase-facts row">
        <span role="progressbar" aria-label="Build progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress.pct} aria-valuetext={label}
          className="phase-progress">{label}</span>
        {count(progress.grew) > 0 && <span className="pill">plan grew +{progress.grew}</span>}
        {proofs.map(([key, words, tip]) => (
          <Tooltip key={key} text={tip}>
            <span className={"pill proof " + key} tabIndex={0}>{progress[key]} {words}</span>
          </Tooltip>
        ))}
      </div>
    </div>
  );
}
