import { Dialog } from "./Dialog.jsx";

/**
 * The shared confirmation dialog. Cancel comes first and takes the focus; Escape anywhere in the
 * dialog cancels; the confirm button is styled as dangerous.
 * @param {{title: string, body: import("react").ReactNode, confirmLabel: string, cancelLabel?: string,
 *   onConfirm: () => void, onCancel: () => void, className?: string}} props  `className` is added to the
 *   dialog's own
 */
export function ConfirmDialog({ title, body, confirmLabel, cancelLabel = "Cancel", onConfirm, onCancel, className = "" }) {
  return (
    <Dialog role="alertdialog" className={"confirm-dialog" + (className ? " " + className : "")} labelledBy="confirm-title" onClose={onCancel}
      initialFocus={(box) => box.querySelector(".confirm-cancel")}>
      <h2 id="confirm-title">{title}</h2>
      <div className="confirm-body">{body}</div>
      <div className="confirm-actions">
        <button type="button" className="confirm-cancel" onClick={onCancel}>
          {cancelLabel}
        </button>
        <button type="button" className="danger confirm-go" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}
