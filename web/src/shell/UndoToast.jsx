import { useEffect, useState, useSyncExternalStore } from "react";
import { dismissUndo, undoStore } from "./undo.js";

export const UNDO_TIMEOUT_MS = 10000;

/** The latest offer; each offer is drawn afresh, so a new one starts with no failure and not running. */
export function UndoToast() {
  const offer = useSyncExternalStore(undoStore.subscribe, undoStore.get);
  return offer ? <UndoOffer key={offer.id} offer={offer} /> : null;
}

function UndoOffer({ offer }) {
  const [failure, setFailure] = useState("");
  const [running, setRunning] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => dismissUndo(offer.id), UNDO_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [offer]);

  const undo = async () => {
    setRunning(true);
    try {
      await offer.undo();
      dismissUndo(offer.id);
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    }
  };
  return (
    <div className="undo-toast" role="status">
      <span className="undo-label">{failure ? "Couldn't undo: " + failure : offer.label}</span>
      {!failure && (
        <button type="button" className="undo-btn mini" disabled={running} onClick={undo}>
          Undo
        </button>
      )}
      <button type="button" className="iconbtn undo-close" aria-label="Dismiss" onClick={() => dismissUndo(offer.id)}>
        ✕
      </button>
    </div>
  );
}
