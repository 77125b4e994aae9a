// The notes of the running version: shown once after an update, and again whenever the Help page
// asks for them.
import { useEffect, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { Dialog } from "../ui/Dialog.jsx";
import { updateApi } from "./updateApi.js";
import "./update.css";

/** The window event that asks the mounted dialog to show the running version's notes. */
export const WHATS_NEW_EVENT = "vemra:whats-new";
/** Local storage: the last running version whose notes were considered. */
export const LAST_SEEN_KEY = "vemra.lastSeenVersion";

/** Asks the what's-new dialog to show the notes of the running version. */
export function showWhatsNew() {
  window.dispatchEvent(new Event(WHATS_NEW_EVENT));
}

// A storage that cannot be reached only forgets which notes were shown.
function lastSeenVersion() {
  try {
    return globalThis.localStorage?.getItem(LAST_SEEN_KEY) ?? null;
  } catch {
    return null;
  }
}

function rememberVersion(version) {
  try {
    globalThis.localStorage?.setItem(LAST_SEEN_KEY, version);
  } catch {
    // Ignored: the notes may then show again after the next start.
  }
}

/**
 * The notes to show once after an update, given the what's-new answer: the installed version's
 * when a different version was seen last. The running version is remembered either way.
 */
function notesAfterUpdate(answer) {
  const seen = lastSeenVersion();
  if (seen === answer.current) return null;
  rememberVersion(answer.current);
  return seen === null ? null : answer.installed;
}

/** The what's-new dialog; mounted once in the main window, it has no inputs. */
export function WhatsNewDialog({ api = updateApi }) {
  // 0 is the read at start, each ask of the Help page the next number.
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    const ask = () => setAsked((n) => n + 1);
    window.addEventListener(WHATS_NEW_EVENT, ask);
    return () => window.removeEventListener(WHATS_NEW_EVENT, ask);
  }, []);
  const read = useRead(["whats-new", asked], async (wanted) => {
    const answer = await api.readWhatsNew();
    if (!answer || !wanted()) return null;
    if (asked > 0) return { title: "What’s new in v" + answer.current, version: answer.current, notes: answer.installed };
    const notes = notesAfterUpdate(answer);
    return notes ? { title: "Updated to v" + answer.current + ": what’s new", version: answer.current, notes } : null;
  });

  const shown = read.value;
  if (!shown) return null;
  const close = () => read.set(null);
  return (
    <Dialog labelledBy="whats-new-title" className="whats-new-dialog" onClose={close} initialFocus={(box) => box.querySelector(".whats-new-close")}>
      <h2 id="whats-new-title" className="whats-new-title">{shown.title}</h2>
      {shown.notes
        ? <ul className="whats-new-list">{shown.notes.bullets.map((bullet, i) => <li key={i}>{bullet}</li>)}</ul>
        : <p className="whats-new-empty muted">No release notes are available for v{shown.version}.</p>}
      <div className="whats-new-actions">
        <button type="button" className="primary whats-new-close" onClick={close}>Close</button>
      </div>
    </Dialog>
  );
}
