// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, onTestFinished, vi } from "vitest";
import { commandRoad, flush, inShell, it, pageForEachTest } from "../testing/kit.jsx";
import { dismissUndo, undoStore } from "../shell/undo.js";
import { BranchSwitcher } from "./BranchSwitcher.jsx";
import { ProjectBanner } from "./ProjectBanner.jsx";
import { ProjectSessions, ProjectMoreSection } from "./ProjectPage.jsx";
import { ProjectSetupDialog } from "./ProjectSetupDialog.jsx";
import { SafeCopiesPanel } from "./SafeCopiesPanel.jsx";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const type = async (input, value) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const LIST = { current: "main", branches: ["main", "dev"], changes: [], blocked: null };

describe("the branch switcher", () => {
  it("holds only the back end's sentence for a folder that is not a repository of its own", async () => {
    const sentence = "This folder is not a git repository of its own, so it has no branches to switch.";
    commandRoad({ git_branches: { ...LIST, current: null, branches: [], blocked: sentence } });
    await page.render(<BranchSwitcher repo="/r" label="main" />);
    await page.click($(".branch-trigger"));
    const items = $$(".branch-menu [role^=menuitem]");
    expect(items.map((i) => [i.textContent, i.disabled])).toEqual([[sentence, true]]);
  });

  it("does nothing for the current branch, and switches to another", async () => {
    const road = commandRoad({ git_branches: LIST, switch_branch: { ...LIST, current: "dev" } });
    const onSwitched = vi.fn();
    await page.render(<BranchSwitcher repo="/r" label="main" onSwitched={onSwitched} />);
    await page.click($(".branch-trigger"));
    await page.click(page.button("✓main"));
    expect(road.names()).toEqual(["git_branches"]);
    await page.click($(".branch-trigger"));
    await page.click(page.button("dev"));
    expect(road.calls.at(-1)).toEqual(["switch_branch", { repo: "/r", name: "dev", create: false, carry: false }]);
    expect($(".branch-trigger").textContent).toBe("⑂ dev ▾");
    expect(onSwitched).toHaveBeenCalledWith("dev");
  });

  it("refuses a reserved name without asking the back end, and creates a valid one", async () => {
    const road = commandRoad({ git_branches: LIST, switch_branch: { ...LIST, current: "fix-login", branches: ["main", "dev", "fix-login"] } });
    await page.render(<BranchSwitcher repo="/r" label="main" />);
    await page.click($(".branch-trigger"));
    await page.click(page.button("+ New branch…"));
    expect($(".branch-new").textContent).toContain("It starts from main, and your project folder switches to it.");
    await type($(".branch-new input"), "nestrel/mine");
    await page.click(page.button("Create and switch"));
    expect($(".branch-new-error").textContent).toBe("Names starting with nestrel/ are kept for safe copies.");
    expect(road.names()).not.toContain("switch_branch");
    await type($(".branch-new input"), " fix-login ");
    await page.click(page.button("Create and switch"));
    expect(road.calls.at(-1)).toEqual(["switch_branch", { repo: "/r", name: "fix-login", create: true, carry: false }]);
    expect($(".branch-new")).toBeNull();
  });

  it("asks before carrying uncommitted changes, and staying leaves everything as it was", async () => {
    const ask = "You have 2 uncommitted changes in this folder (a.txt, b.txt).";
    let carried = 0;
    const road = commandRoad({
      git_branches: LIST,
      switch_branch: (args) => {
        if (!args.carry) throw "needs-consent: " + ask;
        carried += 1;
        return { ...LIST, current: "dev" };
      },
    });
    await page.render(<BranchSwitcher repo="/r" label="main" />);
    await page.click($(".branch-trigger"));
    await page.click(page.button("dev"));
    expect($(".confirm-body").textContent).toContain(ask);
    expect($(".confirm-body").textContent).toContain("they come along to dev");
    await page.click(page.button("Stay on main"));
    expect($(".confirm-dialog")).toBeNull();
    expect($(".branch-trigger").textContent).toBe("⑂ main ▾");

    await page.click($(".branch-trigger"));
    await page.click(page.button("dev"));
    await page.click(page.button("Switch and bring them along"));
    expect(carried).toBe(1);
    expect(road.calls.at(-1)[1]).toMatchObject({ name: "dev", carry: true });
    expect($(".branch-trigger").textContent).toBe("⑂ dev ▾");
  });

  it("shows a refusal in words next to the trigger", async () => {
    const refusal = 'A task is working directly in this folder ("add tests"). Stop it before switching branches, so its files don\'t change under it.';
    commandRoad({ git_branches: LIST, switch_branch: () => { throw refusal; } });
    await page.render(<BranchSwitcher repo="/r" label="main" />);
    await page.click($(".branch-trigger"));
    await page.click(page.button("dev"));
    expect($(".branch-err").textContent).toBe(refusal);
  });
});

