// @vitest-environment jsdom
import { act } from "react";
import { beforeAll, beforeEach, describe, expect } from "vitest";
import { loadScreens } from "../shell/screens.jsx";
import { PageRoot } from "../shell/PageRoot.jsx";
import { setUiMode, UI_MODE_KEY } from "../shell/uiMode.js";
import { buttonTexts, commandRoad, it, pageForEachTest, settle, SIGNED_IN } from "../testing/kit.jsx";
import { ONBOARDED_KEY } from "./classicView.js";

const DAY = 86_400_000;
const LIVE = (id, prompt, extra = {}) => ({
  task_id: id, prompt, cwd: "/w/app", workspace: "/w/app/.nestrel/worktrees/" + id, branch: "nestrel/" + id,
  isolation: "worktree", perm: "auto", next_seq: 0, touched: [], started_at: null, ...extra,
});
const DIFF = "diff --git a/greeting.txt b/greeting.txt\nnew file mode 100644\n--- /dev/null\n+++ b/greeting.txt\n@@ -0,0 +1 @@\n+hi\n";

const page = pageForEachTest();
let road;

function backEnd(table = {}) {
  road = commandRoad({
    credentials_status: SIGNED_IN, list_live_tasks: [], list_restored_tasks: [], task_view: { lines: [], next_seq: 0 },
    list_projects: "[]", list_agent_sessions: "[]", external_sessions: "[]", history_list: [], save_project: (a) => a.project,
    ...table,
  });
  return road;
}
const text = () => page.host.textContent;
const navItem = (label) => [...page.host.querySelectorAll(".classic-nav-item")].find((b) => b.textContent.endsWith(label));
const click = async (el) => {
  await act(async () => el.click());
  await settle(40);
};
const type = async (el, value) => {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set;
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle(20);
};
async function mountClassic(table) {
  backEnd(table);
  await page.render(<PageRoot />);
  await settle(60);
}

// The layouts' code is fetched the first time each is shown; here it is fetched once, ahead.
beforeAll(async () => {
  await Promise.all([import("./ClassicShell.jsx"), import("./ClassicSessionsList.jsx"), import("./ClassicSettings.jsx"), loadScreens()]);
}, 60_000);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(UI_MODE_KEY, "classic");
  localStorage.setItem(ONBOARDED_KEY, "1");
  window.location.hash = "";
});

describe("the classic shell", () => {
  it("shows the sign-in screen without a skip link when no key is stored", async () => {
    await mountClassic({ credentials_status: [false, "", ""] });
    expect(page.$(".classic-shell")).toBeNull();
    expect(text()).not.toMatch(/skip/i);
    expect(page.host.querySelector("input, button")).not.toBeNull();
  });

  it("has its navigation in order, with the gateway and the key's prefix at its foot", async () => {
    await mountClassic();
    expect([...page.host.querySelectorAll(".classic-nav-items .classic-nav-item")].map((b) => b.textContent))
      .toEqual(["▤Tasks", "⟳Sessions", "◈Knowledge", "❯Reviews", "⚖Council", "⇄Routing", "⚙Settings"]);
    expect(page.$(".classic-nav-item.on").textContent).toBe("▤Tasks");
    expect(page.$(".classic-nav-foot").textContent).toBe(SIGNED_IN[2] + SIGNED_IN[1]);
    expect(page.$(".classic-title").textContent).toBe("Tasks");
  });

  it.each([["the scrim", ".welcome-scrim"], ["Start building", ".welcome-go"]])("welcomes a new user once: closed by %s, it stays closed at the next start", async (_, close) => {
    localStorage.removeItem(ONBOARDED_KEY);
    await mountClassic();
    expect(page.$(".welcome-card h2").textContent).toBe("Welcome to Ostley");
    expect(page.$$(".welcome-concept")).toHaveLength(6);
    await click(page.$(close));
    expect(page.$(".welcome-card")).toBeNull();
    expect(localStorage.getItem(ONBOARDED_KEY)).toBe("1");
    // The next start: a new root, a new classic shell.
    await page.render(<PageRoot key="next start" />);
    await settle(60);
    expect(page.$(".classic-shell")).not.toBeNull();
    expect(page.$(".welcome-card")).toBeNull();
  });

  it("goes back to the current layout from its own settings, and is never shown in a task window", async () => {
    await mountClassic();
    await click(navItem("Settings"));
    const box = [...page.host.querySelectorAll("label")].find((l) => l.textContent === "Use classic layout").querySelector("input");
    expect(box.checked).toBe(true);
    await click(box);
    expect(localStorage.getItem(UI_MODE_KEY)).toBe("v2");
    expect(page.$(".classic-shell")).toBeNull();
    expect(page.$(".v2-shell")).not.toBeNull();

    window.__ostley_window = { label: "task-t1" };
    try {
      localStorage.setItem(UI_MODE_KEY, "classic");
      backEnd({ list_live_tasks: [LIVE("t1", "add a greeting")] });
      await page.render(<PageRoot key="task window" />);
      await settle(60);
      expect(page.$(".classic-shell")).toBeNull();
      expect(page.$(".v2-shell.task-window")).not.toBeNull();
    } finally {
      delete window.__ostley_window;
    }
  });
});

