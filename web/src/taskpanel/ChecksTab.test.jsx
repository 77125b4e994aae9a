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

const WORKSPACE = "/repo/.nestrel/worktrees/c1";
const ENDED = {
  task_id: "c1", prompt: "add a greeting", cwd: "/repo", workspace: WORKSPACE, branch: "nestrel/c1",
  isolation: "worktree", perm: "manual", status: "done", exit_code: 0, revision: 4, touched: [], session: "ses-1",
};
const SAVED = [
  { type: "ready", session: "ses-1" },
  { type: "tool", id: "w", name: "write_file", input: { path: "greeting.txt", content: "hello\n" } },
  { type: "tool_result", id: "w", name: "write_file", ok: true },
  { type: "tool", id: "b", name: "bash", input: { command: "npm test" } },
  { type: "tool_result", id: "b", name: "bash", ok: true, tail: "Tests  3 passed" },
  { type: "turn_done", complete: true, text: "Added the greeting. All tests pass and the build is green." },
];
const GATES = JSON.stringify({ gates: [{ id: "lint", kind: "command", command: "npm run lint", blocking: true }] });

// Each test has a task of its own: the window's checks store outlives a test.
async function mount(table, id = "c1") {
  road = commandRoad({
    list_live_tasks: [], list_restored_tasks: [{ ...ENDED, task_id: id }], task_merge_info: null,
    task_view: { lines: SAVED.map((l) => JSON.stringify(l)), next_seq: SAVED.length },
    task_diff: "", hygiene_free_space: null, read_gates_config: GATES, detect_web: null,
    ...table,
  });
  await act(async () => view.root.render(inShell(<TaskPage id={id} tab="checks" />, { go: vi.fn(), prefs: {}, project: { nameOf: () => "repo" } })));
  await settle(150);
}

describe("the Checks tab", () => {
  // The file's first drawing of the whole task page, with two passes of the checks, is work, not
  // waiting: a little over one second alone, five and a half in the whole suite at load 50 to 60,
  // past the usual limit of five.
  it("runs the checks once the change is done, asks before the gates file's commands run, then runs them", async () => {
    let confirmed = false;
    await mount({
      run_tests: { detected: true, cmd: "npm test", output: "FAIL greets\nTests  1 failed | 2 passed", passed: false },
      gates_confirmation: () => ({ text: GATES, sha256: "abc", commands: ["npm run lint"], confirmed }),
      confirm_gates: () => {
        confirmed = true;
        return null;
      },
      run_functional: () => {
        if (!confirmed) throw "E_GATES_UNCONFIRMED: The commands in this project's .nestrel/gates.json have not been confirmed yet. Look them over and confirm them before they run.";
        return [0, "lint clean"];
      },
    });
    expect(sent("run_tests")).toEqual([{ cwd: WORKSPACE }]);
    expect($(".ck-sentence").textContent).toBe("Not done — a check failed");
    expect($(".ck-bar").className).toBe("ck-bar bad");
    const rows = () => $$(".ck-row").map((r) => r.querySelector(".ck-title").textContent + " " + r.className);
    expect(rows()).toEqual(["Test suite E-TEST-SUITE ck-row is-fail", "End-to-end flow E-END-TO-END-FLOW ck-row is-empty",
      "Screenshots E-SCREENSHOTS ck-row is-empty", "lint E-LINT ck-row is-empty"]);
    expect($$(".ck-row .ck-meta")[2].textContent).toBe("No web app detected — give the serve command and URL below to capture it");
    expect($(".ck-serve").open).toBe(true);
    expect($(".ck-row.is-fail .ck-meta").textContent).toMatch(/^\$ npm test {2}· {2}exit 1 {2}· {2}2 passed · 1 failed {2}· {2}\d+s ago$/);
    expect(button("Retry").getAttribute("aria-label")).toBe("Retry Test suite");
    expect($(".ck-row.is-empty .ck-reason").textContent).toBe("The commands in this project's .nestrel/gates.json have not been confirmed yet. Look them over and confirm them before they run.");
    expect($(".ck-agent-run").textContent).toBe("✓ $ npm test 3 passed · by the agent");
    expect($(".ck-claim").textContent).toContain("tests: contradicted");
    expect($(".ck-claim").textContent).toContain("build / lint: unverified");
    expect($$(".ck-confirm-list li").map((l) => l.textContent)).toEqual(["$ npm run lint"]);

    await act(async () => button("Confirm and run").click());
    await settle(150);
    expect(sent("confirm_gates")).toEqual([{ cwd: WORKSPACE, sha256: "abc" }]);
    expect(sent("run_functional").at(-1)).toEqual({ cwd: WORKSPACE, command: "npm run lint" });
    expect(rows()[3]).toBe("lint E-LINT ck-row is-pass");
    expect($$(".ck-row .ck-meta")[3].textContent).toMatch(/^\$ npm run lint {2}· {2}exit 0 {2}· {2}\d+s ago$/);
    expect($(".ck-confirm")).toBeNull();
  }, 20_000);

  it("says so when no check applies, and asks for the command of the end-to-end flow", async () => {
    await mount({ read_gates_config: JSON.stringify({ gates: [{ id: "tests", enabled: false }] }), gates_confirmation: null }, "c2");
    expect($(".ck-sentence").textContent).toBe("Unverified — no check applies to this project yet (add a test command or serve settings below)");
    expect(sent("run_tests")).toEqual([]);
    expect($(".ck-row .ck-title").textContent).toBe("End-to-end flow E-END-TO-END-FLOW");
    expect($(".ck-row .ck-meta").textContent).toBe("Add the command that drives the real flow (e.g. npx playwright test)");
    expect($(".ck-row .ck-run")).toBeNull();
    expect($(".ck-row input").placeholder).toBe("command that drives the real flow");
  });
});