const COPY = {
  path: "/r/.nestrel/worktrees/t1", branch: "nestrel/t1", taskId: "t1", prompt: "add tests", status: "done", testsPassed: true, base: "main",
  filesChanged: 1, insertions: 2, deletions: 0, testFiles: 0, commits: [], lastActivity: Date.now() / 1000 - 60, dirty: false, conflicts: false,
};

describe("the safe copies panel", () => {
  it("discards a copy and puts it back with the undo", async () => {
    let listed = [COPY];
    const road = commandRoad({
      worktree_summaries: () => listed,
      discard_worktree: () => { listed = []; return null; },
      trash_undo: () => { listed = [COPY]; return null; },
    });
    await page.render(inShell(<SafeCopiesPanel repo="/r" onResume={() => {}} />));
    expect($(".wt-summaries-head").textContent).toContain("⎇ 1 task with changes to apply");
    expect($(".wt-card").className).toBe("wt-card merge");
    await page.click(page.button("✕ Discard changes"));
    expect(road.calls.find(([c]) => c === "discard_worktree")[1]).toEqual({ repo: "/r", path: COPY.path });
    expect($(".wt-card")).toBeNull();
    const offer = undoStore.get();
    expect(offer.label).toBe('"add tests" discarded');
    await act(async () => offer.undo());
    await flush();
    expect(road.calls.find(([c]) => c === "trash_undo")[1]).toEqual({ keys: [COPY.path] });
    expect($(".wt-card")).not.toBeNull();
    dismissUndo(offer.id);
  });

  it("counts in its header only the copies with changes, and reads the copies again for the project's new branch", async () => {
    const empty = { ...COPY, path: "/r/.nestrel/worktrees/t2", branch: "nestrel/t2", filesChanged: 0, insertions: 0 };
    let base = "main";
    const road = commandRoad({ worktree_summaries: () => [{ ...COPY, base }, { ...empty, base }] });
    await page.render(inShell(<SafeCopiesPanel repo="/r" branch="main" onResume={() => {}} />));
    expect($(".wt-summaries-head").textContent).toContain("⎇ 1 task with changes to apply");
    expect($$(".wt-reason")[1].textContent).toBe("No changes vs main — nothing to keep");
    base = "dev";
    await page.render(inShell(<SafeCopiesPanel repo="/r" branch="dev" onResume={() => {}} />));
    await flush();
    expect(road.calls.filter(([c]) => c === "worktree_summaries")).toHaveLength(2);
    expect($$(".wt-branch").map((b) => b.textContent)).toEqual(["nestrel/t1 → dev", "nestrel/t2 → dev"]);
  });

  // Drawing 140 cards in jsdom is work, not waiting: up to three and a half seconds on two busy
  // cores, six on one core shared with seven busy processes, past the usual limit of five.
  it("draws a long list a screenful first, then every card in its order, and again so after folding", async () => {
    const frames = [];
    vi.stubGlobal("requestAnimationFrame", (run) => frames.push({ run }) && frames[frames.length - 1]);
    vi.stubGlobal("cancelAnimationFrame", (frame) => frames.includes(frame) && frames.splice(frames.indexOf(frame), 1));
    onTestFinished(() => vi.unstubAllGlobals());
    const copies = Array.from({ length: 70 }, (_, n) => ({ ...COPY, path: `/r/.nestrel/worktrees/t${n}`, branch: `nestrel/t${n}` }));
    commandRoad({ worktree_summaries: copies });
    await page.render(inShell(<SafeCopiesPanel repo="/r" onResume={() => {}} />));
    const branches = () => $$(".wt-card").map((card) => card.dataset.branch);
    // Frames come only when the test draws one, so a busy machine cannot slip one in between.
    const allDrawn = async () => {
      for (let frame = 0; frame < 10 && branches().length < copies.length; frame++) {
        await act(async () => {
          frames.splice(0).forEach(({ run }) => run());
          await new Promise((resolve) => setTimeout(resolve, 0));
        });
      }
    };
    expect($(".wt-summaries-head").textContent).toContain("⎇ 70 tasks with changes to apply");
    expect(branches()).toEqual(copies.slice(0, 16).map((c) => c.branch));
    await allDrawn();
    expect(branches()).toEqual(copies.map((c) => c.branch));
    await page.click($(".wt-summaries-head"));
    await page.click($(".wt-summaries-head"));
    expect(branches()).toHaveLength(16);
    await allDrawn();
    expect(branches()).toEqual(copies.map((c) => c.branch));
  }, 20_000);

  it("asks before applying a copy whose tests failed, and applies only on a yes", async () => {
    const road = commandRoad({ worktree_summaries: [{ ...COPY, testsPassed: false }], merge_worktree: null });
    await page.render(inShell(<SafeCopiesPanel repo="/r" onResume={() => {}} />));
    await page.click(page.button("⤵ Apply to project"));
    const dialog = document.querySelector(".confirm-dialog");
    expect(dialog.querySelector(".confirm-body").textContent).toBe("These checks failed: Tests. Applying copies this task's changes into your project folder anyway.");
    await page.click(page.button("Cancel", dialog));
    expect(road.names()).not.toContain("merge_worktree");
    await page.click(page.button("⤵ Apply to project"));
    await page.click(page.button("Apply anyway", document.querySelector(".confirm-dialog")));
    expect(road.names()).toContain("merge_worktree");
  });

  it("discards the copy of a running task as the task's own Discard does: the task is stopped and its copy discarded", async () => {
    const road = commandRoad({
      list_live_tasks: [{ task_id: "t1", prompt: "add tests", cwd: "/r", workspace: COPY.path, branch: COPY.branch, isolation: "worktree", perm: "manual", next_seq: 0, touched: [] }],
      list_restored_tasks: [], task_view: { lines: [], next_seq: 0 }, worktree_summaries: [{ ...COPY, status: "running" }], task_command: "discarded",
      discard_worktree: () => { throw "Wait for the task to finish before discarding"; },
    });
    await page.render(inShell(<SafeCopiesPanel repo="/r" onResume={() => {}} />));
    await flush();
    await page.click(page.button("✕ Discard changes"));
    await flush();
    expect(road.calls.filter(([c]) => c === "task_command").map(([, a]) => a.req.action)).toEqual([{ kind: "discard" }]);
    expect(road.names()).not.toContain("discard_worktree");
    expect($(".wt-err")).toBeNull();
    dismissUndo(undoStore.get()?.id);
  });

  it("shows a refused apply in words and keeps the card", async () => {
    commandRoad({ worktree_summaries: [COPY], merge_worktree: () => { throw "The review-blocks gate refused the merge: 1 open block."; } });
    await page.render(inShell(<SafeCopiesPanel repo="/r" onResume={() => {}} />));
    await page.click(page.button("⤵ Apply to project"));
    expect($(".wt-err").textContent).toBe("The review-blocks gate refused the merge: 1 open block.");
    expect($(".wt-card")).not.toBeNull();
    expect(page.button("⤵ Apply to project").disabled).toBe(false);
  });
});

