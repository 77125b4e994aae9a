import { describe, expect, it } from "vitest";
import { classifyError } from "./errorClass.js";
import { groupTranscript, toolNamesSummary } from "./transcriptGroups.js";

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
