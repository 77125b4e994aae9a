// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { AUTO_FIX_RULES, autoFixHead } from "./cards/fixRequestTexts.js";
import { TranscriptEntry } from "./TranscriptEntry.jsx";
import { groupTranscript } from "./transcriptGroups.js";
import { it, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();

const tool = (name, more = {}) => ({ kind: "tool", name, ...more });
const stderr = (text) => ({ kind: "error", text, source: "stderr" });
const draw = (items, props = {}) => {
  const entries = groupTranscript(items);
  view.render(<>{entries.map((entry, i) => <TranscriptEntry key={i} entry={entry} isLast={i === entries.length - 1} {...props} />)}</>);
};
const texts = (selector) => [...view.host.querySelectorAll(selector)].map((e) => e.textContent);
const shown = () => view.host.querySelector(".md").textContent.trim();
const { button } = view;

describe("tool calls and agent output", () => {
  it("draws three calls, a two-line stderr run and two calls as two groups around one folded block", () => {
    draw([
      tool("read_file", { label: "Read a.js", ok: true }), tool("read_file", { label: "Read b.js", ok: true }), tool("bash", { label: "npm test", ok: false }),
      stderr("TypeError: x is not a function"), stderr("    at main (a.js:3)"),
      tool("edit_file", { label: "Edited a.js", ok: true }), tool("bash", { label: "npm test" }),
    ]);
    expect(texts(".tools-group > summary")).toEqual(["⚙ 3 tool calls read_file ×2 · bash npm test ✗", "⚙ 2 tool calls edit_file · bash npm test"]);
    expect(texts(".vemra-alert summary")).toEqual(["⚠ TypeError: x is not a function 2 lines of agent output"]);
    expect(view.host.querySelector(".vemra-alert").className).toBe("msg err vemra-alert is-failure");
  });

  it("shows each call's mark, time, last output line and its blocks, or that nothing was recorded", () => {
    draw([
      tool("bash", { label: "npm test", detail: "npm test", ok: false, ms: 65400, output: "\u001b[31mFAIL\u001b[0m  a.test.js\r\n[vemra] exit 1\n\n" }),
      tool("ask_user", { ok: true, ms: 12340 }),
    ]);
    const group = view.host.querySelector(".tools-group");
    expect(view.host.querySelectorAll(".tool-call")).toHaveLength(0);
    act(() => {
      group.open = true;
      group.dispatchEvent(new Event("toggle"));
    });
    const [failed, bare] = view.host.querySelectorAll(".tool-call");
    expect(failed.className).toBe("tool-call fail");
    expect(failed.querySelector("summary").textContent).toBe("bash npm test ✗ 1m 05s · FAIL a.test.js");
    expect(texts(".tool-call figcaption")).toEqual(["bash command", "bash output"]);
    expect(bare.querySelector("summary").textContent).toBe("ask_user ✓ 12.3s");
    expect(bare.textContent).toContain("no details recorded");
  });
});

describe("errors", () => {
  it.each([
    ["a rate limit", "request failed: HTTP 429", "Rate limit hit", "Next step: Wait a moment, then try again"],
    ["a JSON error of no known class", '{"error":{"message":"disk on fire"}}', "Task failed", "disk on fire"],
  ])("classifies %s with its raw text behind a toggle", (_, text, headline, line) => {
    draw([{ kind: "error", text }]);
    expect(view.host.querySelector(".vemra-alert strong").textContent).toBe("⚠ " + headline);
    expect(view.host.textContent).toContain(line);
    expect(view.host.querySelector("details summary").textContent).toBe("Show raw error");
  });

  it("shows a short plain error, and a one-line stderr run, as one line", () => {
    draw([{ kind: "error", text: "disk full" }, { kind: "note", text: "—" }, stderr("node: bad option")]);
    expect(texts(".vemra-alert")).toEqual(["⚠ disk full", "⚠ node: bad option"]);
    expect(view.host.querySelector("strong")).toBeNull();
  });
});

describe("messages and log lines", () => {
  it("draws a fix request as its card, and a message that only names Vemra as a bubble", () => {
    const fix = [autoFixHead(1, 3, 1), "- Lint:", "$ npm run lint → exit 2", "a.js: unused x", "", ...AUTO_FIX_RULES].join("\n");
    draw([{ kind: "user", text: fix }, { kind: "assistant", text: "ok" }, { kind: "user", text: "Vemra Checks failed on lint, please look" }]);
    expect(view.host.querySelector("[role=group]").getAttribute("aria-label")).toBe("Auto-fix · attempt 1/3, sent to the agent");
    expect(texts(".fr-gate")[0]).toMatch(/^FAILED Lint npm run lint → exit 2/);
    expect(texts(".msg.you .msg-who")).toEqual(["Vemra → agent", "you"]);
  });

  it("switches a rewritten reply to the agent's own words and back", () => {
    draw([{ kind: "assistant", text: "Done, tests pass.", raw: "i did it, tests green", rewrittenBy: "voice-1" }]);
    expect(shown()).toBe("Done, tests pass.");
    act(() => button("Show original").click());
    expect(shown()).toBe("i did it, tests green");
    expect(view.host.textContent).toContain("Rewritten by voice-1 ·");
    act(() => button("Show rewritten").click());
    expect(shown()).toBe("Done, tests pass.");
  });

  it.each([
    [{ kind: "perm", tool: "bash", answer: "deny" }, "✗ denied bash"],
    [{ kind: "perm", tool: "bash", answer: "always" }, "✓ allowed bash"],
    [{ kind: "decision", header: "Storage", picked: 'Disk, "both"', assumed: true }, '◆ Storage: Disk, "both" (assumed)'],
    [{ kind: "elsewhere", owner: "w2", text: "This session is already open in w2" }, "This session is already open in w2. Only one window can work on a session at a time."],
  ])("draws %o as one line", (item, line) => {
    draw([item]);
    expect(view.host.textContent).toBe(line);
  });

  it.each([
    [true, "Keep going", "continue"],
    [false, "Continue anyway", "Continue — and try a different approach if the last one is not working."],
  ])("offers to go on after a stop when the run can be extended: %s", (canExtend, label, sent) => {
    const onContinue = vi.fn(() => "continue");
    const onSend = vi.fn();
    draw([{ kind: "stop", stopKind: "max_turns", headline: "Ran out of turns.", files: ["a.js", "b.js"], canExtend }], { canSteer: true, onContinue, onSend });
    expect(view.host.querySelector(".stop-card").className).toBe("stop-card max_turns");
    expect(view.host.textContent).toContain("changed so far: a.js, b.js");
    expect(view.host.textContent).toContain("or reply below to steer it");
    act(() => button(label).click());
    if (canExtend) expect(onContinue).toHaveBeenCalled();
    else expect(onSend).toHaveBeenCalledWith(sent);
  });
});
