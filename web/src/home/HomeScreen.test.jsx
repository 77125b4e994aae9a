// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { answerCommands as shell, inShell, it, settle, useTestRoot } from "../testing/kit.jsx";
import { HomeScreen, homeStartRequest } from "./HomeScreen.jsx";
import { useProjectActions } from "./useProjectActions.js";
import { SafeCopiesPanel } from "../project/SafeCopiesPanel.jsx";
import { readSafeCopies } from "../project/safeCopyReads.js";

const view = useTestRoot();
const { button } = view;
const ENGINE = { list_live_tasks: [], list_restored_tasks: [] };

function StoreProbe({ active, seen }) {
  seen.current = useProjectActions({ list: [], active, setProjects: () => {}, setActive: () => {} });
  return null;
}

async function renderStore(active, seen) {
  await act(async () => view.render(inShell(<StoreProbe active={active} seen={seen} />)));
}

describe("the active-project store", () => {
  it("drops a late count for a folder that is no longer active", async () => {
    const pending = {};
    shell({ ...ENGINE, external_sessions: "[]", worktree_summaries: ({ repo }) => new Promise((resolve) => (pending[repo] = resolve)) });
    const seen = { current: null };
    await renderStore("/a", seen);
    await renderStore("/b", seen);
    await settle();
    await act(async () => pending["/b"]([{ path: "/b/wt1", filesChanged: 1 }]));
    await act(async () => pending["/a"]([{ path: "/a/wt1", filesChanged: 1 }, { path: "/a/wt2", filesChanged: 1 }, { path: "/a/wt3", filesChanged: 1 }]));
    await settle();
    expect(seen.current.unmerged).toBe(1);
  });

  it("counts only the copies that hold changes", async () => {
    shell({ ...ENGINE, external_sessions: "[]", worktree_summaries: [
      { path: "/e/wt1", filesChanged: 0, commits: [] }, { path: "/e/wt2", filesChanged: 2, commits: [] }, { path: "/e/wt3", filesChanged: 0, commits: [{ sha: "abc1234" }] },
    ] });
    const seen = { current: null };
    await renderStore("/e", seen);
    await settle();
    expect(seen.current.unmerged).toBe(2);
  });

  it("takes the count the panel reads after an apply, without a read of its own", async () => {
    let listed = [{ path: "/c/wt1", filesChanged: 1 }, { path: "/c/wt2", filesChanged: 1 }];
    const calls = shell({ ...ENGINE, external_sessions: "[]", worktree_summaries: () => listed, merge_worktree: () => { listed = [{ path: "/c/wt2", filesChanged: 1 }]; return null; } });
    const seen = { current: null };
    await act(async () => view.render(inShell(
      <>
        <StoreProbe active="/c" seen={seen} />
        <SafeCopiesPanel repo="/c" onResume={() => {}} />
      </>,
    )));
    await settle();
    expect(seen.current.unmerged).toBe(2);
    const reads = () => calls.filter(([cmd]) => cmd === "worktree_summaries").length;
    const before = reads();
    await act(async () => button("⤵ Apply to project").click());
    await settle();
    expect(seen.current.unmerged).toBe(1);
    expect(reads()).toBe(before + 1);
  });

  it("keeps the count of the read started last when an earlier one answers after it", async () => {
    const pending = [];
    shell({ ...ENGINE, external_sessions: "[]", worktree_summaries: () => new Promise((resolve) => pending.push(resolve)) });
    const seen = { current: null };
    await renderStore("/d", seen);
    await settle();
    const panel = readSafeCopies("/d");
    await settle();
    await act(async () => pending[1]([{ path: "/d/wt1", filesChanged: 1 }]));
    await act(async () => pending[0]([{ path: "/d/wt1", filesChanged: 1 }, { path: "/d/wt2", filesChanged: 1 }, { path: "/d/wt3", filesChanged: 1 }]));
    await panel;
    await settle();
    expect(seen.current.unmerged).toBe(1);
  });

  it.each([
    ["a refusal", () => { throw "external sessions are not available"; }, []],
    ["text that is not a list", "{\"a\":1}", []],
    ["a list as JSON text", JSON.stringify([{ source: "codex", path: "/s/1" }]), [{ source: "codex", path: "/s/1" }]],
  ])("reads the folder's other sessions: %s", async (_, answer, externals) => {
    shell({ ...ENGINE, worktree_summaries: [], external_sessions: answer });
    const seen = { current: null };
    await renderStore("/a", seen);
    await settle();
    expect(seen.current.externals).toEqual(externals);
  });
});

