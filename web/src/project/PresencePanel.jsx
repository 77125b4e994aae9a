// Who else works on the project right now, as the service reports it, read every 15 seconds while shown.
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { projectApi } from "./projectApi.js";

const POLL_MS = 15000;

/** The list stays unknown (null) until a read answers; a failed read then keeps the last one. */
export function PresencePanel({ slug }) {
  const { value: list, error } = useRead(slug, () => projectApi.presence(slug), { fallback: null, every: POLL_MS, keep: true });
  // Nothing is said about who is active before the service has told.
  if (list === null) {
    return (
      <div className="mp-presence-container">
        <p className="mp-head">Multiplayer Presence</p>
        {error && (
          <Tooltip text={error}>
            <p className="error small" tabIndex={0}>Couldn't read who is active on this project.</p>
          </Tooltip>
        )}
      </div>
    );
  }
  return (
    <div className="mp-presence-container">
      <p className="mp-head">Multiplayer Presence <span className="muted">{list.length} active on {slug}</span></p>
      {error && (
        <Tooltip text={error}>
          <p className="error small" tabIndex={0}>Couldn't read who is active on this project.</p>
        </Tooltip>
      )}
      {list.length === 0 ? (
        <p className="muted small">No other developers currently active on this project.</p>
      ) : (
        <ul className="mp-list">
          {list.map((p, i) => (
            <li key={p.user_id ?? i}>
              <span className="dot ok" title="Active developer" /> {p.developer_name || String(p.user_email ?? "").split("@")[0]} <span className="muted">({p.user_email})</span> {p.headline}
              {p.file_touched && <span className="muted mono"> {p.file_touched}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
