// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OstleyContext } from "../shell/OstleyContext.jsx";
import { EngineProvider } from "../tasks/EngineProvider.jsx";
import { TaskPage } from "./TaskPage.jsx";
import { useTestRoot } from "./testRoot.js";

const LIVE = {
  task_id: "t1", prompt: "add a greeting", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", next_seq: 3, touched: [], started_at: null,
};
const SAVED = [
  { type: "ready", session: "3f2504e0-4f89-11d3-9a0c-0305e82c3301" },
  { type: "text", text: "Let me add the greeting." },
  { type: "permission", toolName: "bash", input: { command: "rm -rf build" } },
].map((l) => JSON.stringify(l));
const FACTS = { revision: 4, head: "abc1234", base: "def5678", last_check: null, floor: null, below: false, code: null };

const view = useTestRoot();
let calls;

function shell(table) {
  calls = [];
  window.__ostley_post = async ({ cmd, args }) => {
    calls.push([cmd, args]);
    const entry = table[cmd];
    const value = typeof entry === "function" ? await entry(args) : entry;
    return value === undefined ? "" : JSON.stringify(value);
  };
}
const sent = (name) => calls.filter(([cmd]) => cmd === name).map(([, args]) => args);
const settle = () => act(() => new Promise((r) => setTimeout(r, 80)));
const button = (text) => [...view.host.querySelectorAll("button")].find((b) => b.textContent === text);
const output = (seq, line, rev = 3) => window.__ostley_dispatch("task-output", { task_id: "t1", line: JSON.stringify(line), is_err: false, seq, rev });

afterEach(() => {
  delete window.__ostley_post;
});

describe("the task page", () => {
  it("rebuilds a live task from its saved lines, answers its approval, and applies its work", async () => {
    shell({
      list_live_tasks: [LIVE],
      list_restored_tasks: [],
      task_view: { lines: SAVED, seqs: [0, 1, 2], next_seq: 3 },
      task_command: "sent",
      task_merge_info: FACTS,
    });
    const go = vi.fn();
    await act(async () => view.root.render(
      <EngineProvider>
        <OstleyContext.Provider value={{ go }}>
          <TaskPage id="t1" />
        </OstleyContext.Provider>
      </EngineProvider>,
    ));
    await settle();
    expect(view.host.querySelector(".task-status-label").textContent).toBe("Needs approval: run: rm -rf build");
    expect(view.host.querySelector(".attention-banner").textContent).toContain("It deletes files.");
    expect(view.host.querySelector(".session-chip").textContent).toBe("Session ses_3f2504e04f89 ⧉");

    await act(async () => button("Allow once").click());
    expect(sent("task_command")[0].req.action).toEqual({ kind: "approve", permId: 2, answer: "allow" });

    await act(async () => {
      output(3, { type: "ostley_perm", permId: 2, answer: "allow" });
      output(4, { type: "tool", id: "w", name: "write_file", input: { path: "greeting.txt", content: "hi\n" } });
      output(5, { type: "tool_result", id: "w", name: "write_file", ok: true });
      output(6, { type: "turn_done", complete: true, text: "Wrote the greeting." });
      window.__ostley_dispatch("task-done", { task_id: "t1", exit_code: 0, rev: 4, pause: null, session: "", incomplete: [] });
    });
    await settle();
    expect(view.host.textContent).toContain("✓ allowed bash");
    expect(view.host.querySelector(".msg.agent").textContent.trim()).toBe("agentLet me add the greeting.");
    expect([...view.host.querySelectorAll(".work-file code")].map((c) => c.textContent)).toEqual(["greeting.txt"]);
    expect(view.host.querySelector(".task-status-label").textContent).toBe("Done");

    await act(async () => view.host.querySelector(".apply-btn").click());
    await settle();
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "merge", revision: 4, head: "abc1234", base: "def5678" });
    expect(go).toHaveBeenCalledWith({ name: "home" });
  });
});