function homeContext(over = {}) {
  return {
    project: {
      projects: [{ local_path: "/repo", name: "repo" }], projectsLoaded: true, active: "/repo", nameOf: () => "repo",
      info: { analysis: { kind: "new", git: { is_git: false, branch: null } }, tessik: null }, unmerged: 0, externals: [],
    },
    prefs: { perm: "auto", safeCopy: true, dismissedContinue: [] },
    setPrefs: vi.fn(), go: vi.fn(), focusTick: 0, history: null, setNewProjectOpen: vi.fn(),
    ...over,
  };
}

async function renderHome(context) {
  shell(ENGINE);
  await act(async () => view.render(inShell(<HomeScreen />, context)));
  await settle();
}

describe("the home screen", () => {
  it("puts an example into the composer each time it is picked", async () => {
    await renderHome(homeContext());
    const input = view.host.querySelector(".composer-input");
    const chip = button("Plan the first three features for repo");
    await act(async () => chip.click());
    expect(input.value).toBe("Plan the first three features for repo");
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    act(() => {
      set.call(input, "something else");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => chip.click());
    expect(input.value).toBe("Plan the first three features for repo");
  });

  it("offers a fresh session of another tool, and forgets it once dismissed", async () => {
    const session = { source: "claude", title: "fix login", path: "/s/a.jsonl", updated_ms: Date.now() - 3600000 };
    const context = homeContext();
    context.project.externals = [session, { ...session, path: "/s/old.jsonl", updated_ms: Date.now() - 13 * 3600000 }];
    await renderHome(context);
    const row = view.host.querySelector(".continue-row");
    expect(row.querySelector(".ext-src").textContent).toBe("Claude Code");
    expect(row.querySelector(".continue-title").textContent).toBe("fix login");
    await act(async () => row.querySelector('[aria-label="Dismiss"]').click());
    expect(context.setPrefs).toHaveBeenCalledWith({ dismissedContinue: ["/s/a.jsonl"] });
  });

  it("shows no continue row for a session updated 13 hours ago", async () => {
    const context = homeContext();
    context.project.externals = [{ source: "codex", title: "old", path: "/s/o", updated_ms: Date.now() - 13 * 3600000 }];
    await renderHome(context);
    expect(view.host.querySelector(".continue-row")).toBeNull();
  });

  it("lists the project's recent work, a past session opening its transcript", async () => {
    const context = homeContext({
      history: [{ key: "claude:x", id: "x", source: "claude", title: "tidy css", status: "completed", updated_ms: Date.now() - 120000, real_project: "/repo", folder_exists: true }],
    });
    await renderHome(context);
    const rows = [...view.host.querySelectorAll(".home-recent")];
    expect(view.host.querySelector(".home-recents-head").textContent).toBe("Recent in repo");
    expect(rows.map((r) => r.textContent)).toEqual(["tidy css2m ago"]);
    await act(async () => rows[0].click());
    expect(context.go).toHaveBeenCalledWith({ name: "transcript", source: "claude", id: "x" });
  });
});

describe("the start request", () => {
  it.each([
    ["no attachments", undefined, { perm: "manual", safeCopy: false }, { perm: "manual", isolation: "shared" }],
    ["an empty tray", [], {}, { perm: "auto", isolation: "worktree" }],
    ["attached files", [{ name: "a.png", path: "/t/a.png" }], {}, { perm: "auto", isolation: "worktree", attachments: [{ name: "a.png", path: "/t/a.png" }] }],
  ])("%s", (_, attachments, prefs, expected) => {
    expect(homeStartRequest({ folder: "/repo", prompt: "go", attachments, prefs })).toEqual({ prompt: "go", sent: "go", folder: "/repo", ...expected });
  });
});
