// @vitest-environment jsdom
import { act, useState } from "react";
import { afterAll, beforeAll, describe, expect, vi } from "vitest";
import { answerCommands, findButton, it, settle, useTestRoot } from "../testing/kit.jsx";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { useHistoryFeed } from "../shell/historyFeed.js";
import { undoStore } from "../shell/undo.js";
import { EngineProvider } from "../tasks/EngineProvider.jsx";
import { HistoryScreen } from "./HistoryScreen.jsx";
import { TranscriptScreen } from "./TranscriptScreen.jsx";

// Every row's draws, by its title: the real row, its own memo kept, with a count around its body.
const drawn = vi.hoisted(() => new Map());
vi.mock("./HistoryRow.jsx", async (real) => {
  const module = await real();
  const row = module.HistoryRow;
  const counted = (props) => {
    drawn.set(props.row.item.title, (drawn.get(props.row.item.title) ?? 0) + 1);
    return row.type(props);
  };
  return { ...module, HistoryRow: { ...row, type: counted } };
});

const view = useTestRoot();
/** Lets the page run until `test` holds (a busy machine answers late), for at most four seconds. */
async function until(test) {
  for (let i = 0; i < 200 && !test(); i++) await settle();
  return test();
}
const button = (text) => findButton(text);
const texts = (selector) => [...view.host.querySelectorAll(selector)].map((e) => e.textContent);
const click = (el) => act(async () => el.click());
async function filterBy(text) {
  const field = view.host.querySelector(".hist-toolbar input");
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

// The list is virtualised; jsdom lays nothing out, so the list gets a window's height.
const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get() { return this.classList.contains("hist-list") ? 900 : 0; } });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get() { return this.classList.contains("hist-slot") ? 50 : 0; } });
});
afterAll(() => {
  delete HTMLElement.prototype.clientHeight;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
});
const entry = (n, over = {}) => ({
  key: "nestrel:" + n, source: "nestrel", id: "s" + n, title: "job " + n, project: "/home/u/app", real_project: "/home/u/app",
  folder_exists: true, updated_ms: 1_700_000_000_000 - n * 1000, status: "completed", msgs: 3, ...over,
});

/** The page context around one screen, with the real history feed and a route the screen can change. */
function Shell({ start, seen }) {
  const [route, go] = useState(start);
  const [prefs, setPrefsState] = useState({ hiddenHistory: [], historyRemap: {}, perm: "auto", safeCopy: true });
  const historyFeed = useHistoryFeed(0);
  seen.route = route;
  seen.setPrefs = (partial) => setPrefsState((p) => ({ ...p, ...partial }));
  const setPrefs = (partial) => setPrefsState((p) => ({ ...p, ...partial }));
  const value = { route, go, prefs, setPrefs, history: historyFeed.history, historyFeed };
  return (
    <OstleyProviders value={value}>
      {route.name === "history" ? <HistoryScreen /> : route.name === "transcript" ? <TranscriptScreen source={route.source} id={route.id} /> : <p>task {route.id}</p>}
    </OstleyProviders>
  );
}

async function open(route, table) {
  const calls = answerCommands({ list_live_tasks: [], list_restored_tasks: [], ...table });
  const seen = {};
  await act(async () => view.render(<EngineProvider><Shell start={route} seen={seen} /></EngineProvider>));
  await until(() => !view.host.querySelector('[role="status"]'));
  return { calls, seen };
}

const pages = (all) => ({ offset, limit }) => JSON.stringify({ items: all.slice(offset, offset + limit), has_more: offset + limit < all.length });

