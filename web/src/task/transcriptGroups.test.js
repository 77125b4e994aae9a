import { describe, expect, it } from "vitest";
import { classifyError } from "./errorClass.js";
import { durationLabel, entryKey, groupTranscript, lastOutputLine, paragraphBlocks, toolNamesSummary } from "./transcriptGroups.js";

const tool = (name) => ({ kind: "tool", name });
const stderr = (text) => ({ kind: "error", text, source: "stderr" });

describe("transcript grouping", () => {
  it("folds tool runs and agent error output", () => {
    const entries = groupTranscript([tool("a"), tool("b"), tool("a"), stderr("TypeError: x is not a function"), stderr("  at y"), tool("c"), tool("d")]);
    expect(entries.map((e) => e.kind)).toEqual(["tools", "stderr", "tools"]);
    expect(entries[0].calls).toHaveLength(3);
    expect(entries[1]).toEqual({ kind: "stderr", headline: "TypeError: x is not a function", lines: ["TypeError: x is not a function", "  at y"] });
    expect(toolNamesSummary(entries[0].names)).toBe("a ×2 · b");
  });

  it("drops a block of only brackets", () => {
    expect(groupTranscript([stderr("}"), stderr("  ]);")])).toEqual([]);
  });
});

describe("a tool call's last output line and time", () => {
  it.each([
    ["escapes, title strings and control characters go", "\u001b]0;npm\u0007\u001b[1;32m✓ 12 passed\u001b[0m\u0007", "✓ 12 passed"],
    ["the program's own lines and blank lines are skipped", "built\n[vemra] exit 0\n   \n", "built"],
    ["long lines are cut at 80 with white space collapsed", "a  " + "b".repeat(90), "a " + "b".repeat(78) + "…"],
    ["no output at all", undefined, ""],
  ])("%s", (_, output, line) => {
    expect(lastOutputLine(output)).toBe(line);
  });

  it.each([[12340, "12.3s"], [59960, "1m 00s"], [65400, "1m 05s"], [3723000, "62m 03s"]])("%i ms reads %s", (ms, label) => {
    expect(durationLabel(ms)).toBe(label);
  });
});

describe("error classification", () => {
  it.each([
    ["request failed: HTTP 429", "Rate limit hit", "Wait a moment, then try again"],
    ['{"error":{"type":"authentication_error","message":"bad key"}}', "Sign-in or API key required", "Check your API key in Settings or sign in again with nestrelctl login"],
    ['{"message":"disk on fire"}', "Task failed", null],
    ["the org's budget for this period is exhausted", "Budget limit reached", "Raise the limit in Settings → Budget (or ask your admin)"],
  ])("%s", (text, headline, next) => {
    expect(classifyError(text)).toMatchObject({ headline, next });
  });
});

describe("entries of a growing, capped log", () => {
  it("keep their keys and objects when the oldest item drops off and new ones arrive", () => {
    const user = { kind: "user", text: "go" };
    const a = { kind: "tool", name: "bash" };
    const b = { kind: "tool", name: "read" };
    const note = { kind: "note", text: "n" };
    const before = groupTranscript([user, a, b, note]);
    const after = groupTranscript([a, b, note, { kind: "assistant", text: "done" }]);
    expect(after[0]).toBe(before[1]);
    expect(after.slice(0, 2).map(entryKey)).toEqual(before.slice(1, 3).map(entryKey));
    expect(new Set(after.map(entryKey)).size).toBe(after.length);
    // A run that grows is a new block under the same key, so it is redrawn in place.
    const grown = groupTranscript([a, b, { kind: "tool", name: "write" }]);
    expect(grown[0]).not.toBe(before[1]);
    expect(entryKey(grown[0])).toBe(entryKey(before[1]));
  });
});

describe("a streamed reply's blocks", () => {
  it.each([
    ["", [""]],
    ["one line", ["one line"]],
    ["a\nb", ["a\nb"]],
    ["a\n\nb", ["a\n\n", "b"]],
    ["a\n\n\nb\n\nc", ["a\n\n\n", "b\n\n", "c"]],
    ["a\n\n", ["a\n\n"]],
    ["\n\na", ["\n\n", "a"]],
  ])("cuts %j after its paragraph breaks", (text, blocks) => {
    expect(paragraphBlocks(text)).toEqual(blocks);
  });

  it("keeps every block but the last as the reply grows", () => {
    const reply = "First part.\n\nSecond\npart.\n\n\nThird.\n\n";
    for (let n = 0; n <= reply.length; n++) {
      const before = paragraphBlocks(reply.slice(0, n));
      const after = paragraphBlocks(reply);
      expect(before.slice(0, -1)).toEqual(after.slice(0, before.length - 1));
      expect(before.join("")).toBe(reply.slice(0, n));
    }
  });
});
