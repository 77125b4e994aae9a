// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { TaskPage } from "../task/TaskPage.jsx";
import { commandRoad, inShell, it, settle as wait, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
const { $, $$, button } = view;
let road;
const sent = (name) => road.sent(name);
const settle = (ms = 80) => wait(ms);

const ENDED = {
  task_id: "t1", prompt: "add a greeting", cwd: "/repo", workspace: "/repo/.nestrel/worktrees/t1", branch: "nestrel/t1",
  isolation: "worktree", perm: "manual", status: "done", exit_code: 0, revision: 4, touched: [], session: "ses-1",
};
const PHASES = ["understand", "spec", "plan", "build", "verify", "ship"].map((id) => ({ id, title: id[0].toUpperCase() + id.slice(1) }));
const PROGRESS = {
  type: "progress", plan_id: "p", title: "Add greeting", version: 2, pct: 50, done: 1, total: 2, left: 1, phase: "build", phase_title: "Build",
  phases: PHASES.map((p) => ({ ...p, done: p.id === "understand" ? 1 : 0, total: p.id === "understand" || p.id === "build" ? 1 : 0, state: p.id === "understand" ? "done" : p.id === "build" ? "active" : "empty" })),
  claimed: 0, stale: 0, descoped: 0, grew: 0,
  items: [{ id: "P-001", title: "Read the code", phase: "understand", state: "done" }, { id: "P-002", title: "Write greeting.txt", phase: "build", state: "in_progress" }],
};
const SAVED = [
  { type: "ready", session: "ses-1" },
  PROGRESS,
  { type: "tool", id: "w", name: "write_file", input: { path: "greeting.txt", content: "hello\n" } },
  { type: "tool_result", id: "w", name: "write_file", ok: true },
  { type: "turn_done", complete: true, text: "Wrote it." },
];
const DIFF = "diff --git a/greeting.txt b/greeting.txt\nnew file mode 100644\n--- /dev/null\n+++ b/greeting.txt\n@@ -0,0 +1 @@\n+hello\n"
  + "diff --git a/README.md b/README.md\n--- a/README.md\n+++ b/README.md\n@@ -1 +1,2 @@\n # hi\n+by hand\n";
const HANDOFF = {
  session: "ses-1",
  handoff: {
    handoff_id: "ho-1234", schema: "HandoffArtifact/1", redaction: "ok", change_id: "chg-9", depth: "standard", risk_tier: "low",
    sections: [{ id: "HS01", name: "What changed", prose: "Added a file.", claims: [{ text: "greeting.txt exists", label: "EVIDENCE", ref: "greeting.txt:1" }], more: 0 },
      { id: "HS03", name: "Delta", claims: [], more: 0 }],
    folded_sections: 1, overlay: { nodes: [{ id: "n1", name: "greeting.txt", change: "added", node_type: "file" }], edges: [], truncated: false },
  },
  reviewed: null,
  explain: null,
};

function shell(table) {
  road = commandRoad(table);
}

async function mount(table, tab) {
  shell({
    list_live_tasks: [], list_restored_tasks: [ENDED], task_merge_info: null,
    task_view: { lines: SAVED.map((l) => JSON.stringify(l)), next_seq: SAVED.length },
    task_diff: DIFF, task_handoff: HANDOFF, task_handoff_reviewed: null, hygiene_free_space: null, task_command: "sent",
    run_tests: { detected: true, cmd: "npm test", output: "Tests  1 passed", passed: true }, ...table,
  });
  const context = { go: vi.fn(), prefs: {}, project: { nameOf: () => "repo" } };
  await act(async () => view.root.render(inShell(<TaskPage id="t1" tab={tab} />, context)));
  await settle();
  return context;
}

describe("the task page's side panel", () => {
  it("opens an ended task on Preview with the panel closed, and a tab click opens the panel there", async () => {
    await mount({});
    expect($(".side-panel").className).toContain("closed");
    expect($("#tv-tab-preview").getAttribute("aria-selected")).toBe("true");
    expect($$("[role=tabpanel]").filter((p) => !p.hidden)).toHaveLength(0);

    await act(async () => $("#tv-tab-overview").click());
    expect($(".side-panel").className).toContain("open");
    expect($("#tv-panel-overview").hidden).toBe(false);
    expect($(".pb-summary").getAttribute("aria-label")).toBe("Plan Overview: 50% — 1 of 2 done, 1 left. Now: P-002 Write greeting.txt. 0 verified.");

    await act(async () => $("#tv-tab-overview").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    expect($("#tv-tab-explore").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe($("#tv-tab-explore"));

    await act(async () => $(".sp-hide").click());
    expect($(".side-panel").className).toContain("closed");
  });

  it("opens the tab a board piece belongs to", async () => {
    await mount({}, "overview");
    await act(async () => $$(".pb-piece").find((p) => p.getAttribute("aria-label").startsWith("P-002")).click());
    expect($("#tv-tab-changes").getAttribute("aria-selected")).toBe("true");
  });

  it("joins the agent's files with the diff, the file changed by hand last", async () => {
    await mount({}, "changes");
    await settle(400);
    expect(sent("task_diff")).toEqual([{ cwd: "/repo/.nestrel/worktrees/t1", touched: ["greeting.txt"] }]);
    expect($$(".ch-path").map((p) => p.textContent)).toEqual(["greeting.txt", "README.md"]);
    expect($(".ch-head").textContent).toBe("2 files +2 −0");
    expect($(".ch-detail-head").textContent).toBe("greeting.txt");
    expect($$(".ch-diff .dl").map((l) => l.className)).toEqual(["dl hunk", "dl add"]);
    await act(async () => $$(".ch-row")[1].click());
    expect($(".ch-diff").getAttribute("aria-label")).toBe("Diff of README.md");
  });

  it("lists no deletion the copy's diff does not show", async () => {
    const removed = [...SAVED.slice(0, 4),
      { type: "tool", id: "b", name: "bash", input: { command: "rm -rf build" } }, { type: "tool_result", id: "b", name: "bash", ok: true, tail: "" },
      SAVED[4]];
    await mount({ task_view: { lines: removed.map((l) => JSON.stringify(l)), next_seq: removed.length } }, "changes");
    await settle(400);
    expect($$(".ch-path").map((p) => p.textContent)).toEqual(["greeting.txt", "README.md"]);
    expect($$(".ch-group-title").map((g) => g.textContent)).toEqual(["Created · 1", "Edited · 1"]);
    expect($(".ch-head").textContent).toBe("2 files +2 −0");
  });

  it("shows the merged result once the safe copy is gone", async () => {
    await mount({ list_restored_tasks: [{ ...ENDED, merged: { sha: "abc1234", branch: "nestrel/t1" } }], task_diff: (args) => (args.mergeSha ? DIFF : "") }, "changes");
    await settle(400);
    expect(sent("task_diff").map((a) => a.mergeSha ?? null)).toEqual([null, "abc1234"]);
    expect($(".ch-merged").textContent).toBe("Safe copy removed — showing the merged result.");
  });

  it("shows the hand-off, marks it reviewed once however many sections open, and asks about it", async () => {
    let release;
    await mount({ task_handoff_reviewed: () => new Promise((r) => (release = r)) }, "plan");
    const panel = $(".ho-panel");
    expect(panel.querySelector(".ho-meta").textContent).toBe("depth standard · risk low");
    expect(panel.textContent).toContain("+1 more sections (open the full handoff from the command line)");
    const sections = [...panel.querySelectorAll("details")];
    await act(async () => {
      for (const s of sections) {
        s.open = true;
        s.dispatchEvent(new Event("toggle"));
      }
    });
    expect(sent("task_handoff_reviewed")).toEqual([{ session: "ses-1", handoffId: "ho-1234", via: "section_opened" }]);
    await act(async () => release(null));
    expect(panel.querySelector(".ho-meta").textContent).toBe("depth standard · risk low · Reviewed");

    const input = panel.querySelector(".ho-ask-input");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "why a file?");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => button("Ask", panel).click());
    await settle();
    expect(sent("task_command").at(-1).req.action).toEqual({ kind: "reply", text: "About the change handoff chg-9: why a file?" });
    expect(sent("task_handoff_reviewed")).toHaveLength(1);

    // The whole hand-off goes out as a document in the task's folder.
    await act(async () => button("Export as doc", panel).click());
    await act(async () => document.querySelectorAll('[role=dialog] input[type="radio"]')[1].click());
    await act(async () => button("Save", document).click());
    await settle();
    const saved = sent("export_doc")[0];
    expect(saved.root).toBe(ENDED.workspace);
    expect(saved.path).toMatch(/^docs\/architecture\/change-handoff-chg-9-\d{4}-\d{2}-\d{2}\.md$/);
    expect(saved.content).toContain("Depth **standard** · risk **low** · change chg-9");
  });

  it("shows no hand-off that is not redacted", async () => {
    await mount({ task_handoff: { ...HANDOFF, handoff: { ...HANDOFF.handoff, redaction: "failed" } } }, "plan");
    expect($(".ho-panel")).toBeNull();
    expect($(".plan-build").textContent).toContain("Build plan");
  });
});
