// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { ReplyComposer } from "./ReplyComposer.jsx";
import { commandRoad, it, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
const send = () => view.button("Send");
const enter = () => act(() => view.host.querySelector(".reply-input").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));

describe("the reply box", () => {
  it("sends attachments without text, empties the tray, and sends nothing when both are empty", async () => {
    commandRoad({ shell_dialog_open: ["/home/u/error.log"] });
    const onSend = vi.fn();
    view.render(<ReplyComposer placeholder="Answer the agent…" disabled={false} onSend={onSend} />);
    enter();
    expect(send().disabled).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
    await act(async () => view.host.querySelector("[aria-label='Attach files']").click());
    await act(async () => {});
    expect(view.host.querySelector(".attach-label").textContent).toBe("error.log · document");
    expect(send().disabled).toBe(false);
    act(() => send().click());
    expect(onSend).toHaveBeenCalledWith("", [{ path: "/home/u/error.log" }]);
    expect(view.host.querySelector(".attach-chip")).toBeNull();
    expect(send().disabled).toBe(true);
  });
});