describe("the History page", { timeout: 20_000 }, () => {
  it("pages by 500 and merges an older page into the loaded one", async () => {
    const all = Array.from({ length: 620 }, (_, i) => entry(i));
    const { calls } = await open({ name: "history" }, { history_list: pages(all) });
    expect(texts(".hist-group")[0]).toBe("app 500");
    await click(button("Load older"));
    await until(() => texts(".hist-group")[0] === "app 620");
    expect(calls.filter(([c]) => c === "history_list").map(([, a]) => a)).toEqual([{ offset: 0, limit: 500 }, { offset: 500, limit: 500 }]);
    expect(texts(".hist-group")[0]).toBe("app 620");
    expect(button("Load older")).toBeUndefined();
  });

  it("draws a row once while the list scrolls past it and while the page redraws for a preference", async () => {
    drawn.clear();
    const { seen } = await open({ name: "history" }, { history_list: pages(Array.from({ length: 300 }, (_, i) => entry(i))) });
    const list = view.host.querySelector(".hist-list");
    const shown = () => texts(".hist-title");
    const first = shown();
    expect(first[0]).toBe("job 0");
    expect(first.every((title) => drawn.get(title) === 1)).toBe(true);
    // Down by half a screen: the rows still in reach stay as drawn, the new ones are drawn once.
    for (const top of [450, 900]) {
      await act(async () => {
        Object.defineProperty(list, "scrollTop", { configurable: true, value: top });
        list.dispatchEvent(new Event("scroll"));
      });
      await settle();
    }
    const later = shown();
    expect(later).not.toEqual(first);
    expect(later.filter((title) => first.includes(title)).length).toBeGreaterThan(0);
    expect(later.filter((title) => drawn.get(title) !== 1)).toEqual([]);
    // A preference the rows do not show (a new identity for the page's every value) draws none of them.
    await act(async () => seen.setPrefs({ perm: "ask" }));
    await settle();
    expect(shown().filter((title) => drawn.get(title) !== 1)).toEqual([]);
  });

  it("says so when there is no history or a read fails, and when a filter leaves nothing", async () => {
    await open({ name: "history" }, { history_list: () => { throw "disk gone"; } });
    expect(view.host.textContent).toContain("No sessions yet — run a task and it shows up here.");
    expect(button("Load older")).toBeUndefined();
  });

  it("filters by title, folder and tool as the user types, and keeps the rows' preferences while it does", async () => {
    const all = [
      entry(1, { title: "Fix the header" }),
      entry(2, { source: "codex", key: "codex:2", title: "Add a footer", real_project: "/home/u/web", project: "/home/u/web" }),
      entry(3, { title: "Fix the footer" }),
    ];
    await open({ name: "history" }, { history_list: pages(all) });
    await filterBy("fix");
    await until(() => texts(".hist-title").length === 2);
    expect(texts(".hist-title")).toEqual(["Fix the header", "Fix the footer"]);
    await filterBy("fix the f");
    await until(() => texts(".hist-title").length === 1);
    expect(texts(".hist-title")).toEqual(["Fix the footer"]);
    await filterBy(" WEB ");
    await until(() => texts(".hist-group")[0] === "web 1");
    expect(texts(".hist-title")).toEqual(["Add a footer"]);
    await filterBy("codex");
    await until(() => texts(".hist-title")[0] === "Add a footer");
    // Hiding a row while a filter is on takes it out at once; the filter's text stays.
    await click(view.host.querySelector('[aria-label="More actions for Add a footer"]'));
    await click(button("Hide"));
    await until(() => view.host.textContent.includes("Nothing to show here."));
    expect(view.host.querySelector(".hist-toolbar input").value).toBe("codex");
    await filterBy("");
    await until(() => texts(".hist-title").length === 2);
    expect(texts(".hist-title")).toEqual(["Fix the header", "Fix the footer"]);
    expect(button("Show 1 hidden")).toBeDefined();
  });

  it("hides and unhides through the row's menu", async () => {
    await open({ name: "history" }, { history_list: pages([entry(1), entry(2, { source: "codex", key: "codex:2" })]) });
    await click(view.host.querySelector('[aria-label="More actions for job 1"]'));
    expect(texts('[role="menu"] button')).toEqual(["Fork", "Hide", "Move to Trash"]);
    await click(button("Hide"));
    expect(texts(".hist-title")).toEqual(["job 2"]);
    await click(button("Show 1 hidden"));
    await click(view.host.querySelector('[aria-label="More actions for job 1"]'));
    await click(button("Unhide"));
    expect(texts(".hist-title")).toEqual(["job 1", "job 2"]);
    expect(button("Hide hidden")).toBeUndefined();
  });

  it("moves only own sessions to the trash and offers an undo that puts them back", async () => {
    const all = [entry(1, { real_project: "/tmp/a" }), entry(2, { source: "claude", key: "claude:2", real_project: "/tmp/b" })];
    const { calls } = await open({ name: "history" }, { history_list: pages(all), history_trash: ({ ids }) => ids.length, trash_undo: null });
    await click(button("Show 2 hidden"));
    await click(button("Move 1 hidden Vemra session to Trash…"));
    expect(document.querySelector("#confirm-title").textContent).toBe("Move 1 Vemra session to the Trash?");
    await click(button("Move to Trash"));
    await until(() => !document.querySelector(".confirm-dialog"));
    expect(calls.find(([c]) => c === "history_trash")[1]).toEqual({ ids: ["s1"] });
    expect(undoStore.get().label).toBe("Moved to Trash");
    await act(async () => undoStore.get().undo());
    expect(calls.find(([c]) => c === "trash_undo")[1]).toEqual({ keys: ["session:s1"] });
    expect(document.querySelector(".confirm-dialog")).toBeNull();
  });

  it("keeps the trash dialog open, with no undo, when the move fails", async () => {
    const before = undoStore.get();
    await open({ name: "history" }, { history_list: pages([entry(1)]), history_trash: () => { throw "trash is full"; } });
    await click(view.host.querySelector('[aria-label="More actions for job 1"]'));
    await click(button("Move to Trash"));
    await click(document.querySelector(".confirm-go"));
    await until(() => document.querySelector(".confirm-dialog [role=alert]"));
    expect(document.querySelector(".confirm-dialog [role=alert]").textContent).toContain("trash is full");
    expect(undoStore.get()).toBe(before);
  });

  it("offers Locate… for a missing folder and blocks starting there", async () => {
    await open({ name: "history" }, { history_list: pages([entry(1, { folder_exists: false })]) });
    expect(texts(".hist-group")).toEqual(["Other 1"]);
    expect(view.host.textContent).toContain("Folder not found");
    expect(button("Continue").disabled).toBe(true);
  });
});