const withContext = (value, element) => inShell(element, { prefs: {}, setPrefs: () => {}, go: vi.fn(), project: { active: "/r", info: {} }, ...value });
const entries = (n) => Array.from({ length: n }, (_, i) => ({ key: "k" + i, id: "s" + i, source: "nestrel", title: "Session " + i, real_project: "/r", folder_exists: true, updated_ms: 1_700_000_000_000 - i * 1000, status: "completed" }));

describe("the project page's sessions and More section", () => {
  const empty = { list_live_tasks: [], list_restored_tasks: [] };

  it("says it is loading until the history comes, then opens More for a project with nothing run", async () => {
    commandRoad(empty);
    await page.render(withContext({ history: null }, <><ProjectSessions folder="/r" /><ProjectMoreSection folder="/r" /></>));
    expect($(".psess").textContent).toContain("Loading sessions…");
    expect($(".pp-more").open).toBe(false);
    expect($(".pp-more").hasAttribute("data-decided")).toBe(false);
    await page.render(withContext({ history: [] }, <><ProjectSessions folder="/r" /><ProjectMoreSection folder="/r" /></>));
    expect($(".psess").textContent).toContain("Nothing has run in this project yet.");
    expect($(".pp-more").open).toBe(true);
  });

  it("shows 20 of 45 rows, and 20 more with each Show older", async () => {
    commandRoad(empty);
    await page.render(withContext({ history: entries(45) }, <ProjectSessions folder="/r" />));
    const counts = [];
    for (;;) {
      counts.push($$(".psess-row").length);
      const more = page.button("Show older");
      if (!more) break;
      await page.click(more);
    }
    expect(counts).toEqual([20, 40, 45]);
  });
});

