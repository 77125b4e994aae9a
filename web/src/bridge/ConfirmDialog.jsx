import { useEffect, useRef } from "react";

/**
 * The shared confirmation dialog. Cancel comes first and takes the focus; Escape anywhere in the
 * dialog cancels; the confirm button is styled as dangerous.
 * @param {{title: string, body: import("react").ReactNode, confirmLabel: string, cancelLabel?: string,
 *   onConfirm: () => void, onCancel: () => void}} props
 */
export function ConfirmDialog({ title, body, confirmLabel, cancelLabel = "Cancel", onConfirm, onCancel }) {
  const cancelRef = useRef(/** @type {HTMLButtonElement | null} */ (null));

  useEffect(() => {
    cancelRef.current?.focus();
  }, []);

  const onKeyDown = (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    onCancel();
  };

  return (
    <div className="modal-backdrop">
      <div
        className="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        onKeyDown={onKeyDown}
      >
        <h2 id="confirm-title">{title}</h2>
        <div className="confirm-body">{body}</div>
        <div className="confirm-actions">
          <button type="button" ref={cancelRef} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button type="button" className="danger confirm-go" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
