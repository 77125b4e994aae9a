// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { FirstRunFlow } from "./FirstRunFlow.jsx";
import { commandRoad, inShell, it, pageForEachTest } from "../testing/kit.jsx";

const FOLDER = "/home/me/widgets";

describe("FirstRunFlow's first task", () => {
  const page = pageForEachTest();

  // The first task promises that nothing is changed: it asks before any change, whatever access
  // the user's preference gives later tasks.
  it.each([
    ["Full access", { perm: "auto", safeCopy: true }],
    ["Ask before changes", { perm: "manual", safeCopy: true }],
    ["no saved", {}],
  ])("registers the folder, starts the task asking before changes with %s preference, opens it and ends the flow", async (_, prefs) => {
    const road = commandRoad({
      list_live_tasks: [], list_restored_tasks: [], repo_state: { readiness: "ready" },
      clone_repo: FOLDER, save_project: (args) => args.project, run_task: { workspace: FOLDER + "/.nestrel/worktrees/x", branch: "nestrel/x", isolation: "worktree", perm: "manual" },
    });
    const go = vi.fn();
    const onDone = vi.fn();
    const project = { projects: [], projectsLoaded: true, active: "", setActive: vi.fn(), reload: vi.fn() };
    await page.render(inShell(<FirstRunFlow active onDone={onDone}><p>page</p></FirstRunFlow>, { project, prefs, go }));
    await page.click(page.button("Clone from GitHub"));
    const input = page.host.querySelector("input[aria-label='GitHub URL']");
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    await act(async () => {
      set.call(input, "https://github.com/me/widgets");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await page.click(page.button("Clone"));
    expect(page.host.querySelector("#fr-title").textContent).toBe("Run your first task");

    await page.click(page.button("Run it"));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(page.host.textContent).not.toContain("isn't available");
    const saved = road.calls.filter(([cmd]) => cmd === "save_project").map(([, args]) => args.project.local_path);
    expect(saved).toEqual([FOLDER]);
    const runs = road.calls.filter(([cmd]) => cmd === "run_task").map(([, args]) => args.spec);
    expect(runs).toHaveLength(1);
    expect(runs[0]).toMatchObject({ prompt: "Explain what this project does and how to run it", cwd: FOLDER, permMode: "manual", isolation: "worktree" });
    expect(go).toHaveBeenCalledWith({ name: "task", id: runs[0].taskId });
    expect(onDone).toHaveBeenCalled();
    expect(project.reload).toHaveBeenCalled();
  });
});
