// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { TaskPage } from "../task/TaskPage.jsx";
import { commandRoad, inShell, it, settle as wait, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
const { $ } = view;
let road;
const sent = (name) => road.sent(name);
const settle = (ms = 80) => wait(ms);

const TASK = {
  task_id: "t1", prompt: "write the release notes", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", status: "done", exit_code: 0, revision: 2, touched: ["notes.md"], session: "ses-1",
};
const LINES = [
  { type: "ready", session: "ses-1" },
  { type: "turn_done", complete: true, text: "The docs site runs at [the preview](http://localhost:4321/docs/)." },
];

async function mount(table) {
  road = commandRoad({
    list_live_tasks: [], list_restored_tasks: [TASK], task_merge_info: null, hygiene_free_space: null, task_handoff: null,
    task_view: { lines: LINES.map((l) => JSON.stringify(l)), next_seq: LINES.length },
    detect_web: null, detect_desktop: null, desktop_supported: false, nav_guard_frame: null, stop_web: null, ...table,
  });
  await act(async () => view.root.render(inShell(<TaskPage id="t1" />, { go: vi.fn(), prefs: {}, project: { nameOf: () => "repo" } })));
  await settle();
}

describe("the Preview tab", () => {
  it("lists the task's files for its workspace once the tab is shown", async () => {
    await mount({ list_task_artifacts: [{ path: "/repo/.nestrel/worktrees/t1/notes.md", name: "notes.md", kind: "markdown", mtime_ms: 1, authored: false, stock: false }],
      read_artifact: { kind: "markdown", data_url: "data:text/markdown;base64," + btoa("# Release notes\n"), truncated: false } });
    expect(sent("list_task_artifacts")).toEqual([]);
    await act(async () => $("#tv-tab-preview").click());
    await settle();
    expect(sent("list_task_artifacts")).toEqual([{ cwd: TASK.workspace, touched: ["notes.md"], taskId: "t1" }]);
    expect($("#tv-panel-preview .pv-stage .md")?.textContent.trim()).toBe("Release notes");
  });

  it("opens a preview link of the conversation in the Preview tab's browser", async () => {
    await mount({ list_task_artifacts: [] });
    await act(async () => $(".transcript a[href^='http://localhost']").click());
    await settle();
    expect($("#tv-tab-preview").getAttribute("aria-selected")).toBe("true");
    expect($(".side-panel").className).toContain("open");
    expect($("#tv-panel-preview .preview-browser")?.getAttribute("src")).toBe("http://localhost:4321/docs/");
    expect(sent("nav_guard_frame")).toEqual([{ open: true }]);
  });
});
