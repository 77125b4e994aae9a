// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { commandRoad, inShell, pageForEachTest } from "../testing/kit.jsx";
import { currentSession, HelpScreen } from "./HelpScreen.jsx";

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

  it.each([
    [[], ""],
    [[{ exitCode: 0, chat: { session: "a" } }, { exitCode: null, chat: { session: "b" } }, { exitCode: 1, chat: { session: "c" } }], "b"],
    [[{ exitCode: 0, chat: { session: "a" } }, { exitCode: 1, chat: { session: "c" } }], "c"],
  ])("takes the session of the last running task, else of the last task %#", (tasks, session) => {
    expect(currentSession(tasks)).toBe(session);
  });
});
