// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { commandRoad, inShell, it, pageForEachTest } from "../testing/kit.jsx";
import { currentSession } from "../tasks/taskStream.js";
import { HelpScreen } from "./HelpScreen.jsx";

describe("the Help page", () => {
  const page = pageForEachTest();

  it("lists the concepts, support without a session and every shortcut with its default key", async () => {
    commandRoad({});
    const went = [];
    await page.render(inShell(<HelpScreen />, { route: { name: "help" }, go: (r) => went.push(r), newTask: () => went.push("new task"), prefs: {}, project: { active: "" } }));
    expect(page.host.querySelector("h1").textContent).toBe("Help");
    expect([...page.host.querySelectorAll(".help-section")].map((s) => s.id))
      .toEqual(["getting-started", "what-is-nestrel", "support", "whats-new", "shortcuts"]);
    expect([...page.host.querySelectorAll(".help-concept h3")].map((h) => h.textContent)).toHaveLength(6);
    const support = page.host.querySelector("#support").textContent;
    expect(support).toContain("There is no session yet. Start a task, then copy its id here or from the task header.");
    expect(page.button("Copy current session id").disabled).toBe(true);
    expect(page.host.querySelector(".help-shortcut").textContent).toBe("Ctrl+NNew task in the current project");
  });

  const A = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
  const B = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const C = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
  it.each([
    ["no tasks", [], null],
    ["a running task among ended ones", [{ exitCode: 0, chat: { session: A } }, { exitCode: null, chat: { session: B } }, { exitCode: 1, chat: { session: C } }], B],
    ["ended tasks only", [{ exitCode: 0, chat: { session: A } }, { exitCode: 1, chat: { session: C } }], C],
    ["a running task whose agent has not said its session yet", [{ exitCode: 0, chat: { session: A } }, { exitCode: null, chat: {} }], A],
    ["a session that is no id of the agent's", [{ exitCode: 0, chat: { session: A } }, { exitCode: null, session: "stand-in-42", chat: {} }], A],
  ])("takes the session of the last running task that has one, else of the last: %s", (_, tasks, session) => {
    expect(currentSession(tasks)).toBe(session);
  });
});
