// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { it, pageForEachTest } from "../testing/kit.jsx";
import { TaskTiles } from "./TaskTiles.jsx";
import { readTilesPrefs } from "./tiles.js";

const page = pageForEachTest();

describe("a task's tile", () => {
  it("draws the code spans of its last lines as code, without their backticks", async () => {
    const chat = { items: [{ kind: "user", text: "set it up" }, { kind: "error", text: "The agent is missing: run `nestrelctl update`, then try again." }], idle: true };
    const task = { id: "t1", prompt: "set it up", cwd: "/p", chat, exitCode: 1 };
    await page.render(
      <OstleyProviders value={{ prefs: {}, setPrefs: () => {} }}>
        <TaskTiles tasks={[task]} prefs={readTilesPrefs(undefined)} onPrefs={() => {}} onOpen={() => {}} />
      </OstleyProviders>,
    );
    const last = [...page.host.querySelectorAll(".tail-line")].at(-1);
    expect(last.textContent).toBe("✗ The agent is missing: run nestrelctl update, then try again.");
    expect(last.querySelector("code").textContent).toBe("nestrelctl update");
  });

  it.each([
    ["no cost reported", undefined, "cost unknown"],
    ["a sliver of a cent", 0.0042, "$0.0042"],
    ["nothing spent", 0, "$0.00"],
    ["a measured cost", 1.5, "$1.50"],
  ])("shows %s as what it is", async (_, costUsd, text) => {
    const task = { id: "t1", prompt: "p", cwd: "/p", chat: { items: [], idle: true }, exitCode: 0, costUsd };
    await page.render(
      <OstleyProviders value={{ prefs: {}, setPrefs: () => {} }}>
        <TaskTiles tasks={[task]} prefs={readTilesPrefs(undefined)} onPrefs={() => {}} onOpen={() => {}} />
      </OstleyProviders>,
    );
    expect(page.host.querySelector(".tile-cost").textContent).toBe(text);
  });
});
