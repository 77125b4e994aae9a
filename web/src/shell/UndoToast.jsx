import { useEffect, useState, useSyncExternalStore } from "react";
import { dismissUndo, undoStore } from "./undo.js";

export const UNDO_TIMEOUT_MS = 10000;

export function UndoToast() {
  const offer = useSyncExternalStore(undoStore.subscribe, undoStore.get);
  const [failure, setFailure] = useState("");
  const [running, setRunning] = useState(false);

  useEffect(() => {
    setFailure("");
    setRunning(false);
    if (!offer) return undefined;
    const timer = setTimeout(() => dismissUndo(offer.id), UNDO_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [offer]);

  if (!offer) return null;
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
