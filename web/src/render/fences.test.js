import { describe, expect, it } from "vitest";
import { repairNestedFences, splitProseAndCode } from "./fences.js";

const nested = ["Before", "```markdown", "Use this:", "```js", "x()", "```", "done", "```", "After"].join("\n");

describe("fence pairing", () => {
  it("rewrites the outer fences of a block that quotes a block", () => {
    expect(repairNestedFences(nested).split("\n")).toEqual(
      ["Before", "````markdown", "Use this:", "```js", "x()", "```", "done", "````", "After"],
    );
  });

  it("leaves plain blocks and texts without fences alone", () => {
    const plain = "a\n```py\nprint(1)\n```\nb";
    expect(repairNestedFences(plain)).toBe(plain);
    expect(repairNestedFences("no fences")).toBe("no fences");
  });

  it("keeps a longer outer fence as it is", () => {
    const text = "`````md\n```sh\nls\n```\n`````";
    expect(repairNestedFences(text)).toBe(text);
  });

  it("splits prose and outermost code, inner fences included", () => {
    expect(splitProseAndCode(nested)).toEqual([
      { kind: "prose", text: "Before" },
      { kind: "code", lang: "markdown", text: "Use this:\n```js\nx()\n```\ndone" },
      { kind: "prose", text: "After" },
    ]);
  });

  it("makes the rest of the text one code part after a fence that never closes", () => {
    expect(splitProseAndCode("\n\nIntro\n\n```sh\nls\n\nmore")).toEqual([
      { kind: "prose", text: "Intro" },
      { kind: "code", lang: "sh", text: "ls\n\nmore" },
    ]);
  });
});
