// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, vi } from "vitest";
import { GettingStartedGuide, NextStepHint } from "./GettingStartedGuide.jsx";
import { GUIDE_KEY, markGuideStep, setGuideDismissed } from "./guideStore.js";
import { buttonTexts, commandRoad, flush, it, pageForEachTest } from "../testing/kit.jsx";


// A back end with a stored key, `projects` saved projects and `sessions` agent sessions.
function backEnd({ key = true, projects = 0, sessions = 0 } = {}) {
  const list = (n) => JSON.stringify(Array.from({ length: n }, (_, i) => ({ id: String(i) })));
  const answers = {
    credentials_status: key ? [true, "vmr_ab", "https://g"] : [false, "", ""],
    list_projects: list(projects),
    list_agent_sessions: list(sessions),
  };
  commandRoad(answers);
  return answers;
}

describe("Getting started guide", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  const show = (element) => page.render(element);
  const buttons = () => buttonTexts(page.host);
  const marks = () => [...page.host.querySelectorAll(".guide-mark")].map((m) => m.textContent);

  it("on home shows the next step's hint and button, but never the key or merge buttons", async () => {
    backEnd({ key: true, projects: 1 });
    const onStep = vi.fn();
    await show(<GettingStartedGuide form="home" onStep={onStep} />);
    expect(page.host.querySelector(".guide-count").textContent).toBe("2 of 4");
    expect(marks()).toEqual(["✓", "✓", "3", "4", "+"]);
    expect([...page.host.querySelectorAll(".guide-hint")].map((h) => h.textContent)).toEqual([
      "Describe what you want in plain English and press ⏎.",
      "On a project page, use the GitHub chip: your own login, a private repo.",
    ]);
    await act(async () => page.button("Start a task").click());
    expect(onStep).toHaveBeenCalledWith("task");

    backEnd({ key: false });
    await act(async () => markGuideStep("github"));
    await flush();
    expect(marks()).toEqual(["1", "2", "3", "4", "✓"]);
    expect(buttons()).toEqual(["Hide"]);
  });

  it("on home hides when dismissed, and when all four steps are done", async () => {
    backEnd({ key: true, projects: 1, sessions: 1 });
    await show(<GettingStartedGuide form="home" onStep={() => {}} />);
    await act(async () => page.button("Hide").click());
    await flush();
    expect(page.host.querySelector(".guide-card")).toBeNull();
    expect(JSON.parse(localStorage.getItem(GUIDE_KEY)).dismissed).toBe(true);

    await act(async () => setGuideDismissed(false));
    await flush();
    expect(page.host.querySelector(".guide-card")).not.toBeNull();
    await act(async () => markGuideStep("merge"));
    await flush();
    expect(page.host.querySelector(".guide-card")).toBeNull();
  });

  it("as a drawer acts and closes; Escape and the scrim close it; a dismissed guide can go back on home", async () => {
    backEnd({ key: false });
    setGuideDismissed(true);
    const onStep = vi.fn();
    const onClose = vi.fn();
    const onShowHome = vi.fn();
    await show(<GettingStartedGuide form="drawer" onStep={onStep} onClose={onClose} onShowHome={onShowHome} />);
    expect(page.host.querySelector("[role=dialog]").getAttribute("aria-label")).toBe("Getting started");
    expect(page.host.textContent).toContain("Four steps from your key to your first merged change.");
    await act(async () => page.button("Open Settings").click());
    expect([onStep.mock.calls, onClose.mock.calls.length]).toEqual([[["key"]], 1]);
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    await act(async () => page.host.querySelector(".guide-scrim").click());
    await act(async () => page.host.querySelector("[role=dialog]").click());
    expect(onClose).toHaveBeenCalledTimes(3);
    await act(async () => page.button("Show on home").click());
    expect(onShowHome).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(GUIDE_KEY)).dismissed).toBe(false);
  });

  it("inline offers every step's button and says when all is done", async () => {
    backEnd({ key: true, projects: 1, sessions: 2 });
    await show(<GettingStartedGuide form="inline" onStep={() => {}} />);
    expect(page.host.querySelector("section").getAttribute("aria-label")).toBe("Getting started checklist");
    expect(buttons()).toEqual(["Go to Tasks"]);
    await act(async () => markGuideStep("merge"));
    await flush();
    expect(page.host.textContent).toContain("You're all set — every step is done.");
  });

  it("names the next step in one line, and nothing once complete", async () => {
    backEnd({ key: true });
    await show(<NextStepHint />);
    expect(page.host.textContent).toBe("Next step: Open or create a project — Pick a folder, create a new repo, or clone from GitHub.");
    backEnd({ key: true, projects: 1, sessions: 1 });
    await act(async () => markGuideStep("merge"));
    await flush();
    expect(page.host.textContent).toBe("");
  });
});
