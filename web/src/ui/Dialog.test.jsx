// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { Dialog } from "./Dialog.jsx";

const view = useTestRoot();
const key = (el, k, shiftKey = false) => act(() => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true })));

function Page({ onClose = () => {} }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="opener" onClick={() => setOpen(true)}>Open</button>
      {open && (
        <Dialog labelledBy="t" className="box" onClose={() => (onClose(), setOpen(false))}>
          <h2 id="t">Title</h2>
          <input aria-label="first" />
          <button type="button" disabled>Off</button>
          <button type="button" className="last">Last</button>
        </Dialog>
      )}
    </>
  );
}

describe("the dialog", () => {
  it("is modal and labelled, takes the focus, keeps Tab inside, and gives the focus back on Escape", () => {
    const onClose = vi.fn();
    view.render(<Page onClose={onClose} />);
    const opener = view.host.querySelector(".opener");
    opener.focus();
    act(() => opener.click());
    const box = view.host.querySelector(".modal-backdrop > .box");
    expect([box.getAttribute("role"), box.getAttribute("aria-modal"), box.getAttribute("aria-labelledby")]).toEqual(["dialog", "true", "t"]);
    const first = box.querySelector("input");
    const last = box.querySelector(".last");
    expect(document.activeElement).toBe(first);
    last.focus();
    key(last, "Tab");
    expect(document.activeElement).toBe(first);
    key(first, "Tab", true);
    expect(document.activeElement).toBe(last);
    key(last, "Escape");
    expect(onClose).toHaveBeenCalledOnce();
    expect(view.host.querySelector(".box")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("gives the focus back to where it was even when a field in it takes the focus as it opens", () => {
    function Opens() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" className="opener" onClick={() => setOpen(true)}>Open</button>
          {open && (
            <Dialog label="Name" initialFocus={(box) => box.querySelector("input")} onClose={() => setOpen(false)}>
              <input aria-label="name" autoFocus />
            </Dialog>
          )}
        </>
      );
    }
    view.render(<Opens />);
    const opener = view.host.querySelector(".opener");
    opener.focus();
    act(() => opener.click());
    expect(document.activeElement).toBe(view.host.querySelector("input"));
    key(document.activeElement, "Escape");
    expect(document.activeElement).toBe(opener);
  });

  it("lets its own key handler take a key before it", () => {
    const onClose = vi.fn();
    view.render(<Dialog label="Viewer" onClose={onClose} onKeyDown={(e) => e.key === "Escape" && e.preventDefault()}><button type="button">x</button></Dialog>);
    const box = view.host.querySelector("[role=dialog]");
    expect(box.getAttribute("aria-label")).toBe("Viewer");
    key(box.querySelector("button"), "Escape");
    expect(onClose).not.toHaveBeenCalled();
  });
});
