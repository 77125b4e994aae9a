// @vitest-environment jsdom
// How much of the board a busy agent draws again: its lines change the card that shows it, never
// the project bar, the banner or the sessions strip.
import { act } from "react";
import { beforeAll, describe, expect, vi } from "vitest";
import { PageRoot } from "../shell/PageRoot.jsx";
import { UI_MODE_KEY } from "../shell/uiMode.js";
import { commandRoad, it, pageForEachTest, settle, SIGNED_IN } from "../testing/kit.jsx";
import { ONBOARDED_KEY } from "./classicView.js";

const drawn = vi.hoisted(() => ({ banner: 0 }));
vi.mock("../project/ProjectBanner.jsx", () => ({
  ProjectBanner: () => {
    drawn.banner++;
    return <div className="pbanner-stub" />;
  },
}));

const LIVE = (id, prompt) => ({
  task_id: id, prompt, cwd: "/w/app", workspace: "/w/app", branch: "", isolation: "shared", perm: "auto", next_seq: 0, touched: [], started_at: null,
});
const page = pageForEachTest();

beforeAll(async () => {
  await import("./ClassicShell.jsx");
}, 60_000);

describe("the board under a busy agent", () => {
  it("draws its bar and banner again only when a task's state changes, not at each line", async () => {
    localStorage.clear();
    localStorage.setItem(UI_MODE_KEY, "classic");
    localStorage.setItem(ONBOARDED_KEY, "1");
    localStorage.setItem("nestrel-ostley-last-project", "/w/app");
    commandRoad({
      credentials_status: SIGNED_IN, list_live_tasks: [LIVE("t1", "busy task"), LIVE("t2", "other task")], list_restored_tasks: [],
      task_view: { lines: [], next_seq: 0 }, list_projects: "[]", list_agent_sessions: "[]", external_sessions: "[]",
    });
    await page.render(<PageRoot />);
    await settle(80);
    expect(page.$(".cc-prompt").textContent).toBe("busy task");
    const line = (task, seq, text) => window.__ostley_dispatch("task-output", { task_id: task, line: JSON.stringify({ type: "text", text }), is_err: false, seq, rev: 0 });
    // The first line changes the tasks' state (they start working); the rest only add text.
    await act(async () => {
      line("t1", 0, "first");
      line("t2", 0, "first");
    });
    await settle(60);
    const before = drawn.banner;
    for (let i = 1; i <= 20; i++) {
      await act(async () => {
        line("t1", i, "line " + i);
        line("t2", i, "line " + i);
      });
      await settle(20);
    }
    // The log follows its lines a few times a second.
    await settle(600);
    expect(page.$(".transcript-log").textContent).toContain("line 20");
    expect(drawn.banner - before).toBe(0);
  });
});
