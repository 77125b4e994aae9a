// A small ring filled to a task's progress, with the piece being worked on.
import { Tooltip } from "../primitives/Tooltip.jsx";

const RADIUS = 15;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** `ring`: `pct` (0 to 100), `now` (the current piece's text, or "") and `waits` (on the user). */
export function ProgressRing({ ring }) {
  const pct = Math.max(0, Math.min(100, ring.pct));
  const arc = (CIRCUMFERENCE * pct) / 100;
  return (
    <span className={"mini-ring" + (ring.waits ? " is-needs" : "")}>
      <svg viewBox="0 0 36 36" width="28" height="28" role="progressbar" aria-label="Progress"
        aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
        <circle className="ov-ring-track" cx="18" cy="18" r={RADIUS} />
        {pct > 0 && (
          // Drawn from the top, clockwise.
          <circle className="ov-ring-arc" cx="18" cy="18" r={RADIUS} strokeDasharray={`${arc} ${CIRCUMFERENCE}`} transform="rotate(-90 18 18)" />
        )}
      </svg>
      <span className="mini-ring-pct">{pct}%</span>
      {ring.now && (
        <Tooltip text={(ring.waits ? "waiting on you: " : "now: ") + ring.now}>
          <span className="mini-ring-now" tabIndex={0}>{ring.now}</span>
        </Tooltip>
      )}
    </span>
  );
}
