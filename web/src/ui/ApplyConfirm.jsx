// Applying work whose checks failed is asked about first, naming the checks, from every place that
// applies a task's work; work without a failed check is applied at once.
import { useState } from "react";
import { createPortal } from "react-dom";
import { ConfirmDialog } from "./ConfirmDialog.jsx";

/**
 * `apply` applies the work. Returns `request(failed, ...args)`, which applies at once when `failed`
 * (the names of the checks that failed) is empty and asks first otherwise, and the dialog to draw
 * while it asks.
 */
export function useApplyConfirm(apply) {
  const [asking, setAsking] = useState(null);
  const request = (failed, ...args) => {
    if (!failed.length) return apply(...args);
    setAsking({ args, names: failed });
    return undefined;
  };
  // Drawn at the top of the page: the places that apply (a task's header, a copy's card) clip what
  // they hold.
  const dialog = asking && createPortal(
    <ConfirmDialog
      title="Apply changes whose checks failed?"
      body={`These checks failed: ${asking.names.join(", ")}. Applying copies this task's changes into your project folder anyway.`}
      confirmLabel="Apply anyway"
      onCancel={() => setAsking(null)}
      onConfirm={() => {
        setAsking(null);
        apply(...asking.args);
      }}
    />,
    document.body,
  );
  return { request, dialog };
}
