// @vitest-environment jsdom
// One task reads the same wherever it is shown: the task page's header, the sidebar, the project's
// sessions, the tiles and the safe-copy card give it the same words and the same colour.
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { ProjectSessions } from "../project/ProjectPage.jsx";
import { SafeCopiesPanel } from "../project/SafeCopiesPanel.jsx";
import { Sidebar } from "../sidebar/Sidebar.jsx";
import { TaskPage } from "../task/TaskPage.jsx";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { answerCommands, flush, inShell, it, useTestRoot } from "../testing/kit.jsx";
import { TaskTiles } from "../tiles/TaskTiles.jsx";
import { PhaseBar } from "../task/PhaseBar.jsx";

const view = useTestRoot();
const restored = (id, prompt, over) => ({
  task_id: id, prompt, cwd: "/repo", workspace: "/repo/.nestrel/worktrees/" + id, branch: "nestrel/" + id,
  isolation: "worktree", perm: "manual", revision: 4, touched: [], ...over,
});
// A task that finished cleanly but whose checks failed, and one the user stopped (a discard undone).
const CHECKS_FAILED = restored("t1", "add a greeting", { status: "done", exit_code: 0 });
const STOPPED = restored("t2", "rename the module", { status: "stopped", stop_cause: "user", exit_code: -1 });
const COPY = {
  path: "/repo/.nestrel/worktrees/t2", branch: "nestrel/t2", taskId: "t2", prompt: "rename the module", status: "running",
  testsPassed: null, base: "main", filesChanged: 1, insertions: 2, deletions: 0, testFiles: 0, commits: [], lastActivity: 0, dirty: false, conflicts: false,
};

let engine;
function Engine() {
  engine = useEngine();
  return null;
}
const NO_TILES = { view: "tiles", layout: "auto", order: [], pinned: [] };
function Tiles() {
  const tasks = useTaskList((all) => all);
  return <TaskTiles tasks={tasks} prefs={NO_TILES} onPrefs={() => {}} onOpen={() => {}} />;
}

async function mount(taskId) {
  answerCommands({
    list_live_tasks: [], list_restored_tasks: [CHECKS_FAILED, STOPPED], task_view: { lines: [], next_seq: 0 },
    worktree_summaries: [COPY], task_merge_info: null,
  });
  const project = { projects: [{ local_path: "/repo", name: "repo" }], projectsLoaded: true, active: "/repo", unmerged: 1, setActive: vi.fn(), openFolder: vi.fn(), nameOf: () => "repo" };
  const shell = { route: { name: "task", id: taskId }, go: vi.fn(), prefs: {}, setPrefs: vi.fn(), history: [], project, creds: [false, "", ""], setSearchOpen: vi.fn(), setNewProjectOpen: vi.fn() };
  await act(async () => view.render(inShell(
    <>
      <Engine />
      <Sidebar />
      <TaskPage id={taskId} />
      <ProjectSessions folder="/repo" />
      <Tiles />
      <SafeCopiesPanel repo="/repo" onResume={() => {}} />
    </>,
    shell,
  )));
  await act(async () => engine.setVerdict("t1", "failed"));
  await act(() => new Promise((r) => setTimeout(r, 80)));
  await flush();
}

const toneOf = (dot) => (dot ? [...dot.classList].filter((c) => c !== "dot").join(" ") : "no dot");
const host = () => view.host;

/** How each screen shows the task: [screen, words, colour] */
function screens(prompt, id) {
  const recent = [...host().querySelectorAll(".side-recent")].find((b) => b.textContent.includes(prompt));
  const session = [...host().querySelectorAll(".psess-row")].find((b) => b.textContent.includes(prompt));
  const tile = host().querySelector(`.tile[data-id="${id}"]`);
  const out = [
    ["header", host().querySelector(".task-status-label").textContent, toneOf(host().querySelector(".task-status .dot"))],
    ["sidebar", recent.title.split(" · ").slice(2).join(" · "), toneOf(recent.querySelector(".dot"))],
    ["sessions", session.querySelector(".psess-status").textContent, toneOf(session.querySelector(".dot"))],
    ["tile", tile.querySelector(".dot").getAttribute("aria-label") ?? tile.querySelector(".tile-stage").textContent, toneOf(tile.querySelector(".dot"))],
  ];
  const card = host().querySelector(`.wt-card[data-branch="nestrel/${id}"]`);
  if (card) out.push(["safe copy", card.querySelector(".wt-status").textContent, toneOf(card.querySelector(".wt-status .dot"))]);
  return out;
}

describe("one task on every screen", () => {
  it.each([
    ["a finished task whose checks failed", "t1", "add a greeting", "Done · checks failed", "fail"],
    ["a stopped task, its discard undone", "t2", "rename the module", "Stopped", "paused"],
  ])("%s reads the same in the header, the sidebar, the sessions, its tile and its safe copy", async (_, id, prompt, words, tone) => {
    await mount(id);
    const shown = screens(prompt, id);
    expect(shown.map(([screen]) => screen)).toEqual(["header", "sidebar", "sessions", "tile", ...(id === "t2" ? ["safe copy"] : [])]);
    expect(shown).toEqual(shown.map(([screen]) => [screen, words, tone]));
  });
});

describe("the phase bar beside the task's status", () => {
  const progress = { total: 1, done: 1, left: 0, pct: 100, confirmed: 1, phases: [{ id: "verify", title: "Verify", total: 1, done: 1 }] };
  it.each([
    ["verified", ["1 confirmed pass"]],
    ["unverified", ["1 confirmed pass"]],
    ["failed", []],
  ])("counts a confirmed pass while the task's verification is %s only when its checks do not fail now", (verification, pills) => {
    view.render(<PhaseBar progress={progress} verification={verification} />);
    expect([...host().querySelectorAll(".proof")].map((p) => p.textContent)).toEqual(pills);
  });
});
