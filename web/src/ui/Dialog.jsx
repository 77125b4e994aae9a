// The one modal dialog: drawn over a backdrop, labelled by its heading (or a label), the focus kept
// inside while it is open and given back to where it was when it closes, Escape closing it.
import { useLayoutEffect, useRef, useState } from "react";

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const focusables = (box) => [...box.querySelectorAll(FOCUSABLE)].filter((el) => !el.closest("[hidden]"));

/**
 * @param {{labelledBy?: string, label?: string, role?: "dialog" | "alertdialog", className?: string,
 *   backdropClassName?: string, as?: "div" | "form", onClose: () => void, closeOnBackdrop?: boolean,
 *   initialFocus?: (box: HTMLElement) => HTMLElement | null | undefined, onKeyDown?: (event) => void,
 *   onSubmit?: (event) => void, children: import("react").ReactNode}} props
 *   `initialFocus` picks the element to focus first (else the first focusable one, else the dialog);
 *   `onKeyDown` sees every key first and may take it with `preventDefault()`.
 */
export function Dialog({
  labelledBy, label, role = "dialog", className = "", backdropClassName = "", as: Box = "div", onClose, closeOnBackdrop = false,
  initialFocus, onKeyDown, onSubmit, children,
}) {
  const box = useRef(null);
  const close = useRef(onClose);
  close.current = onClose;
  const first = useRef(initialFocus);
  // Where the focus was before the dialog was drawn: a field in it that takes the focus as it is
  // put in place (autoFocus) does so before any effect of the dialog's runs.
  const [before] = useState(() => globalThis.document?.activeElement ?? null);

  // Before the dialog's first frame is drawn, so that no frame shows it without the focus and no
  // key pressed as it appears goes to the page behind it.
  useLayoutEffect(() => {
    const el = box.current;
    const target = first.current ? first.current(el) : focusables(el)[0];
    (target ?? el)?.focus();
    return () => {
      if (before && before.isConnected && typeof before.focus === "function") before.focus();
    };
  }, [before]);

  const keyDown = (event) => {
    onKeyDown?.(event);
    if (event.defaultPrevented) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close.current?.();
    } else if (event.key === "Tab") {
      // Tab and Shift+Tab go round the dialog's own controls, from the last back to the first.
      event.preventDefault();
      const items = focusables(box.current);
      if (!items.length) return;
      const at = items.indexOf(document.activeElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
      items[next].focus();
    }
  };

  // A click on the backdrop closes, but not one whose press began inside the dialog (text selected
  // in a field and let go outside it).
  const pressedInside = useRef(false);
  const backdropClick = (event) => {
    const inside = pressedInside.current;
    pressedInside.current = false;
    if (event.target === event.currentTarget && !inside) close.current?.();
  };

  return (
    <div className={"modal-backdrop" + (backdropClassName ? " " + backdropClassName : "")} onKeyDown={keyDown}
      onMouseDown={closeOnBackdrop ? (event) => (pressedInside.current = event.target !== event.currentTarget) : undefined}
      onClick={closeOnBackdrop ? backdropClick : undefined}>
      <Box ref={box} className={className} role={role} aria-modal="true" aria-labelledby={labelledBy} aria-label={labelledBy ? undefined : label}
        tabIndex={-1} onSubmit={onSubmit}>
        {children}
      </Box>
    </div>
  );
}