describe("the Setup dialog", () => {
  it("keeps the old name for a blank one and drops blank setup lines", async () => {
    const record = { id: "r-1", name: "app", repo_url: null, local_path: "/r", deploy_target: null, setup_commands: [], secret_names: [], created: 1, updated: 2 };
    const road = commandRoad({ ...{ list_live_tasks: [], list_restored_tasks: [] }, worktree_summaries: [], save_project: (args) => JSON.stringify(args.project) });
    const onSaved = vi.fn();
    const onClose = vi.fn();
    await page.render(withContext({}, <ProjectSetupDialog record={record} onSaved={onSaved} onClose={onClose} />));
    await type($(".setup input"), "   ");
    await type($(".setup textarea"), "npm ci\n\n  npm run build  \n");
    await page.click(page.button("Save setup"));
    const saved = road.calls.find(([c]) => c === "save_project")[1].project;
    expect(saved).toEqual({ ...record, setup_commands: ["npm ci", "npm run build"] });
    expect(onSaved).toHaveBeenCalledWith(saved);
    expect(onClose).toHaveBeenCalled();
  });
});

describe("the project banner", () => {
  const ANALYSIS = {
    kind: "existing", languages: [{ name: "Python", files: 3 }], frameworks: [], package_managers: ["pip"], source_files: 3, layout: [{ name: "app" }],
    docs: [{ path: "README.md", spec: false }], summary: null, test_command: "pytest", entry_points: [], has_nestrel_structure: true, git: { is_git: true, branch: "main" },
  };
  const wait = () => act(() => new Promise((r) => setTimeout(r, 450)));

  // The back end's keeping of the answers: what it stores, as the page reads and changes it.
  const answersKept = (initial = { code: null, docs: null }) => {
    const kept = { ...initial };
    return {
      kept,
      project_upload_consent: () => ({ ...kept }),
      set_project_upload_consent: ({ code, docs }) => {
        if (code) kept.code = code;
        if (docs) kept.docs = docs;
        return { ...kept };
      },
    };
  };

  it("sends no code before a yes, builds the code map once without docs, asks once about docs, and sends them only after a yes", async () => {
    localStorage.clear();
    const answers = answersKept();
    const road = commandRoad({
      analyze_project: JSON.stringify(ANALYSIS),
      gateway_get: () => { throw "gateway 403: not indexed"; },
      index_project: '{"code":{"notice":"1 source file(s) could not be read (invalid UTF-8 or permissions)"}}',
      git_branches: LIST,
      ...answers,
    });
    const told = {};
    const onFacts = (folder, facts) => Object.assign(told, { folder }, facts);
    await page.render(<ProjectBanner folder="/r" slug="r" onFacts={onFacts} />);
    await wait();
    await flush();
    const builds = () => road.calls.filter(([c]) => c === "index_project").map(([, a]) => a);
    expect(builds()).toEqual([]);
    expect($(".pb-code-ask").textContent).toContain("upload the text of its source files and package manifests to your org's code index on Vemra");
    expect($(".pb-uploads")).toBeNull();
    await page.click(page.button("Upload code and build"));
    await flush();
    expect(answers.kept).toEqual({ code: "yes", docs: null });
    expect($(".pb-code-ask")).toBeNull();
    expect(builds()).toEqual([{ cwd: "/r", project: "r", indexDocs: false }]);
    expect($(".pb-notice").textContent).toBe("ⓘ 1 source file(s) could not be read (invalid UTF-8 or permissions)");
    expect($(".pb-toggle").textContent).toBe("▸ taking over · Python · 3 files · code map: not built yet");
    expect($(".pb-branch").textContent).toBe("⑂ main ▾");
    expect(told).toEqual({ folder: "/r", analysis: ANALYSIS, tessik: { indexed: false, symbols: 0 } });
    expect($(".pb-docs-ask").textContent).toContain("uploaded to your org's index on Vemra");
    expect($(".pb-uploads .pb-code input").checked).toBe(true);

    await page.click(page.button("Index docs"));
    expect(answers.kept).toEqual({ code: "yes", docs: "yes" });
    expect($(".pb-docs-ask")).toBeNull();
    expect($(".pb-uploads .pb-docs input").checked).toBe(true);
    await page.click(page.button("Build code map"));
    expect(builds().at(-1)).toEqual({ cwd: "/r", project: "r", indexDocs: true });
    expect(builds()).toHaveLength(2);
    expect(localStorage.length).toBe(0);
  });

  it("keeps a project's code here after a no, asks again when a build is pressed, and lets the answer change on the page", async () => {
    localStorage.clear();
    const answers = answersKept();
    const road = commandRoad({
      analyze_project: JSON.stringify(ANALYSIS),
      gateway_get: () => { throw "gateway 403: not indexed"; },
      index_project: "{}",
      git_branches: LIST,
      ...answers,
    });
    await page.render(<ProjectBanner folder="/r" slug="r" onFacts={() => {}} />);
    await wait();
    await flush();
    const builds = () => road.calls.filter(([c]) => c === "index_project");
    await page.click(page.button("Keep the code on this machine"));
    expect(answers.kept.code).toBe("no");
    expect($(".pb-code-ask")).toBeNull();
    await page.click(page.button("Build code map"));
    expect(builds()).toHaveLength(0);
    expect($(".pb-code-ask")).not.toBeNull();
    await page.click(page.button("Keep the code on this machine"));
    // The switch stands on the page itself, not in the folded details.
    const box = $(".pb-uploads .pb-code input");
    expect(box.checked).toBe(false);
    await page.click(box);
    await flush();
    expect(answers.kept.code).toBe("yes");
    expect(builds()).toHaveLength(1);
    await page.click($(".pb-uploads .pb-code input"));
    expect(answers.kept.code).toBe("no");
  });

  it("takes the answers the page kept before to the back end once, and never builds while the back end's are unknown", async () => {
    localStorage.clear();
    localStorage.setItem("nestrel.uploadCode.r", "on");
    localStorage.setItem("nestrel.indexDocs.r", "off");
    const answers = answersKept({ code: null, docs: "yes" });
    const road = commandRoad({
      analyze_project: JSON.stringify(ANALYSIS),
      gateway_get: () => { throw "gateway 403: not indexed"; },
      index_project: "{}",
      git_branches: LIST,
      ...answers,
    });
    await page.render(<ProjectBanner folder="/r" slug="r" onFacts={() => {}} />);
    await wait();
    await flush();
    expect(answers.kept).toEqual({ code: "yes", docs: "yes" });
    expect([localStorage.getItem("nestrel.uploadCode.r"), localStorage.getItem("nestrel.indexDocs.r")]).toEqual([null, null]);
    expect(road.calls.filter(([c]) => c === "index_project")).toEqual([["index_project", { cwd: "/r", project: "r", indexDocs: true }]]);

    const failing = commandRoad({
      analyze_project: JSON.stringify(ANALYSIS),
      gateway_get: () => { throw "gateway 403: not indexed"; },
      index_project: "{}",
      git_branches: LIST,
      project_upload_consent: () => { throw "no home directory"; },
    });
    await page.render(<ProjectBanner key="again" folder="/q" slug="q" onFacts={() => {}} />);
    await wait();
    await flush();
    expect($(".pb-consent-error").textContent).toBe("Couldn't read whether this project's code may be uploaded: no home directory");
    expect($(".pb-code-ask")).toBeNull();
    expect(failing.calls.filter(([c]) => c === "index_project")).toEqual([]);
  });

  it("says why the analysis failed", async () => {
    commandRoad({ analyze_project: () => { throw "not a folder"; } });
    const told = [];
    await page.render(<ProjectBanner folder="/r" slug="r" onFacts={(folder, facts) => told.push([folder, facts])} />);
    await wait();
    expect($(".pbanner.err").textContent).toBe("Couldn't analyze: not a folder");
    expect(told).toEqual([["/r", { analysis: null, tessik: null }]]);
  });
});

describe("the presence panel", () => {
  it.each([
    ["a refused read", () => { throw "gateway 502: bad gateway"; }, { error: true, empty: false, head: "Multiplayer Presence" }],
    ["an empty list", JSON.stringify({ presences: [] }), { error: false, empty: true, head: "Multiplayer Presence 0 active on shop" }],
  ])("says only what it knows after %s", async (_, answer, shown) => {
    commandRoad({ gateway_get: answer });
    const { PresencePanel } = await import("./PresencePanel.jsx");
    await page.render(<PresencePanel slug="shop" />);
    await flush();
    const text = page.host.textContent;
    expect($(".mp-head").textContent).toBe(shown.head);
    expect(text.includes("Couldn't read who is active on this project.")).toBe(shown.error);
    expect(text.includes("No other developers currently active on this project.")).toBe(shown.empty);
  });
});
