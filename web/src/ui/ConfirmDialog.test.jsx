// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { buttonTexts, it, useTestRoot } from "../testing/kit.jsx";
import { ConfirmDialog } from "./ConfirmDialog.jsx";

describe("ConfirmDialog", () => {
  const view = useTestRoot();

  function show(props) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    act(() => {
      view.root.render(
        <ConfirmDialog title="Discard task?" body="The work is lost." confirmLabel="Discard" onConfirm={onConfirm}
          onCancel={onCancel} {...props} />,
      );
    });
    return { onConfirm, onCancel, dialog: view.host.querySelector(".modal-backdrop > .confirm-dialog") };
  }

  it("is a modal alert dialog labelled by its heading, with cancel first and focused", () => {
    const { dialog } = show();
    expect(dialog.getAttribute("role")).toBe("alertdialog");
    expect(dialog.getAttribute("aria-labelledby")).toBe("confirm-title");
    expect(document.getElementById("confirm-title").textContent).toBe("Discard task?");
    const buttons = dialog.querySelectorAll("button");
    expect(buttonTexts(dialog)).toEqual(["Cancel", "Discard"]);
    expect(document.activeElement).toBe(buttons[0]);
    expect(buttons[1].className).toBe("danger confirm-go");
  });

  it("uses the given cancel label", () => {
    const { dialog } = show({ cancelLabel: "Keep it" });
    expect(dialog.querySelector("button").textContent).toBe("Keep it");
  });

  it("runs the chosen action", () => {
    const { dialog, onConfirm, onCancel } = show();
    act(() => dialog.querySelector(".confirm-go").click());
    expect(onConfirm).toHaveBeenCalledOnce();
    act(() => dialog.querySelector("button").click());
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("cancels on Escape anywhere in it", () => {
    const { dialog, onCancel, onConfirm } = show();
    const confirm = dialog.querySelector(".confirm-go");
    act(() => confirm.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
