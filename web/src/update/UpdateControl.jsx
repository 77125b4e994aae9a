// The update block at the foot of the navigation: it checks for a newer release when it is first
// shown, offers it with its notes, installs it and restarts into it; an update the service
// requires takes over the whole page instead (UpdateGate).
import { useId, useState } from "react";
import { DownloadProgress } from "./DownloadProgress.jsx";
import { UpdateGate } from "./UpdateGate.jsx";
import { useUpdater } from "./useUpdater.js";
import "./update.css";

const LABELS = {
  checking: "Checking…",
  installing: "Installing…",
  current: "✓ Up to date",
  error: "⚠ Retry update check",
  idle: "Check for updates",
};

function Offer({ state, onInstall, onLater }) {
  const [open, setOpen] = useState(false);
  const list = useId();
  const { offer, notes } = state;
  return (
    <div className="nav-update-offer" role="status">
      <p className="nav-update-version">v{offer.version} available</p>
      {notes && (
        <>
          <button type="button" className="linkbtn nav-update-notes-toggle" aria-expanded={open} aria-controls={list} onClick={() => setOpen(!open)}>
            What’s new {open ? "▴" : "▾"}
          </button>
          <ul id={list} className="nav-update-notes small" hidden={!open}>
            {notes.map((bullet, i) => <li key={i}>{bullet}</li>)}
          </ul>
        </>
      )}
      <div className="nav-update-actions">
        <button type="button" className="primary" onClick={() => onInstall(offer)}>Update</button>
        <button type="button" onClick={onLater}>Later</button>
      </div>
    </div>
  );
}

/** The update control; mount it once in the navigation of the layout that shows. */
export function UpdateControl() {
  const updater = useUpdater();
  const { state, requiredUpdate, floorVersion, progress, check, install, later } = updater;
  const gate = requiredUpdate || floorVersion;
  const busy = state.name === "checking" || state.name === "installing";
  const message = state.name === "error" ? state.message : "";
  return (
    <div className="nav-update">
      {gate ? null : state.name === "available" ? (
        <Offer state={state} onInstall={install} onLater={later} />
      ) : (
        <>
          <button type="button" className={"nav-update-button is-" + state.name} disabled={busy} title={message || undefined}
            onClick={() => check(true)}>
            {LABELS[state.name]}
          </button>
          {state.name === "installing" && <DownloadProgress progress={progress} />}
          {message && <p className="nav-update-error error small" role="alert">{message}</p>}
        </>
      )}
      <UpdateGate requiredUpdate={requiredUpdate} floorVersion={floorVersion} state={state} progress={progress} onInstall={install} onCheck={check} />
    </div>
  );
}