describe("the switch between the layouts", () => {
  it("keeps the tasks, the chosen pane and the board's focused task and tab", async () => {
    // Once the test says so, reading the key never answers.
    let hang = false;
    const credentials = () => (hang ? new Promise(() => {}) : SIGNED_IN);
    await mountClassic({ list_live_tasks: [LIVE("t1", "first task"), LIVE("t2", "second task")], task_diff: DIFF, credentials_status: credentials });
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    const second = [...page.host.querySelectorAll(".cb-session")].find((b) => b.textContent.includes("second task"));
    await click(second);
    await click(page.button("Diff"));
    expect(page.$(".cc-prompt").textContent).toBe("second task");
    expect(page.$(".cd-head").textContent).toContain("greeting.txt");

    // Another pane and back: the board was only hidden.
    await click(navItem("Sessions"));
    expect(page.$(".classic-pane:not([hidden]) .classic-sessions")).not.toBeNull();
    await click(navItem("Tasks"));
    expect(page.$(".cc-tab.on").textContent).toBe("Diff");

    await act(async () => setUiMode("v2"));
    await settle(80);
    expect(page.$(".classic-shell")).toBeNull();
    expect(page.$(".v2-shell").textContent).toContain("second task");

    // Back again: the frame is drawn at once from the window's last answer about the key, not after
    // a keychain wait.
    hang = true;
    await act(async () => setUiMode("classic"));
    expect(page.$(".keychain-wait")).toBeNull();
    expect(page.$(".classic-nav")).not.toBeNull();
    await settle(80);
    expect(page.$(".classic-nav-item.on").textContent).toBe("▤Tasks");
    expect(page.$(".cc-prompt").textContent).toBe("second task");
    expect(page.$(".cb-session.on").textContent).toContain("second task");
    // The engine is the same: no second load of the task list.
    expect(road.names().filter((n) => n === "list_live_tasks")).toHaveLength(1);
  });
});

