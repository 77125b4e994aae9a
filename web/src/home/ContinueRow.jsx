import { Tooltip } from "../primitives/Tooltip.jsx";
import { recentContinuable } from "../tasks/projects.js";
import { externalSourceLabel } from "../tasks/startPaths.js";

/** The other tool's session to offer: the most recent one, when it is fresh and not dismissed. */
export function continueOffer(externals, dismissed, now) {
  const latest = recentContinuable(externals, now);
  if (!latest || (Array.isArray(dismissed) ? dismissed : []).includes(latest.path)) return null;
  return latest;
}

/**
 * Offers to pick up where another tool's recent session in this folder left off.
 * @param {{session: object, onContinue?: () => void, onDismiss: () => void}} props  without
 *   `onContinue` the row only names the session
 */
export function ContinueRow({ session, onContinue, onDismiss }) {
  return (
    <div className="continue-row row">
      <span className={"ext-src " + session.source}>{externalSourceLabel(session.source)}</span>
      <span className="continue-title">{session.title || "(untitled)"}</span>
      {onContinue && (
        <Tooltip text="Start from its goal, files, commands and open tasks — in this folder">
          <button type="button" className="continue-go" onClick={onContinue}>Continue</button>
        </Tooltip>
      )}
      <button type="button" className="iconbtn continue-dismiss" aria-label="Dismiss" onClick={onDismiss}>×</button>
    </div>
  );
}
