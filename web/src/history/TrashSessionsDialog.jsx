import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { useAction } from "../bridge/useAction.js";
import { platformWords } from "../account/platformWords.js";
import { trashWords } from "./historyView.js";

const BINS = { windows: ["the Recycle Bin", "the Recycle Bin"], mac: ["the Trash", "the Trash in the Dock"], linux: ["the Trash", "the Trash in your file manager"] };

/**
 * Asks before own sessions go to the trash. A failed move keeps the dialog open with its reason and
 * offers no undo; `onDone(moved)` follows a move.
 */
export function TrashSessionsDialog({ items, trash, onDone, onCancel }) {
  const move = useAction();
  const own = items.filter((i) => i.source === "nestrel");
  const [bin, binAgain] = BINS[platformWords().kind] ?? BINS.linux;
  const words = trashWords(own.length, { bin, binAgain });
  const confirm = () => move.run(async () => {
    const moved = await trash(own);
    onDone(moved);
  });
  return (
    <ConfirmDialog
      title={words.title}
      confirmLabel="Move to Trash"
      onCancel={onCancel}
      onConfirm={() => !move.busy && confirm()}
      body={
        <>
          <p>{words.body}</p>
          <p className="muted">{words.note}</p>
          {move.error && <p className="error" role="alert">{move.error}</p>}
        </>
      }
    />
  );
}