describe("the task board", () => {
  it("shows the landing alone while the folder has no live task, and starts a task with the bare prompt when orientation is off", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    await mountClassic({ run_task: { workspace: "/w/app/.nestrel/worktrees/x", branch: "nestrel/x", isolation: "worktree", perm: "auto" }, repo_state: { readiness: "ready" } });
    expect(page.$(".cb-hero-title").textContent).toBe("What are you working on right now?");
    expect(buttonTexts(page.host)).not.toContain("＋ New session");
    expect(page.$(".cb-view")).toBeNull();
    expect(page.$(".cb-chip").textContent).toBe("vemra> /w/app");

    await click(page.button("⊘ Fix a bug"));
    const field = page.$(".cb-prompt textarea");
    expect(field.value).toBe("Fix the bug where ");
    await type(field, "Fix the bug where the title is empty");
    await click(page.button("Run ⏎"));
    await settle(80);
    const spec = road.sent("run_task")[0].spec;
    expect([spec.prompt, spec.cwd, spec.isolation, spec.permMode]).toEqual(["Fix the bug where the title is empty", "/w/app", "worktree", "auto"]);
    expect(page.$(".cc-prompt").textContent).toBe("Fix the bug where the title is empty");
    expect(page.$(".cb-session.on")).not.toBeNull();
    expect(road.sent("save_project").map((a) => a.project.local_path)).toContain("/w/app");
  });

  it("offers Clone and hides Setup for a repository address, and hides the recent projects once anything is typed", async () => {
    await mountClassic({ list_projects: JSON.stringify([{ id: "p", name: "app", local_path: "/w/app" }]) });
    expect(page.$(".cb-recent").textContent).toContain("Recent projects");
    const field = page.$(".cb-folder-input");
    await type(field, "https://github.com/u/app");
    expect(page.button("Clone")).toBeDefined();
    expect(page.button("⚙ Setup")).toBeUndefined();
    expect(text()).not.toContain("Recent projects");
    // A path typed in the field stays a field, with "done" to finish, rather than folding into the chip.
    await type(field, "/w/app");
    expect(page.button("Clone")).toBeUndefined();
    expect(page.$(".cb-folder-input")).toBe(field);
    await click(page.button("done"));
    expect(page.$(".cb-chip").textContent).toBe("vemra> /w/app");
    expect(page.button("⚙ Setup")).toBeDefined();
  });

  it("reports a failed clone in a message box, and opens the folder an existing clone names", async () => {
    let answer = () => { throw "the network is down"; };
    await mountClassic({ clone_repo: (a) => answer(a) });
    await type(page.$(".cb-folder-input"), "https://github.com/u/app");
    await click(page.button("Clone"));
    expect(page.$(".cb-message").textContent).toContain("Clone failed: the network is down");
    await click(page.button("OK"));
    answer = () => { throw "EXISTS:/w/app:a folder already exists at /w/app"; };
    await click(page.button("Clone"));
    expect(page.$(".cb-chip").textContent).toBe("vemra> /w/app");
    expect(road.sent("save_project").at(-1).project.repo_url).toBe("https://github.com/u/app");
  });

  it("focuses the first remaining task when the focused one goes", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    await mountClassic({ list_live_tasks: [LIVE("t1", "first task"), LIVE("t2", "second task")] });
    await click([...page.host.querySelectorAll(".cb-session")].find((b) => b.textContent.includes("second task")));
    expect(page.$(".cc-prompt").textContent).toBe("second task");
    await act(async () => window.__ostley_dispatch("task-removed", { task_id: "t2" }));
    await settle(80);
    expect(page.$(".cc-prompt").textContent).toBe("first task");
    expect(page.$$(".cb-session")).toHaveLength(1);
  });

  it("switches to the tiles and back, keeping the view in the folder's own key", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    await mountClassic({ list_live_tasks: [LIVE("t1", "first task"), LIVE("t2", "second task")] });
    await click(page.button("▦ Tiles"));
    expect(page.$$(".tiles .tile")).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem("nestrel-ostley-tiles:/w/app")).view).toBe("tiles");
    await click(page.$(".tile[data-id='t2']"));
    expect(page.$(".cc-prompt").textContent).toBe("second task");
    expect(JSON.parse(localStorage.getItem("nestrel-ostley-tiles:/w/app")).view).toBe("list");
  });
});

describe("the task card", () => {
  it("answers an approval inline, ends a running session, and reads the Diff tab only while it is shown", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    const saved = [{ type: "ready", session: "s1" }, { type: "permission", toolName: "bash", input: { command: "ls" } }].map((l) => JSON.stringify(l));
    await mountClassic({
      list_live_tasks: [LIVE("t1", "add a greeting", { next_seq: 2 })], task_view: { lines: saved, seqs: [0, 1], next_seq: 2 },
      task_command: "sent", stop_task: null, task_diff: DIFF,
    });
    expect([...page.host.querySelectorAll(".cc-tab")].map((t) => t.textContent)).toEqual(["Chat", "Diff", "Validation"]);
    expect(page.$(".cc-branch").textContent).toBe("⎇ nestrel/t1");
    expect(road.names()).not.toContain("task_diff");
    await click(page.button("Allow once"));
    expect(road.sent("task_command")[0].req.action).toMatchObject({ kind: "approve", answer: "allow" });

    await click(page.button("Diff"));
    await settle(60);
    expect(road.sent("task_diff")[0]).toEqual({ cwd: "/w/app/.nestrel/worktrees/t1", touched: [] });
    expect(page.$(".cd-head").textContent).toBe("greeting.txt +1 −0");
    expect([...page.host.querySelectorAll(".cd-line")].map((l) => l.className.replace("cd-line ", ""))).toEqual(["meta", "ctx", "meta", "meta", "hunk", "add"]);

    await click(page.button("End session"));
    expect(road.names().some((n) => n === "task_command" || n === "stop_task")).toBe(true);
  });

  it("says when the working tree has no changes, and shows the checks in the Validation tab", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    await mountClassic({ list_live_tasks: [LIVE("t1", "add a greeting")], task_diff: "" });
    await click(page.button("Diff"));
    await settle(60);
    expect(text()).toContain("No changes in the working tree.");
    await click(page.button("Validation"));
    expect(page.$(".tab-checks")).not.toBeNull();
  });

  it("collapses the preview to a strip and opens it again", async () => {
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    await mountClassic({ list_live_tasks: [LIVE("t1", "add a greeting")] });
    expect(page.$(".cc-preview .preview-pane")).not.toBeNull();
    await click(page.$(".cc-preview-head button"));
    expect(page.$(".cc-preview")).toBeNull();
    await click(page.button("⟨ Preview"));
    expect(page.$(".cc-preview")).not.toBeNull();
  });
});

