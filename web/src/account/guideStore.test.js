import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  GUIDE_EVENT, GUIDE_KEY, guideProgress, loadGuideFacts, markGuideStep, readGuide, setGuideDismissed,
} from "./guideStore.js";
import { memoryStorage } from "../shell/memoryStorage.js";

describe("Getting started store", () => {
  let events;
  beforeEach(() => {
    events = [];
    vi.stubGlobal("localStorage", memoryStorage());
    vi.stubGlobal("window", { dispatchEvent: (e) => events.push(e.type) });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["nothing stored", null, { dismissed: false, marks: {} }],
    ["unreadable text", "{not json", { dismissed: false, marks: {} }],
    ["a list", "[1,2]", { dismissed: false, marks: {} }],
    ["a truthy dismissal that is not true", '{"dismissed":"yes","marks":{"merge":1}}', { dismissed: false, marks: {} }],
    ["unknown marks", '{"dismissed":true,"marks":{"merge":true,"deploy":true,"github":true}}', { dismissed: true, marks: { merge: true, github: true } }],
  ])("reads %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(GUIDE_KEY, stored);
    expect(readGuide()).toEqual(expected);
  });

  it("keeps marks and the dismissal apart, and tells the window after every change", () => {
    markGuideStep("merge");
    setGuideDismissed(true);
    markGuideStep("nonsense");
    markGuideStep("github");
    expect(JSON.parse(localStorage.getItem(GUIDE_KEY))).toEqual({ dismissed: true, marks: { merge: true, github: true } });
    expect(events).toEqual([GUIDE_EVENT, GUIDE_EVENT, GUIDE_EVENT]);
  });

  it("ignores a store that cannot be written", () => {
    vi.stubGlobal("localStorage", { getItem: () => null, setItem: () => { throw new Error("quota"); } });
    expect(() => markGuideStep("merge")).not.toThrow();
    expect(events).toEqual([GUIDE_EVENT]);
  });
});

describe("Getting started progress", () => {
  const call = (answers) => (name) => {
    const answer = answers[name];
    return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
  };

  it("with a stored key, one project and no sessions is 2 of 4 with the first task next", async () => {
    const facts = await loadGuideFacts(call({
      credentials_status: [true, "vmr_ab", "https://g"],
      list_agent_sessions: "[]",
    }), () => Promise.resolve([{ id: "p" }]));
    const progress = guideProgress(facts, { dismissed: false, marks: {} });
    expect([progress.count, progress.total, progress.next.title, progress.complete]).toEqual([2, 4, "Run your first task", false]);
  });

  it("counts every failure, and anything but an exact true key flag, as not done", async () => {
    const facts = await loadGuideFacts(call({
      credentials_status: ["true", "", ""],
      list_agent_sessions: "{broken",
    }), () => Promise.reject("no store"));
    expect(facts).toEqual({ key: false, projects: 0, sessions: 0 });
    expect(guideProgress(facts, { marks: {} }).next.id).toBe("key");
  });

  it("is complete with the four steps done; the optional step never counts", () => {
    const facts = { key: true, projects: 1, sessions: 3 };
    const marked = guideProgress(facts, { marks: { merge: true } });
    expect([marked.count, marked.complete, marked.next, marked.done.github]).toEqual([4, true, null, false]);
    const githubOnly = guideProgress(facts, { marks: { github: true } });
    expect([githubOnly.count, githubOnly.next.id]).toEqual([3, "merge"]);
  });
});
