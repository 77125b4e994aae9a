import { describe, expect, it } from "vitest";
import { answerSegments, repairStreaming } from "./answer.js";

describe("streaming repair", () => {
  it.each([
    ["hides a table that has no separator row yet", "Intro\n\n| a | b |\n| 1 |", "Intro\n\n"],
    ["keeps a table once its separator arrived", "Intro\n\n| a | b |\n|---|---|\n| 1 |", "Intro\n\n| a | b |\n|---|---|\n| 1 |"],
    ["closes an unfinished bold run", "Some **bold", "Some **bold**"],
    ["drops a dangling bold marker", "Some **bold** and **", "Some **bold** and"],
    ["ignores bold markers inside code", "Use `a**b` here", "Use `a**b` here"],
    ["closes inline code", "Run `npm te", "Run `npm te`"],
    ["reduces a half-written link to its text", "See [the docs](https://exa", "See the docs"],
    ["drops a lone heading marker", "Para\n\nText\n##", "Para\n\nText"],
    ["repairs only after the last blank line", "A **b\n\nC", "A **b\n\nC"],
  ])("%s", (_, text, repaired) => {
    expect(repairStreaming(text)).toBe(repaired);
  });

  it("repairs the prose before an open fence and keeps the fence part", () => {
    expect(repairStreaming("Look **here\n```js\nlet a = `x")).toBe("Look **here**\n\n```js\nlet a = `x");
    expect(repairStreaming("```js\nlet a = `x")).toBe("```js\nlet a = `x");
  });
});

describe("answer segments", () => {
  const text = "Intro\n\n```Python\nprint(1)\n```\n\nMiddle\n\n```mermaid\ngraph TD\nA-->B\n";

  it("gives a pending diagram while the fence is open and streaming", () => {
    expect(answerSegments(text, true)).toEqual([
      { kind: "md", md: "Intro" },
      { kind: "code", lang: "python", code: "print(1)" },
      { kind: "md", md: "Middle" },
      { kind: "diagram", source: "graph TD\nA-->B", pending: true },
    ]);
  });

  it("draws the same diagram once the stream has ended", () => {
    expect(answerSegments(text, false).at(-1)).toEqual({ kind: "diagram", source: "graph TD\nA-->B", pending: false });
  });

  it("reads a closed mermaid block in any case", () => {
    expect(answerSegments("```MerMaid\nA\n```", true)).toEqual([{ kind: "diagram", source: "A", pending: false }]);
  });
});
