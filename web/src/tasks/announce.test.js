import { describe, expect, it } from "vitest";
import { Announcer, announceTitle } from "./announce.js";
import { newChat } from "./chat.js";

const running = (id, prompt = "Task " + id) => ({ id, prompt, exitCode: null, chat: { ...newChat(prompt), idle: false } });
const approval = (id) => ({ ...running(id), chat: { ...newChat("x"), idle: false, pendingPerm: { id: 1, tool: "bash", input: { command: "rm -rf build" } } } });
const decision = (id) => ({ ...running(id), chat: { ...newChat("x"), idle: false, decisions: [{ id: "d", question: "Which one?", header: "Pick", options: [] }] } });
const finished = (id) => ({ ...running(id), exitCode: 0, chat: { ...newChat("x"), idle: true } });
const loading = (id) => ({ ...running(id), shell: { held: [] } });

/** An announcer on a hand-driven clock: `at(ms)` moves time and fires what is due. */
function rig() {
  let now = 0;
  let timers = [];
  const spoken = [];
  const a = new Announcer({
    onFlush: (channel, text) => spoken.push([channel, text]),
    now: () => now,
    setTimer: (fn, ms) => { const t = { fn, due: now + ms }; timers.push(t); return t; },
    clearTimer: (t) => (timers = timers.filter((x) => x !== t)),
  });
  const at = (ms) => {
    now = ms;
    for (const t of timers.filter((x) => x.due <= now)) {
      timers = timers.filter((x) => x !== t);
      t.fn();
    }
  };
  return { a, spoken, at };
}

describe("task announcements", () => {
  it("says nothing on the first pass, then announces a change", () => {
    const { a, spoken, at } = rig();
    a.pass([approval("a"), approval("b"), approval("c")]);
    at(2000);
    expect(spoken).toEqual([]);
    a.pass([finished("a"), approval("b"), approval("c")]);
    at(2000);
    expect(spoken).toEqual([["polite", "Task a: finished"]]);
  });

  it("announces a new task that needs approval at once, and not a new one already finished", () => {
    const { a, spoken, at } = rig();
    a.pass([]);
    a.pass([approval("a"), finished("b")]);
    at(0);
    expect(spoken).toEqual([["assertive", "Task a: needs approval — run: rm -rf build"]]);
  });

  it("joins two tasks finishing together into one polite sentence", () => {
    const { a, spoken, at } = rig();
    a.pass([running("a", "Alpha"), running("b", "Beta")]);
    a.pass([finished("a"), running("b", "Beta")]);
    a.pass([{ ...finished("a"), prompt: "Alpha" }, { ...finished("b"), prompt: "Beta" }]);
    at(0);
    expect(spoken).toEqual([["polite", "Task a: finished. Beta: finished"]]);
  });

  it("speaks each channel once when a task asks a decision and runs again within 1.5 seconds", () => {
    const { a, spoken, at } = rig();
    a.pass([running("a")]);
    a.pass([decision("a")]);
    at(0);
    a.pass([running("a")]);
    at(100);
    expect(spoken).toEqual([["assertive", "Task a: needs a decision — Which one?"], ["polite", "Task a: running"]]);
    a.pass([decision("a")]);
    at(1000);
    expect(spoken).toHaveLength(2);
    at(1500);
    expect(spoken.at(-1)).toEqual(["assertive", "Task a: needs a decision — Which one?"]);
  });

  it("keeps loading tasks silent, also as they turn real, and says running when a known task loads again", () => {
    const { a, spoken, at } = rig();
    a.pass([loading("a")]);
    a.pass([loading("a")]);
    a.pass([finished("a")]);
    at(5000);
    expect(spoken).toEqual([]);
    a.pass([loading("a")]);
    at(10000);
    expect(spoken).toEqual([["polite", "Task a: running"]]);
  });

  it("cuts a long prompt to 59 characters and an ellipsis", () => {
    expect(announceTitle({ prompt: "x".repeat(80) })).toBe("x".repeat(59) + "…");
    expect(announceTitle({ prompt: "  two\n lines " })).toBe("two lines");
    expect(announceTitle({ prompt: "" })).toBe("task");
  });
});
