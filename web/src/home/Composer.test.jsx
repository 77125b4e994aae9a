// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { useTestRoot } from "../task/testRoot.js";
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
});