describe("the classic sessions list", () => {
  const now = Date.now();
  const SESSIONS = [
    { id: "a", summary: "Fix the login", title: "", cwd: "/home/u/app", project: "/home/u/app", model: "m1", messages: 4, cost: 0.5, status: "done", updated: now },
    { id: "b", summary: "", title: "Add tests", cwd: "/home/u/app", model: "", messages: 2, cost: null, status: "", updated: now - DAY },
    { id: "c", title: "probe", cwd: "/tmp/probe", model: "m1", messages: 1, updated: now },
    { id: "d", title: "bench", cwd: "/tmp/bench", model: "m1", messages: 1, updated: now - 2 * DAY },
  ];

  async function openSessions(table) {
    await mountClassic({ list_agent_sessions: JSON.stringify(SESSIONS), ...table });
    await click(navItem("Sessions"));
    await settle(60);
  }

  it("groups the sessions by day and hides the throwaway runs until asked", async () => {
    await openSessions();
    expect([...page.host.querySelectorAll(".sess-day-head")].map((h) => h.textContent)).toEqual(["Today 1 session", "Yesterday 1 session"]);
    expect(page.$(".sess-count").textContent).toBe("2 of 4");
    expect(page.$(".sess-row").getAttribute("aria-label")).toBe("Open session: Fix the login");
    expect(page.$$(".sess-row")[1].textContent).toContain("unknown model");
    expect(page.$$(".sess-status")[1].className).toBe("sess-status unknown");
    await click(page.button("Show 2 throwaway"));
    expect(page.$(".sess-count").textContent).toBe("4 of 4");
    expect(page.button("Hide throwaway")).toBeDefined();
  });

  it("clears every throwaway session even while a filter is typed, after asking", async () => {
    await openSessions({ delete_agent_sessions: null });
    await type(page.$(".sess-filter"), "nothing like this");
    expect(text()).toContain("No sessions match “nothing like this”.");
    await click(page.button("Clear 2"));
    expect(document.querySelector("#confirm-title").textContent).toBe("Move 2 throwaway sessions to the Trash?");
    await click([...document.querySelectorAll("button")].find((b) => b.textContent === "Move to Trash"));
    expect(road.sent("delete_agent_sessions")).toEqual([{ ids: ["c", "d"] }]);
    expect(road.names().filter((n) => n === "list_agent_sessions").length).toBeGreaterThanOrEqual(2);
  });

  it("shows only the error of a failed read or clear", async () => {
    await openSessions({ list_agent_sessions: () => { throw "the sessions folder is unreadable"; } });
    expect(page.$(".classic-sessions").textContent).toBe("the sessions folder is unreadable");
  });

  it("hands a session to the board, which resumes it in its folder", async () => {
    await openSessions({ agent_session_transcript: "[]", run_task: {}, repo_state: { readiness: "ready" } });
    await click(page.$(".sess-row"));
    await settle(120);
    expect(page.$(".classic-nav-item.on").textContent).toBe("▤Tasks");
    expect(road.sent("run_task")[0].spec.resumeId).toBe("a");
    expect(page.$(".cb-chip").textContent).toMatch(/^vemra> .*u\/app$/);
  });
});
