import { describe, expect, it } from "vitest";
import { newChat } from "./chat.js";
import { attentionGroup, attentionLabel, chatTail, taskAttention } from "./attention.js";

const task = (over = {}, chat = {}) => ({ id: "t", exitCode: null, ...over, chat: { ...newChat("p"), ...chat } });
const reply = (text) => ({ idle: true, items: [{ kind: "user", text: "p" }, { kind: "assistant", text }] });
const decision = (id, sent = false) => ({ id, header: "H" + id, question: "Q" + id + "?", options: [], sent });

describe("attention precedence", () => {
  it.each([
    ["the repository gate", task({ repoGate: { readiness: "unborn" } }, { pendingPerm: { tool: "bash", input: {} } }), "your-turn"],
    ["a pause beats everything after the end", task({ exitCode: 75, paused: { cause: "sleep" } }), "paused"],
    ["another window holds the session", task({ exitCode: 1 }, { items: [{ kind: "elsewhere", text: "x" }] }), "elsewhere"],
    ["stopped by quit", task({ exitCode: 0, stale: "quit" }), "stopped"],
    ["stopped", task({ exitCode: -1 }), "stopped"],
    ["done", task({ exitCode: 0 }), "done"],
    ["failed", task({ exitCode: 2 }), "failed"],
    ["queued beats an approval", task({ queued: "Waiting for a free agent slot" }, { pendingPerm: { tool: "bash", input: {} } }), "queued"],
    ["an approval beats a decision", task({}, { pendingPerm: { tool: "bash", input: { command: "ls" } }, decisions: [decision("a")] }), "approval"],
    ["a decision", task({}, { decisions: [decision("a")] }), "decision"],
    ["working", task(), "running"],
    ["a failed stop", task({}, { idle: true, items: [{ kind: "stop", stopKind: "error", headline: "boom" }] }), "failed"],
    ["an offer", task({}, reply("Done.\nWant me to add tests for it?")), "suggest"],
    ["a destructive question", task({}, reply("Should I delete the old files?")), "asked"],
    ["a question and one list item", task({}, reply("Which one?\n- a")), "idle"],
    ["a question in a code block", task({}, reply("```\nis this a question?\n```")), "idle"],
  ])("%s", (_name, t, kind) => expect(taskAttention(t).kind).toBe(kind));

  it("counts the decisions behind the shown one", () => {
    expect(taskAttention(task({}, { decisions: [decision("a", true), decision("b")] }))).toMatchObject({ question: "Qb?", more: 0 });
    const both = taskAttention(task({}, { decisions: [decision("a"), decision("b")] }));
    expect(both).toMatchObject({ question: "Qa?", more: 1 });
    expect(attentionLabel(both)).toBe("Needs a decision: Qa? (+1 more)");
  });

  it("names the approval's action", () => {
    const a = taskAttention(task({}, { pendingPerm: { tool: "bash", input: { command: "npm  test" } } }));
    expect(attentionLabel(a)).toBe("Needs approval: run: npm test");
    expect(attentionGroup(a)).toBe("needs-you");
  });

  it("offers yes and no for an offer, and to send an undelivered reply again", () => {
    expect(taskAttention(task({}, reply("Want me to add tests?"))).options).toEqual(["Yes", "No"]);
    const failed = task({}, {
      idle: true,
      items: [{ kind: "assistant", text: "ok" }, { kind: "error", text: "not delivered: TypeError: socket closed", retry: { kind: "reply", text: "go on" } }],
    });
    const a = taskAttention(failed);
    expect(a).toMatchObject({ kind: "your-turn", handback: "undelivered", options: ["Send again"], retry: { kind: "reply", text: "go on" } });
    expect(a.question).toBe('Your message "go on" was not delivered (socket closed). Send it again, or say what to do next.');
  });

  it("turns an unfinished stop into a keep-going question", () => {
    const stopped = task({}, { idle: true, items: [{ kind: "assistant", text: "partial" }, { kind: "stop", stopKind: "max_turns", headline: "ran out of turns — the task may not be finished" }] });
    expect(taskAttention(stopped)).toMatchObject({
      kind: "your-turn",
      handback: "stop",
      message: "partial",
      question: "Ran out of turns, so the task may not be finished. Tell the agent to keep going, or give new instructions.",
      options: ["Keep going"],
    });
  });
});

describe("a conversation's tail", () => {
  const chat = {
    items: [
      { kind: "user", text: "fix it\n  and test it" },
      { kind: "tool", name: "bash" },
      { kind: "assistant", text: "First.\n\nSecond.\n" + "x".repeat(170) },
      { kind: "tool", name: "edit_file" },
      { kind: "perm", tool: "bash", answer: "deny" },
    ],
    streaming: "Now\n\nthen",
    pendingPerm: { tool: "bash" },
    decisions: [decision(1)],
  };
  const all = ["› fix it", "and test it", "⚙ bash", "First.", "Second.", "x".repeat(160) + "…", "⚙ edit_file", "✗ denied bash", "Now", "then", "? wants to run bash", "? H1: Q1?"];

  it.each([[1], [5], [6], [9], [12], [40]])("holds the last %i lines, the newest item's and the live ones after them", (n) => {
    expect(chatTail(chat, n)).toEqual(all.slice(-n));
  });

  it("reads a chat with nothing but items", () => {
    expect(chatTail({ items: chat.items.slice(0, 3) }, 3)).toEqual(["First.", "Second.", "x".repeat(160) + "…"]);
    expect(chatTail({}, 6)).toEqual([]);
  });

  it("closes a code span the cut runs through, so no lone backtick is left", () => {
    const cut = chatTail({ items: [{ kind: "error", text: "x".repeat(150) + " `nestrelctl update` and start again" }] }, 1)[0];
    expect(cut).toBe("✗ " + "x".repeat(150) + " `nestre`…");
    const whole = "Install the agent: run `nestrelctl update`.";
    expect(chatTail({ items: [{ kind: "note", text: whole }] }, 1)[0]).toBe(whole);
  });
});
