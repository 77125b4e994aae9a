// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { commandRoad as shell, inShell, it, useTestRoot } from "../testing/kit.jsx";
import { Composer } from "./Composer.jsx";

const view = useTestRoot();

function type(text) {
  const input = view.host.querySelector(".composer-input");
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
  act(() => {
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  return input;
}
const flush = () => act(async () => {});
const click = async (selector) => {
  await act(async () => view.host.querySelector(selector).click());
  await flush();
};
const enter = (input, init = {}) => act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, ...init })));

describe("the home composer", () => {
  it("runs the trimmed task on Enter, and nothing for blanks or while composing", () => {
    const onRun = vi.fn();
    view.render(<Composer focusTick={0} prefill={null} perm="auto" onPerm={() => {}} onRun={onRun} />);
    const input = type("   ");
    expect(view.host.querySelector(".composer-run").disabled).toBe(true);
    enter(input);
    type("add a dark-mode toggle  ");
    enter(input, { isComposing: true });
    enter(input, { shiftKey: true });
    expect(onRun).not.toHaveBeenCalled();
    enter(input);
    expect(onRun).toHaveBeenCalledWith("add a dark-mode toggle");
    expect(input.value).toBe("");
  });

  it("says what the access mode lets the agent do", () => {
    view.render(<Composer focusTick={0} prefill={null} perm="manual" onPerm={() => {}} onRun={() => {}} />);
    expect(view.host.querySelector(".composer-access").textContent).toBe("Ask before changes ▾");
    expect(view.host.querySelector(".composer-model").disabled).toBe(true);
  });

  it("hands the attached files over with the task, and empties the tray", async () => {
    shell({ shell_dialog_open: () => ["/home/u/mock.png", "/home/u/spec.pdf"] });
    const onRun = vi.fn();
    view.render(<Composer focusTick={0} prefill={null} perm="auto" onPerm={() => {}} onRun={onRun} />);
    await click("[aria-label='Attach files']");
    expect(view.host.querySelectorAll(".attach-chip")).toHaveLength(2);
    enter(type("match this mock"));
    expect(onRun).toHaveBeenCalledWith("match this mock", [{ path: "/home/u/mock.png" }, { path: "/home/u/spec.pdf" }]);
    expect(view.host.querySelector(".attach-chip")).toBeNull();
  });

  it("references picked project files in the text and says which were not attached", async () => {
    shell({
      shell_dialog_open: () => ["C:\\repo\\.env.local", "C:\\other\\a.txt", "C:\\repo\\docs\\My Notes.md"],
      canonicalize_paths: ({ paths }) => paths,
    });
    view.render(inShell(<Composer focusTick={0} prefill={null} perm="auto" onPerm={() => {}} onRun={() => {}} />, { project: { active: "C:\\repo" } }));
    const input = type("read");
    await click(".composer-attach");
    expect(input.value).toBe('read @"docs/My Notes.md" ');
    expect(view.host.querySelector(".composer-note").textContent).toBe(
      "Not attached — outside this project: C:\\other\\a.txt. Not attached — looks like a secret: C:\\repo\\.env.local.",
    );
    expect(document.activeElement).toBe(input);
  });
});
