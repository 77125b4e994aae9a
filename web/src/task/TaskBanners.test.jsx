// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { AttentionBanner, FailedBanner, RepoGate } from "./TaskBanners.jsx";
import { it, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
const error = (text, source) => ({ kind: "error", text, ...(source ? { source } : {}) });
const failed = (items) => ({ id: "t1", exitCode: 2, chat: { items } });
const { button } = view;

describe("the failed-run banner", () => {
  it.each([
    ["the last error of the agent itself wins", [error("old failure"), { kind: "user", text: "again" }, error("disk full"), error("noise", "stderr"), error("still busy", "busy")], "disk full"],
    ["else the last error line", [{ kind: "user", text: "go" }, error("first", "stderr"), error("segfault in worker", "stderr")], "segfault in worker"],
    ["errors before the last message do not count", [error("old failure"), { kind: "user", text: "again" }], "The agent stopped unexpectedly (exit code 2)."],
    ["the busy notice is no reason", [{ kind: "user", text: "go" }, error("Agent is still working", "busy")], "The agent stopped unexpectedly (exit code 2)."],
  ])("%s", (_, items, reason) => {
    view.render(<FailedBanner task={failed(items)} onRetry={() => {}} />);
    expect(view.host.querySelector("p").textContent).toBe("This run failed: " + reason);
    expect(view.host.textContent).toContain("Try again to continue from where it stopped.");
  });

  it("reads a known failure as its headline and next step, and reveals the error lines on demand", async () => {
    const onRetry = vi.fn();
    view.render(<FailedBanner task={failed([{ kind: "user", text: "go" }, error("429 Too Many Requests"), error("retrying", "stderr")])} onRetry={onRetry} />);
    const lines = [...view.host.querySelectorAll("p")].map((p) => p.textContent);
    expect(lines).toEqual(["This run failed: Rate limit hit", "429 Too Many Requests", "Next step: Wait a moment, then try again"]);
    expect(view.host.querySelector("pre")).toBeNull();
    await act(async () => button("Show details").click());
    expect(view.host.querySelector("pre").textContent).toBe("429 Too Many Requests\nretrying");
    await act(async () => button("Hide details").click());
    expect(view.host.querySelector("pre")).toBeNull();
    await act(async () => button("Try again").click());
    expect(onRetry).toHaveBeenCalled();
  });
});

describe("the repository gate", () => {
  it.each([
    ["unborn", 1, "This project has no commits yet. Vemra needs one to work in an isolated copy.", "Include my 1 existing file in it", "Create initial commit"],
    ["not-repo", 3, "This folder is not a git repository yet. Vemra needs one to work in an isolated copy.", "Include my 3 existing files in it", "Initialise git"],
  ])("%s: commits the files only when ticked", async (readiness, untracked, says, box, create) => {
    const engine = { createFirstCommit: vi.fn(), workInFolder: vi.fn() };
    const task = { id: "t1", repoGate: { readiness, untracked } };
    view.render(<RepoGate task={task} engine={engine} />);
    expect(view.host.querySelector("p").textContent).toBe(says);
    expect(view.host.querySelector("label").textContent.trim()).toBe(box);
    expect(view.host.textContent).toContain("The commit is empty unless you tick the box");
    await act(async () => button(create).click());
    await act(async () => view.host.querySelector("input[type=checkbox]").click());
    expect(view.host.textContent).not.toContain("The commit is empty unless you tick the box");
    await act(async () => button(create).click());
    await act(async () => button("Work directly in the folder").click());
    expect(engine.createFirstCommit.mock.calls.map(([, include]) => include)).toEqual([false, true]);
    expect(engine.workInFolder).toHaveBeenCalledWith(task);
  });

  it("hides the attention banner while it shows", () => {
    const attention = { kind: "your-turn", question: "Create an initial commit?", options: [] };
    view.render(<AttentionBanner task={{ id: "t1", repoGate: { readiness: "unborn", untracked: 0 }, chat: { items: [] } }} attention={attention} engine={{}} />);
    expect(view.host.innerHTML).toBe("");
  });
});