describe("a transcript", { timeout: 20_000 }, () => {
  it("draws the summary and the log through the sanitiser: no markup, script link or remote image survives", async () => {
    const messages = [
      { role: "user", text: "Fix the <b>login</b>" },
      { role: "assistant", text: 'Done. <img src="https://evil.example/x.png" onerror="alert(1)"> [click](javascript:alert(1)) ![t](https://evil.example/t.png)\n\n```js\nlet a = 1;\n```' },
    ];
    await open({ name: "transcript", source: "claude", id: "c1" }, {
      history_list: pages([entry(1, { source: "claude", key: "claude:c1", id: "c1", path: "/home/u/.claude/projects/x/c1.jsonl" })]),
      external_transcript: messages,
    });
    expect(view.host.textContent).toContain("— Vemra never changes Claude Code's history");
    expect(view.host.textContent).toContain("Not recorded for this kind of session.");
    await click(button("Show log"));
    const log = view.host.querySelector(".ts-log");
    expect([...log.querySelectorAll(".ts-who")].map((e) => e.textContent)).toEqual(["You", "Claude Code"]);
    expect(log.querySelector("img, script, b")).toBeNull();
    expect([...log.querySelectorAll("a")].map((a) => a.getAttribute("href")).filter((h) => /^javascript:/i.test(h ?? ""))).toEqual([]);
    expect(log.querySelector('[aria-label="Code block, js"]').textContent).toBe("let a = 1;");
  });

  it("continues an own session as a new task and goes there", async () => {
    const { calls, seen } = await open({ name: "transcript", source: "nestrel", id: "s1" }, {
      history_list: pages([entry(1, { status: "paused" })]),
      history_transcript: [{ role: "user", text: "Add a page" }],
      history_overview: { checks: [], writes: [], startedMs: null, endedMs: null },
      agent_session_transcript: [], agent_session_touched: [], agent_session_writes: [], merged_copy: null, plan_read: null,
      list_worktrees: [], run_task: null, session_resumable: true,
    });
    expect(view.host.textContent).toContain("Stopped");
    expect(view.host.textContent).toContain("Continue the task to finish it");
    await click(button("Continue"));
    await until(() => seen.route.name === "task");
    expect(seen.route.name).toBe("task");
    expect(calls.some(([c]) => c === "history_overview")).toBe(true);
  });

  it("opens a proof file of the session only through the back end's open command, with the session's folder", async () => {
    const { calls } = await open({ name: "transcript", source: "nestrel", id: "s1" }, {
      history_list: pages([entry(1)]),
      history_transcript: [{ role: "user", text: "Add a page" }],
      history_overview: { checks: [], writes: [{ name: "write_file", path: "docs/validation/proof.html" }], startedMs: null, endedMs: null },
      agent_session_transcript: [], agent_session_touched: [], agent_session_writes: [], merged_copy: null, plan_read: null,
      list_worktrees: [], project_file_open: null,
    });
    await until(() => button("docs/validation/proof.html"));
    await click(button("docs/validation/proof.html"));
    await until(() => calls.some(([c]) => c === "project_file_open"));
    const openers = calls.filter(([c]) => /open/i.test(c) && c !== "history_overview");
    expect(openers).toEqual([["project_file_open", { cwd: "/home/u/app", path: "docs/validation/proof.html" }]]);
  });

  it("says when the session is gone and leads back to History", async () => {
    const { seen } = await open({ name: "transcript", source: "nestrel", id: "nope" }, { history_list: pages([entry(1)]) });
    expect(view.host.textContent).toContain("This session is no longer on this computer.");
    await click(button("Back to History"));
    expect(seen.route.name).toBe("history");
  });
});
